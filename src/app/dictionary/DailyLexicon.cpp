/*
 * Compares the current Pacific day with the day kept in the settings and, when they differ,
 * replaces the speech terms in the lexicon store. A run sums keyword scores over texts from the
 * corpus, writes the totals, records the day and then calls the refresh callback. The day's name
 * and its first moment come from the same zone conversion, so the two agree on where a day begins.
 */
#include "app/dictionary/DailyLexicon.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

#include "learn/KeywordExtractor.h"
#include "learn/LexiconStore.h"
#include "platform/NameTagger.h"
#include "platform/Scheduler.h"
#include "platform/SettingsBackend.h"
#include "store/CorpusStore.h"
#include "support/Log.h"

namespace orvel {

namespace {

QTimeZone pacific() {
    // A system without data for this zone gives an invalid QTimeZone; its own zone then decides
    // where days begin.
    const QTimeZone zone(QByteArrayLiteral("America/Los_Angeles"));
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

// Used when the model was given no tagger.
class NoDailyNames : public NameTagger {
  public:
    QList<Token> tag(const QString&) const override { return {}; }
    QList<QStringView> names(const QString&) const override { return {}; }
};

QDateTime inPacific(Date date) {
    // Floor, not truncation, keeps moments before 1970 in order: -0.0005 s becomes -1 ms, where a
    // plain cast would give 0.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date.secondsSince1970 * 1000.0)),
                                          pacific());
}

}  // namespace

DailyLexicon::DailyLexicon(Ports ports, std::function<void()> refreshLexicon)
    : ports_(ports), refreshLexicon_(std::move(refreshLexicon)) {}

QString DailyLexicon::ptDayString(Date date) {
    // Digits and dashes only: the locale does not change them.
    return inPacific(date).date().toString(QStringLiteral("yyyy-MM-dd"));
}

Date DailyLexicon::ptStartOfDay(Date date) {
    return Date::fromSeconds(
        double(inPacific(date).date().startOfDay(pacific()).toSecsSinceEpoch()));
}

void DailyLexicon::runIfNeeded() {
    const Date now = ports_.scheduler.now();
    const QString today = ptDayString(now);
    const QVariant stored = ports_.settings.value(QLatin1String(dayKey));
    if (stored.isValid() && stored.toString() == today) return;
    const Date dayStart = ptStartOfDay(now);
    if (!stored.isValid()) {
        ports_.lexicon.replaceSpeech({});
        logEvent("lexicon daily: cleared live speech terms");
    } else {
        const QStringList texts = ports_.corpus.texts(dayStart, kTexts);
        const NoDailyNames noNames;
        const NameTagger& tagger = ports_.tagger ? *ports_.tagger : noNames;
        LexiconStore::ScoredTerms totals;
        // A term's scores add up over the texts: 1.5 in one and 2.0 in another make 3.5.
        for (const QString& text : texts) {
            const QHash<QString, double> scores = KeywordExtractor::extract(text, tagger);
            for (auto it = scores.cbegin(); it != scores.cend(); ++it)
                totals[it.key()] += it.value();
        }
        ports_.lexicon.replaceSpeech(totals);
        logEvent("lexicon daily: rebuilt speech terms count=%d from=%d", int(totals.size()),
                 int(texts.size()));
    }
    // Recorded after the replacement by both branches: later calls on the same day return early,
    // and the first run's bare clearing is followed by a rebuild on a later day.
    ports_.settings.setValue(QLatin1String(dayKey), today);
    refreshLexicon_();
}

}  // namespace orvel

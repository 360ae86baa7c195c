// The daily speech-term rebuild on virtual time: once per day of Pacific time whatever the
// user's own zone, the history of the days before only, the first run only clearing.

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/dictionary/DailyLexicon.h"
#include "learn/LexiconStore.h"
#include "platform/fake/FakeNameTagger.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/fake/VirtualScheduler.h"
#include "store/CorpusStore.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

Date utc(const char* iso) {
    const QDateTime t = QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
    return Date::fromSeconds(double(t.toSecsSinceEpoch()));
}

// Real stores in a temporary folder on one virtual clock.
struct Rig {
    QTemporaryDir dir;
    VirtualScheduler clock;
    FakeSettingsBackend settings;
    FakeNameTagger tagger;
    CorpusStore corpus{dir.path(), [this] { return clock.now(); }};
    LexiconStore lexicon{dir.path(), settings, [this] { return clock.now(); }};
    int refreshes = 0;
    DailyLexicon daily{{clock, settings, corpus, lexicon, &tagger}, [this] { ++refreshes; }};

    explicit Rig(Date start) : clock(start) {}

    void dictate(const QString& text) { corpus.insertDictation({{text, QStringLiteral("grok")}}); }
    // The waiting speech terms with their scores.
    QMap<QString, double> speechTerms() const {
        QMap<QString, double> terms;
        for (const Keyword& k : lexicon.preview(1000, false)) {
            if (k.source == QLatin1String("speech")) terms.insert(k.term, k.score);
        }
        return terms;
    }
    QString storedDay() const {
        return settings.value(QLatin1String(DailyLexicon::dayKey)).toString();
    }
    void moveTo(Date when) {
        clock.advance(
            Duration(qint64((when.secondsSince1970 - clock.now().secondsSince1970) * 1000)));
    }
};

}  // namespace

class TestDailyLexicon : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // A user in Tokyo: local midnight is 07:00 or 08:00 Pacific time, never a day's edge.
        qputenv("TZ", "Asia/Tokyo");
        tzset();
    }

    void pacificDays_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("start");
        QTest::newRow("Tokyo afternoon, Pacific evening") << "2026-03-07T07:30:00Z"
                                                          << "2026-03-06"
                                                          << "2026-03-06T08:00:00Z";
        QTest::newRow("just after Pacific midnight") << "2026-03-07T08:00:01Z"
                                                     << "2026-03-07"
                                                     << "2026-03-07T08:00:00Z";
        QTest::newRow("the day clocks go forward") << "2026-03-08T20:00:00Z"
                                                   << "2026-03-08"
                                                   << "2026-03-08T08:00:00Z";
        QTest::newRow("the day after, on daylight time") << "2026-03-09T07:00:00Z"
                                                         << "2026-03-09"
                                                         << "2026-03-09T07:00:00Z";
        QTest::newRow("one second before that") << "2026-03-09T06:59:59Z"
                                                << "2026-03-08"
                                                << "2026-03-08T08:00:00Z";
    }
    void pacificDays() {
        QFETCH(QString, moment);
        QFETCH(QString, day);
        QFETCH(QString, start);
        const Date at = utc(moment.toLatin1().constData());
        QCOMPARE(DailyLexicon::ptDayString(at), day);
        QCOMPARE(DailyLexicon::ptStartOfDay(at).secondsSince1970,
                 utc(start.toLatin1().constData()).secondsSince1970);
    }

    void firstRunClearsAndReadsNoHistory() {
        Rig rig(utc("2026-03-07T06:30:00Z"));
        rig.lexicon.upsert(QStringLiteral("stale"), 3, QStringLiteral("speech"), false);
        rig.lexicon.addManual(QStringLiteral("Orvel"), QStringLiteral("word"));
        rig.clock.advance(1h);
        rig.dictate(QStringLiteral("yesterday"));
        rig.daily.runIfNeeded();
        QVERIFY(rig.speechTerms().isEmpty());
        QCOMPARE(rig.lexicon.count(), 1);  // the manual term stays
        QCOMPARE(rig.storedDay(), QStringLiteral("2026-03-06"));
        QCOMPARE(rig.refreshes, 1);
    }

    // Around Pacific midnight and across the day the clocks go forward: one rebuild per
    // Pacific day, from the texts written before that day began.
    void oncePerPacificDay() {
        Rig rig(utc("2026-03-07T07:00:00Z"));  // 23:00 PST, 16:00 in Tokyo
        rig.daily.runIfNeeded();
        QCOMPARE(rig.refreshes, 1);
        rig.moveTo(utc("2026-03-07T07:45:00Z"));
        rig.dictate(QStringLiteral("sync"));
        rig.dictate(QStringLiteral("sync"));
        rig.daily.runIfNeeded();  // the same Pacific day: nothing
        QCOMPARE(rig.refreshes, 1);
        QVERIFY(rig.speechTerms().isEmpty());

        rig.moveTo(utc("2026-03-07T08:10:00Z"));  // 00:10 PST; Tokyo is still on its afternoon
        rig.dictate(QStringLiteral("today"));
        rig.daily.runIfNeeded();
        QCOMPARE(rig.refreshes, 2);
        QCOMPARE(rig.storedDay(), QStringLiteral("2026-03-07"));
        QCOMPARE(rig.speechTerms(), (QMap<QString, double>{{QStringLiteral("sync"), 2.4}}));

        rig.moveTo(utc("2026-03-08T07:50:00Z"));  // 23:50 PST, still March 7
        rig.daily.runIfNeeded();
        QCOMPARE(rig.refreshes, 2);

        // Across the change to daylight time: March 8 has 23 hours; March 9 begins at 07:00Z.
        rig.moveTo(utc("2026-03-09T06:58:00Z"));  // 23:58 PDT, March 8
        rig.daily.runIfNeeded();
        QCOMPARE(rig.refreshes, 3);
        QCOMPARE(rig.storedDay(), QStringLiteral("2026-03-08"));
        QVERIFY(rig.speechTerms().contains(QStringLiteral("today")));
        rig.dictate(QStringLiteral("lastminute"));
        rig.moveTo(utc("2026-03-09T07:02:00Z"));  // 00:02 PDT, March 9
        rig.dictate(QStringLiteral("newday"));
        rig.daily.runIfNeeded();
        QCOMPARE(rig.refreshes, 4);
        QCOMPARE(rig.storedDay(), QStringLiteral("2026-03-09"));
        QVERIFY(rig.speechTerms().contains(QStringLiteral("lastminute")));
        QVERIFY(!rig.speechTerms().contains(QStringLiteral("newday")));
    }
};

QTEST_GUILESS_MAIN(TestDailyLexicon)
#include "TestDailyLexicon.moc"

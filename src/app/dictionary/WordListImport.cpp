#include "app/dictionary/WordListImport.h"

#include <QSet>

#include <algorithm>
#include <vector>

#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/LexiconStore.h"
#include "store/SqliteDatabase.h"
#include "support/EmailWhitelist.h"

namespace orvel {
namespace {

// One row to write, decided before the transaction begins.
struct PlannedWrite {
    bool alias = false;
    QString first;   // the term, or the heard form
    QString second;  // the kind of a term, or the correct form
    bool protect = false;
};

// How often the writer publishes its progress and looks for a cancel.
constexpr int kProgressStep = 64;

}  // namespace

bool WordListImport::Control::cancel() {
    State expected = State::running;
    return state_.compare_exchange_strong(expected, State::cancelled) ||
           expected == State::cancelled;
}

bool WordListImport::Control::beginCommit() {
    State expected = State::running;
    return state_.compare_exchange_strong(expected, State::committing);
}

WordListImport::Result WordListImport::run(const Request& request, Control& control) {
    Result result;
    RegularTextFile::Loaded loaded = RegularTextFile::load(
        request.file, {.minBytes = 0, .maxBytes = DictionaryOperations::maxWordListBytes});
    if (loaded.refusal != RegularTextFile::Refusal::none) {
        result.status = Status::refused;
        result.refusal = loaded.refusal;
        return result;
    }
    const QList<WordList::Entry> entries = WordList::parse(loaded.text);
    if (entries.isEmpty()) {
        result.status = Status::refused;
        result.nothing =
            loaded.text.trimmed().isEmpty() ? Nothing::emptyFile : Nothing::onlyComments;
        return result;
    }
    loaded.text = QString();
    control.total.store(int(entries.size()));

    const std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(request.database);
    if (!db) return result;  // failed
    // The room left: a key the dictionary counts already, or one met earlier in the file, takes
    // none; a new one takes one while there is any.
    DictionaryLimit::Keys counted = DictionaryLimit::readKeys(*db);
    int room = std::max(0, DictionaryLimit::entries - counted.count());
    const auto fits = [&room](QSet<QString>& keys, const QString& key) {
        if (keys.contains(key)) return true;
        if (room == 0) return false;
        --room;
        keys.insert(key);
        return true;
    };

    // What each line stores, as the dictionary's own edits would store it when typed in.
    std::vector<PlannedWrite> plan;
    plan.reserve(size_t(entries.size()));
    WordList::Counts& counts = result.counts;
    for (const WordList::Entry& entry : entries) {
        switch (entry.kind) {
            case WordList::Entry::Kind::alias:
                if (!DictionaryOperations::termFits(entry.first) ||
                    !DictionaryOperations::termFits(entry.second)) {
                    ++counts.skipped;
                    ++result.tooLong;
                } else if (!AliasStore::acceptsManual(entry.first, entry.second)) {
                    ++counts.skipped;
                } else if (!fits(counted.wrongs, entry.first.trimmed())) {
                    ++counts.skipped;
                    ++result.overLimit;
                } else {
                    plan.push_back({true, entry.first.trimmed(), entry.second.trimmed(), false});
                    ++counts.aliases;
                }
                break;
            case WordList::Entry::Kind::word: {
                if (!DictionaryOperations::termFits(entry.first)) {
                    ++counts.skipped;
                    ++result.tooLong;
                    break;
                }
                const EmailWhitelist::Declaration parsed = EmailWhitelist::declared(entry.first);
                const bool email = parsed.kind == QLatin1String("email");
                const QString term = (email ? parsed.term : entry.first).trimmed();
                if (!term.isEmpty() && !fits(counted.terms, term)) {
                    ++counts.skipped;
                    ++result.overLimit;
                    break;
                }
                ++counts.words;
                if (term.isEmpty()) break;
                // Protection goes to the word as written; an address is protected anyway.
                plan.push_back({false, term,
                                email ? QStringLiteral("email") : QStringLiteral("word"),
                                request.asIronclad && term == entry.first});
                break;
            }
            case WordList::Entry::Kind::empty:
                ++counts.skipped;
                break;
        }
    }
    const int handledBefore = int(entries.size() - qsizetype(plan.size()));
    control.done.store(handledBefore);
    if (control.cancelled()) {
        result.status = Status::cancelled;
        return result;
    }

    bool failed = false;
    const bool committed = db->transaction([&] {
        for (size_t i = 0; i < plan.size(); ++i) {
            if (i % kProgressStep == 0) {
                if (control.cancelled()) return false;
                control.done.store(handledBefore + int(i));
            }
            const PlannedWrite& w = plan[i];
            const bool ok =
                w.alias ? AliasStore::writeApproved(*db, w.first, w.second, request.at)
                        : LexiconStore::writeManual(*db, w.first, w.second, request.at, w.protect);
            if (!ok) {
                failed = true;
                return false;
            }
        }
        // A cancel that came during the last rows still leaves nothing; from here on none is
        // taken.
        return control.beginCommit();
    });
    if (!committed) {
        result.status = failed || !control.cancelled() ? Status::failed : Status::cancelled;
        return result;
    }
    control.done.store(int(entries.size()));
    result.snapshot = LexiconSnapshot::read(*db);
    result.status = Status::imported;
    return result;
}

}  // namespace orvel

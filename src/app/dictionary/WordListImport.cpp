#include "app/dictionary/WordListImport.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/ImportJournal.h"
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
    int line = 0;  // of the file
};

// How often the writer publishes its progress, looks for a cancel and at the clock.
constexpr int kProgressStep = 64;
// Each slice holds the write lock this long at most, then the writer rests for longer than the
// busy handler's early waits, so that a writer on another connection (a dictation's row) finds
// the file free within one slice.
constexpr qint64 kSliceMs = 8;
constexpr auto kRest = std::chrono::milliseconds(30);

enum class Written { all, cancelled, failed };

// Writes the plan in short transactions, each row noted in the import's journal first; the
// journal is closed, and the rows kept, only when every row is written and no cancel came
// before the control's commit. The plan was made from the count read at the start; what other
// writers have added since is counted again in each transaction, and a planned row that no
// longer fits is left out and counted in the result as skipped for size.
Written writeInSlices(SqliteDatabase& db, const std::vector<PlannedWrite>& plan, Date at,
                      WordListImport::Control& control, int lines, WordListImport::Result& result) {
    // The lines done follow the rows written, the long part: the lines that write nothing (left
    // out, or empty) are counted done in step with them, not all at once before the first row.
    const auto linesDone = [&plan, lines](size_t written) {
        return int(qint64(lines) * qint64(written) / qint64(plan.size()));
    };
    // Commits of a journaled import need not reach the disk one by one: a lost tail is rolled
    // back with the journal.
    db.exec("PRAGMA synchronous=NORMAL;");
    if (!ImportJournal::open(db, at)) return Written::failed;
    ImportJournal journal(db);
    DictionaryLimit::Room room(db);
    size_t next = 0;
    while (next < plan.size()) {
        if (control.cancelled()) return Written::cancelled;
        QElapsedTimer slice;
        slice.start();
        WordList::Counts leftOut;  // of this slice, words and aliases no longer fitting
        const bool committed = db.transaction([&] {
            room.begin();
            do {
                const PlannedWrite& w = plan[next++];
                if (!(w.alias ? room.takeAlias(w.first) : room.takeTerm(w.first))) {
                    ++(w.alias ? leftOut.aliases : leftOut.words);
                    if (result.firstOverLimitLine == 0 || w.line < result.firstOverLimitLine)
                        result.firstOverLimitLine = w.line;
                    continue;
                }
                using Table = ImportJournal::Table;
                if (!journal.note(w.alias ? Table::aliases : Table::keywords, w.first))
                    return false;
                const bool ok =
                    w.alias ? AliasStore::writeApproved(db, w.first, w.second, at)
                            : LexiconStore::writeManual(db, w.first, w.second, at, w.protect);
                if (!ok) return false;
            } while (next < plan.size() &&
                     (next % kProgressStep != 0 || slice.elapsed() < kSliceMs));
            return true;
        });
        if (!committed) return Written::failed;
        const int skipped = leftOut.words + leftOut.aliases;
        result.counts.words -= leftOut.words;
        result.counts.aliases -= leftOut.aliases;
        result.counts.skipped += skipped;
        result.overLimit += skipped;
        control.done.store(linesDone(next));
        if (next < plan.size()) std::this_thread::sleep_for(kRest);
    }
    // Until the journal is closed every slice can still be rolled back, so a cancel is taken up
    // to here, the last rows included; closing it keeps the rows, and from then on none is.
    if (!control.beginCommit()) return Written::cancelled;
    return ImportJournal::close(db) ? Written::all : Written::failed;
}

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
    QList<int> lines;
    const QList<WordList::Entry> entries = WordList::parse(loaded.text, &lines);
    if (entries.isEmpty()) {
        result.status = Status::refused;
        result.nothing =
            loaded.text.trimmed().isEmpty() ? Nothing::emptyFile : Nothing::onlyComments;
        return result;
    }
    loaded.text = QString();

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
    const auto overLimit = [&result](int line) {
        ++result.overLimit;
        if (result.firstOverLimitLine == 0) result.firstOverLimitLine = line;
    };
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const WordList::Entry& entry = entries[index];
        const int line = lines.value(index);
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
                    overLimit(line);
                } else {
                    plan.push_back(
                        {true, entry.first.trimmed(), entry.second.trimmed(), false, line});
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
                    overLimit(line);
                    break;
                }
                ++counts.words;
                if (term.isEmpty()) break;
                // Protection goes to the word as written; an address is protected anyway.
                plan.push_back({false, term,
                                email ? QStringLiteral("email") : QStringLiteral("word"),
                                request.asIronclad && term == entry.first, line});
                break;
            }
            case WordList::Entry::Kind::empty:
                ++counts.skipped;
                break;
        }
    }
    control.total.store(int(entries.size()));
    control.done.store(0);
    if (control.cancelled()) {
        result.status = Status::cancelled;
        return result;
    }

    const Written written =
        writeInSlices(*db, plan, request.at, control, int(entries.size()), result);
    if (written != Written::all) {
        ImportJournal::rollBack(*db);
        result.status = written == Written::cancelled ? Status::cancelled : Status::failed;
        return result;
    }
    control.done.store(int(entries.size()));
    result.snapshot = LexiconSnapshot::read(*db);
    result.status = Status::imported;
    return result;
}

}  // namespace orvel

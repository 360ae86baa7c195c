#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "DictionaryLimit.h"
#include "LexiconAliasRecord.h"
#include "PolishCandidate.h"
#include "TermAlias.h"
#include "support/Date.h"

namespace orvel {

class SqliteDatabase;

// The user's aliases (heard form → correct form) in the table "aliases" of "corpus.sqlite", on
// a connection of its own. Approved aliases rewrite transcripts and are offered to the polish
// step; pending ones wait for approval. Deletion is a soft delete so that sync can carry it.
// Main thread only. Without a connection every call answers its neutral value and writes
// nothing; apply() then returns the text unchanged.
class AliasStore {
  public:
    using Clock = std::function<Date()>;

    struct Replacement {
        QString wrong;
        QString right;
        bool operator==(const Replacement&) const = default;
    };
    // A transcript rewritten with the approved aliases.
    struct Applied {
        QString text;
        QList<Replacement> replacements;  // in the order they were applied
        // "wrong → right" pairs joined with "、", as the history row keeps it.
        QString summary() const;
    };
    struct StoredAlias {
        QString right;
        bool approved = false;
        bool operator==(const StoredAlias&) const = default;
    };
    // What became of an inbox suggestion.
    enum class Suggestion {
        pending,          // written as a pending alias
        kept,             // already an approved alias with the same right side
        refusedApproved,  // an approved alias with another right side; left unchanged
        refusedShort,     // the store could not write it
    };

    // Opens folder + "/corpus.sqlite" and brings the table up to date.
    explicit AliasStore(const QString& folder, Clock clock = &Date::now);
    ~AliasStore();
    AliasStore(const AliasStore&) = delete;
    AliasStore& operator=(const AliasStore&) = delete;

    bool isOpen() const { return db_ != nullptr; }

    // An approved alias typed by the user, both sides trimmed; false (nothing written) when a
    // side is empty or both are equal ignoring case.
    bool addManual(const QString& wrong, const QString& right);
    // An approved alias learned from a correction, stored as given; the caller has checked it.
    void learn(const QString& wrong, const QString& right);
    // A pending suggestion from the inbox; an approved alias (even a deleted one) is never
    // changed by it.
    Suggestion suggest(const QString& wrong, const QString& right, const QString& origin,
                       const QString& example);
    // The live alias with exactly this heard form.
    std::optional<StoredAlias> storedAlias(const QString& wrong) const;
    // Approves and undeletes.
    void approve(const QString& wrong);
    void deleteAlias(const QString& wrong);

    // Live aliases, pending first, then newest created first.
    QList<TermAlias> all() const;
    QList<TermAlias> approvedAliases() const;
    // Approved aliases that occur in the text (ignoring case): most hits first, then the
    // longer heard form, then the newer; at most `limit`.
    QList<PolishCandidate> polishCandidates(const QString& text, int limit) const;
    // Rewrites the text with every approved alias that occurs in it, longest heard form first,
    // each working on the text as already rewritten; counts one hit per applied alias.
    Applied apply(const QString& text);

    // Approved and deleted rows, for the dictionary sync.
    QList<LexiconAliasRecord> syncExport() const;
    // Applies records from the account, last writer wins (an equal stamp lets the record in);
    // the hit count never decreases.
    void merge(const QList<LexiconAliasRecord>& records);

    // True when one text holds a Han character and the other a Latin letter.
    static bool isCrossScriptPair(const QString& a, const QString& b);
    // Whether a pair may become an alias: both sides non-empty after trimming, different
    // ignoring case and long enough (two Han characters across scripts, else three; three
    // Latin characters with a digit, else four).
    static bool isEligible(const QString& wrong, const QString& right);

    // Runs the body's calls of this store in one write transaction; false, nothing kept, when
    // the body answers false or the commit fails.
    bool transaction(const std::function<bool()>& body);

    // The connection, for the tests that check what was written.
    SqliteDatabase* database() const { return db_.get(); }

    // Whether addManual takes the pair: both sides non-empty after trimming and different
    // ignoring case.
    static bool acceptsManual(const QString& wrong, const QString& right);
    // The statements themselves, on any connection to the file, for the work that runs on a
    // connection of its own off the main thread.
    // The approved upsert shared by manual entry and learning from a correction.
    static bool writeApproved(SqliteDatabase& db, const QString& wrong, const QString& right,
                              Date at);
    static QList<TermAlias> readAll(SqliteDatabase& db);
    static QList<LexiconAliasRecord> readSyncExport(SqliteDatabase& db);
    // merge's statements, inside the caller's transaction.
    static void writeMerge(SqliteDatabase& db, const QList<LexiconAliasRecord>& records);
    // One record of a merge: a deletion of an alias this computer lacks is not written; a live
    // one takes its room from `room`, when given, or is left out.
    static DictionaryLimit::Merge writeMergeRecord(SqliteDatabase& db,
                                                   const LexiconAliasRecord& record,
                                                   DictionaryLimit::Room* room);

  private:
    void createSchema();

    Clock clock_;
    std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace orvel

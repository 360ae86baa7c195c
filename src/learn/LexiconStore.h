#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "DictionaryLimit.h"
#include "Keyword.h"
#include "KeywordScript.h"
#include "LexiconTermRecord.h"
#include "support/Date.h"

namespace orvel {

class SettingsBackend;
class SqliteDatabase;

// The personal dictionary in the table "keywords" of "corpus.sqlite", on a connection of its
// own. Opening it switches the file to WAL for every connection and runs two one-time data
// migrations, each guarded by a settings flag. Extracted terms ("speech", "docs") wait for
// approval; deletion is a soft delete that nothing but a manual add (or a sync) undoes.
// Main thread only. Without a connection every call is a no-op answering empty or 0, and the
// migration flags stay unset so the migrations run at the first successful open.
class LexiconStore {
  public:
    using Clock = std::function<Date()>;
    using ScoredTerms = QHash<QString, double>;

    // The most keywords a list of them holds (the model's list, the confirmed terms): ten times
    // a large personal dictionary of 20,000 words, while the list's memory stays in the tens of
    // megabytes even when a sync or an extraction brings far more rows than anyone typed.
    static constexpr int listLimit = 200000;

    // Opens folder + "/corpus.sqlite"; the settings hold the migration flags.
    LexiconStore(const QString& folder, SettingsBackend& settings, Clock clock = &Date::now);
    ~LexiconStore();
    LexiconStore(const LexiconStore&) = delete;
    LexiconStore& operator=(const LexiconStore&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    // Whether opening the file undid an import a killed process had left half written.
    bool rolledBackImport() const { return rolledBackImport_; }

    // A term typed by the user (trimmed), approved and undeleted; kind "email" marks it an
    // address and protects it, any other kind is "word".
    void addManual(const QString& term, const QString& kind);
    // "email" also protects and approves; any other kind becomes "word" and keeps the mark.
    void setKind(const QString& kind, const QString& term);
    void setProtected(bool isProtected, const QString& term);
    void approve(const QString& term);
    void deleteTerm(const QString& term);
    // Moves a term to a new name as a manual, approved term; the old name is soft-deleted so
    // that a sync removes it elsewhere too.
    void rename(const QString& from, const QString& to);

    // Replace the waiting terms of one source with freshly scored ones, in one transaction.
    // Approved, manual and deleted rows survive; an empty map only removes waiting terms.
    void replaceDocuments(const ScoredTerms& terms);
    void replaceSpeech(const ScoredTerms& terms);
    // One scored term: the score never decreases, a manual term stays manual and keeps its
    // approval, and a deleted term stays deleted. The term is used as given.
    void upsert(const QString& term, double score, const QString& source, bool approved);

    // Approved, live addresses in ascending order.
    QStringList emailTerms() const;
    // Live protected terms in ascending order.
    QStringList protectedTerms() const;
    // Approved or protected live terms, each once, in plain text order.
    QStringList confirmedTerms() const;
    // Live terms, waiting ones first, then the most recently changed, then the highest score.
    QList<Keyword> preview(int limit, bool approvedOnly,
                           std::optional<KeywordScript> script = std::nullopt) const;
    // Approved live terms; per script the addresses are left out.
    int count(std::optional<KeywordScript> script = std::nullopt) const;

    // Deleted, approved, manual and correction rows, for the dictionary sync.
    QList<LexiconTermRecord> syncExport() const;
    // Applies records from the account, last writer wins (an equal stamp lets the record in);
    // a term's kind stays local.
    void merge(const QList<LexiconTermRecord>& records);

    // Runs the body's calls of this store in one write transaction, those that open one of
    // their own included; false, nothing kept, when the body answers false or the commit fails.
    bool transaction(const std::function<bool()>& body);

    // The connection, for the tests that check what was written.
    SqliteDatabase* database() const { return db_.get(); }

    // The statements themselves, on any connection to the file, for the work that runs on a
    // connection of its own off the main thread.
    // addManual of a trimmed, non-empty term at the given time; `protect` also protects a word.
    static bool writeManual(SqliteDatabase& db, const QString& term, const QString& kind, Date at,
                            bool protect);
    static QList<Keyword> readPreview(SqliteDatabase& db, int limit, bool approvedOnly,
                                      std::optional<KeywordScript> script);
    static int readCount(SqliteDatabase& db, std::optional<KeywordScript> script);
    // Live addresses, approved or not.
    static int readEmailCount(SqliteDatabase& db);
    // Approved or protected live terms, each once, in plain text order; at most listLimit.
    static QStringList readConfirmedTerms(SqliteDatabase& db);
    // replaceDocuments' statements at the given time, inside the caller's transaction.
    static bool writeDocuments(SqliteDatabase& db, const ScoredTerms& terms, Date at);
    static QList<LexiconTermRecord> readSyncExport(SqliteDatabase& db);
    // merge's statements, inside the caller's transaction.
    static void writeMerge(SqliteDatabase& db, const QList<LexiconTermRecord>& records);
    // One record of a merge: a deletion of a term this computer lacks is not written (there is
    // nothing to delete); a live one takes its room from `room`, when given, or is left out.
    static DictionaryLimit::Merge writeMergeRecord(SqliteDatabase& db,
                                                   const LexiconTermRecord& record,
                                                   DictionaryLimit::Room* room);

  private:
    void createSchema();
    bool rolledBackImport_ = false;
    void runMigrations(SettingsBackend& settings);
    void replaceWaiting(const char* deleteWaiting, const QString& source, const ScoredTerms& terms);
    static bool writeWaiting(SqliteDatabase& db, const char* deleteWaiting, const QString& source,
                             const ScoredTerms& terms, Date at);
    static void writeUpsert(SqliteDatabase& db, const QString& term, double score,
                            const QString& source, bool approved, Date at);

    Clock clock_;
    std::unique_ptr<SqliteDatabase> db_;
    bool inTransaction_ = false;
};

}  // namespace orvel

#pragma once

#include <QSet>
#include <QString>

#include "support/Date.h"

namespace orvel {

class SqliteDatabase;

// What a long import changed in the dictionary's tables, kept in the same file so that the
// import can commit in many short transactions (a writer on another connection waits for one of
// them at most) and still leave nothing of itself when it is cancelled, fails, or the process
// dies: each row is noted before its first write, as its former state or as new, and a roll
// back puts the former rows back and removes the new ones. Only rows that still carry the
// import's change time are undone, so an edit made meanwhile stays. One journal per file at a
// time; the connection's owner thread only.
class ImportJournal {
  public:
    enum class Table { keywords, aliases };

    // Rolls back a journal left by an earlier import, then opens an empty one for changes made
    // at `stamp`. False when the journal's tables cannot be made.
    static bool open(SqliteDatabase& db, Date stamp);
    // Keeps everything the import wrote and forgets the journal, in one short transaction.
    static bool close(SqliteDatabase& db);
    // Undoes an open journal's import, if any, and forgets the journal. What the dictionary's
    // store does when it opens the file, for an import whose process died.
    static bool rollBack(SqliteDatabase& db);
    static bool isOpen(SqliteDatabase& db);

    explicit ImportJournal(SqliteDatabase& db) : db_(db) {}
    // Inside the writer's transaction, before it writes the row of `key`: notes the row's state
    // unless this journal noted it already.
    bool note(Table table, const QString& key);

  private:
    SqliteDatabase& db_;
    QSet<QString> notedTerms_;
    QSet<QString> notedAliases_;
};

}  // namespace orvel

/*
 * Decides whether a received dictionary entry may be written, first by comparing time stamps with
 * the local row and then by the room left. The caller does the write itself, and only on the
 * answer written.
 */
#include "MergeAdmission.h"

#include "store/SqliteDatabase.h"

namespace orvel {

DictionaryLimit::Merge admitMerge(SqliteDatabase& db, MergeTable table, const QString& key,
                                  double updatedAt, bool deleted, DictionaryLimit::Room* room) {
    const bool term = table == MergeTable::keywords;
    {
        SqliteStatement stamp = db.cached(term ? "SELECT updated_at FROM keywords WHERE term = ?;"
                                               : "SELECT updated_at FROM aliases WHERE wrong = ?;");
        stamp.bindText(1, key);
        if (stamp.step() != SqliteStatement::Step::row) {
            // No local row: a deletion has nothing to delete, while a live entry goes on to the
            // room check.
            if (deleted) return DictionaryLimit::Merge::passed;
        } else if (stamp.real(0) > updatedAt) {
            // With a local stamp of 20, a received 19 stops here; a received 20 goes on, since
            // only a strictly newer row wins.
            return DictionaryLimit::Merge::passed;  // the local change is newer
        }
    }
    if (!room) return DictionaryLimit::Merge::written;
    if (deleted) {
        if (term) {
            room->giveTerm(key);
        } else {
            room->giveAlias(key);
        }
    } else if (!(term ? room->takeTerm(key) : room->takeAlias(key))) {
        return DictionaryLimit::Merge::noRoom;
    }
    return DictionaryLimit::Merge::written;
}

}  // namespace orvel

#pragma once

#include <QString>

#include "learn/DictionaryLimit.h"

namespace orvel {

class SqliteDatabase;

// Which table a received entry goes to: a term's keyed by its text, an alias's by its heard form.
enum class MergeTable { keywords, aliases };

// Whether a received term or alias may be written, checked before its write: passed when the
// local one is newer or it deletes what is not here, noRoom when a live entry finds the
// dictionary full (a deletion gives its room back), written when the caller may write it. Without
// a room nothing is counted. In the caller's transaction.
DictionaryLimit::Merge admitMerge(SqliteDatabase& db, MergeTable table, const QString& key,
                                  double updatedAt, bool deleted, DictionaryLimit::Room* room);

}  // namespace orvel

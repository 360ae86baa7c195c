#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "Keyword.h"
#include "TermAlias.h"

namespace orvel {

class SqliteDatabase;

// The dictionary as the model publishes it, read in one go so that it can be read off the main
// thread and applied at once: every live keyword in the model's order (up to
// LexiconStore::listLimit), the counts of approved keywords and every live alias.
struct LexiconSnapshot {
    QList<Keyword> keywords;
    int keywordCount = 0;
    int chineseCount = 0;  // approved words of the script, addresses left out
    int englishCount = 0;
    int emailCount = 0;  // every live address, approved or not
    QList<TermAlias> aliases;

    // Read on the given connection, in one read transaction so the parts agree. Any thread that
    // owns the connection.
    static LexiconSnapshot read(SqliteDatabase& db);
    // Read on a connection of its own to the database file; nothing when it cannot be opened.
    // Any thread.
    static std::optional<LexiconSnapshot> load(const QString& databasePath);
};

}  // namespace orvel

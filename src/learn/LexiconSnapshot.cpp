/*
 * Gathers the keyword list, the counts and the aliases through the static readers of the two
 * stores, inside a single reading() call.
 */
#include "LexiconSnapshot.h"

#include "AliasStore.h"
#include "LexiconStore.h"
#include "store/SqliteDatabase.h"

namespace orvel {

LexiconSnapshot LexiconSnapshot::read(SqliteDatabase& db) {
    LexiconSnapshot snapshot;
    db.reading([&] {
        // The false includes terms still waiting for approval, and the empty script means both.
        snapshot.keywords = LexiconStore::readPreview(db, LexiconStore::listLimit, false, {});
        snapshot.keywordCount = LexiconStore::readCount(db, std::nullopt);
        snapshot.chineseCount = LexiconStore::readCount(db, KeywordScript::chinese);
        snapshot.englishCount = LexiconStore::readCount(db, KeywordScript::english);
        snapshot.emailCount = LexiconStore::readEmailCount(db);
        snapshot.aliases = AliasStore::readAll(db);
    });
    return snapshot;
}

std::optional<LexiconSnapshot> LexiconSnapshot::load(const QString& databasePath) {
    // Released on return; the snapshot holds values, not the connection.
    const std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(databasePath);
    if (!db) return std::nullopt;
    return read(*db);
}

}  // namespace orvel

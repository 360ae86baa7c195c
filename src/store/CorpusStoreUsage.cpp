// The usage statistics of the dictation history, read from characters counted per row.
#include <sqlite3.h>

#include <QDateTime>

#include <cmath>

#include "CorpusStore.h"
#include "SqliteDatabase.h"
#include "support/Graphemes.h"

namespace orvel {
namespace {

// orvel_graphemes(text): the user-perceived characters of a text, as the statistics count them.
void graphemesFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* utf16 = static_cast<const char16_t*>(sqlite3_value_text16(values[0]));
    const int bytes = sqlite3_value_bytes16(values[0]);
    if (!utf16) {
        sqlite3_result_int64(context, 0);
        return;
    }
    const QString text = QString::fromUtf16(utf16, bytes / 2);
    sqlite3_result_int64(context, Graphemes::count(text));
}

// The local day key of a time, computed once per day as the rows go by: the history is read in
// insertion order, so neighbouring rows nearly always fall on the same day.
class DayKeys {
  public:
    // Moves to the day of the time; true when that is another day than the last one.
    bool advance(double seconds) {
        const auto ms = qint64(std::llround(seconds * 1000.0));
        if (ms < startMs_ || ms >= endMs_) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date();
            // The digits of the format do not depend on the locale.
            key_ = day.toString(QStringLiteral("yyyy-MM-dd"));
            startMs_ = day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
            endMs_ = day.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
            // A day whose bounds Qt cannot place is looked up row by row.
            if (!(startMs_ <= ms && ms < endMs_)) endMs_ = startMs_;
            return true;
        }
        return false;
    }
    const QString& key() const { return key_; }

  private:
    QString key_;
    qint64 startMs_ = 0;
    qint64 endMs_ = 0;
};

}  // namespace

void CorpusStore::installCharCounts() {
    sqlite3_create_function_v2(db_->handle(), "orvel_graphemes", 1,
                               SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &graphemesFunction, nullptr, nullptr, nullptr);
    // A database from before the column: count every row once, in the same transaction.
    db_->transaction([this] {
        if (!db_->exec("ALTER TABLE dictations ADD COLUMN char_count INTEGER;")) return false;
        return db_->exec("UPDATE dictations SET char_count = orvel_graphemes(text);");
    });
    // Every write of a text counts it again, whichever statement wrote it. The triggers belong
    // to this connection only, so a program without the function can still write the file; its
    // rows are counted when the statistics read them (a NULL count).
    db_->exec(
        "CREATE TEMP TRIGGER IF NOT EXISTS dictations_count_insert AFTER INSERT ON dictations "
        "WHEN NEW.char_count IS NULL BEGIN UPDATE dictations SET char_count = "
        "orvel_graphemes(NEW.text) "
        "WHERE id = NEW.id; END;");
    db_->exec(
        "CREATE TEMP TRIGGER IF NOT EXISTS dictations_count_text AFTER UPDATE OF text ON "
        "dictations BEGIN UPDATE dictations SET char_count = orvel_graphemes(NEW.text) "
        "WHERE id = NEW.id; END;");
}

UsageStats CorpusStore::usageStats() const {
    UsageStats stats;
    if (!db_) return stats;
    SqliteStatement s = db_->prepare(
        "SELECT created_at, COALESCE(char_count, orvel_graphemes(text)) FROM dictations "
        "WHERE deleted = 0;");
    DayKeys days;           // in the user's own time zone
    qint64* day = nullptr;  // the map's node for the current day; nothing copies the map here
    while (s.step() == SqliteStatement::Step::row) {
        const qint64 chars = s.int64(1);
        if (days.advance(s.real(0)) || !day) day = &stats.charsByDay[days.key()];
        *day += chars;
        stats.totalChars += chars;
        stats.sessionCount += 1;
    }
    return stats;
}

}  // namespace orvel

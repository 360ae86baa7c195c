// Corrections and insert outcomes of the dictation history.
#include <QJsonArray>
#include <QJsonDocument>

#include "CorpusStore.h"
#include "SqliteDatabase.h"
#include "support/LocalLearning.h"

namespace orvel {
namespace {

// A NULL column, invalid JSON and JSON that is not an array all give an empty list, so an
// unreadable value costs the terms but not the review around them. One element of another type
// discards the rest too: ["a", 1] gives no terms, not just "a".
QStringList decodeTerms(const std::optional<QString>& json) {
    if (!json) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8());
    if (!doc.isArray()) return {};
    QStringList terms;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) return {};  // not an array of texts: no terms at all
        terms.append(v.toString());
    }
    return terms;
}

// The counterpart of decodeTerms. An empty list is stored as the text "[]", not as NULL; both
// decode to no terms.
QString encodeTerms(const QStringList& terms) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(terms)).toJson(QJsonDocument::Compact));
}

// The order is a contract with readReview, which reads these columns by index 0 to 5. A change
// here needs the same change there.
constexpr const char* kReviewColumns =
    "dictation_id, original_text, corrected_text, edit_distance, corrected_terms, updated_at";

// The statement must stand on a row selected with kReviewColumns.
DictationReview readReview(const SqliteStatement& s) {
    DictationReview r;
    r.dictationId = s.int64(0);
    r.originalText = s.text(1);
    r.correctedText = s.text(2);
    r.editDistance = s.int32(3);
    r.correctedTerms = decodeTerms(s.optionalText(4));
    r.updatedAt = s.date(5);
    return r;
}

}  // namespace

// Stores the correction as the dictation's review and also makes it the dictation's text. Each
// dictation has one review, so a later correction replaces the earlier one. The answer is built
// from the arguments and the stored original, not read back, and is empty when the transaction did
// not commit.
std::optional<DictationReview> CorpusStore::applyCorrection(const Dictation& item,
                                                            const QString& correctedText,
                                                            int editDistance,
                                                            const QStringList& correctedTerms) {
    if (!db_) return std::nullopt;
    const auto existing = review(item.id);
    // The item's text may itself be an earlier correction, so a stored original goes first. With
    // "a" corrected to "b" and then to "c", the second call finds "b" in the row, but the review
    // still has "a" as its original.
    const QString originalText = existing ? existing->originalText : item.text;
    const QString termsJson = encodeTerms(correctedTerms);
    const Date now = clock_();
    // The review and the new text are written together or not at all: a false from either step
    // keeps the transaction from committing.
    const bool committed = db_->transaction([&] {
        // On a conflict original_text is missing from the update list on purpose of the rule
        // above: the first original outlives every later correction.
        SqliteStatement upsert = db_->prepare(
            "INSERT INTO dictation_reviews (dictation_id, original_text, corrected_text, "
            "edit_distance, corrected_terms, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(dictation_id) DO UPDATE SET corrected_text = excluded.corrected_text, "
            "edit_distance = excluded.edit_distance, corrected_terms = excluded.corrected_terms, "
            "updated_at = excluded.updated_at;");
        upsert.bindInt64(1, item.id)
            .bindText(2, originalText)
            .bindText(3, correctedText)
            .bindInt32(4, editDistance)
            .bindText(5, termsJson)
            .bindDate(6, now);
        if (!upsert.run()) return false;
        // Writing the text column also fires the trigger that counts the row's characters again,
        // so the usage statistics follow the corrected text.
        SqliteStatement row =
            db_->prepare("UPDATE dictations SET text = ?, sync_updated_at = ? WHERE id = ?;");
        row.bindText(1, correctedText).bindDate(2, now).bindInt64(3, item.id);
        return row.run();
    });
    if (!committed) return std::nullopt;
    // The transaction has already stamped the change time. This call also gives the row a cloud id
    // when it has none; without one changedRecords would pass over the correction.
    markChanged(item.id);
    return DictationReview{item.id, originalText, correctedText, editDistance, correctedTerms, now};
}

// The query has no ORDER BY, so callers must not rely on the order of the list.
QList<DictationReview> CorpusStore::reviews() const {
    if (!db_) return {};
    const QByteArray sql = QByteArray("SELECT ") + kReviewColumns + " FROM dictation_reviews;";
    SqliteStatement s = db_->prepare(sql.constData());
    QList<DictationReview> list;
    while (s.step() == SqliteStatement::Step::row) list.append(readReview(s));
    return list;
}

// An empty answer means either no review for this id or a store that is not open.
std::optional<DictationReview> CorpusStore::review(qint64 dictationId) const {
    if (!db_) return std::nullopt;
    const QByteArray sql = QByteArray("SELECT ") + kReviewColumns +
                           " FROM dictation_reviews WHERE dictation_id = ? LIMIT 1;";
    SqliteStatement s = db_->prepare(sql.constData());
    s.bindInt64(1, dictationId);
    if (s.step() != SqliteStatement::Step::row) return std::nullopt;
    return readReview(s);
}

QSet<qint64> CorpusStore::reviewIds() const {
    if (!db_) return {};
    SqliteStatement s = db_->prepare("SELECT dictation_id FROM dictation_reviews;");
    QSet<qint64> ids;
    while (s.step() == SqliteStatement::Step::row) ids.insert(s.int64(0));
    return ids;
}

// A limit of 0 or less is answered here, because SQLite reads a negative LIMIT as no limit at all.
// The id decides between rows with the same creation time, which keeps the order stable.
QList<qint64> CorpusStore::recentSuccessIds(int limit) const {
    if (!db_ || limit <= 0) return {};
    SqliteStatement s = db_->prepare(
        "SELECT id FROM dictations WHERE status = 'ok' AND deleted = 0 "
        "ORDER BY created_at DESC, id DESC LIMIT ?;");
    s.bindInt32(1, limit);
    QList<qint64> ids;
    while (s.step() == SqliteStatement::Step::row) ids.append(s.int64(0));
    return ids;
}

// Uses the same filter and order as recentSuccessIds, so with equal limits and no write in between
// the two lists match index by index. A row without a recorded outcome keeps its place as an empty
// entry.
QList<std::optional<QString>> CorpusStore::recentInsertMethods(int limit) const {
    if (!db_ || limit <= 0) return {};
    SqliteStatement s = db_->prepare(
        "SELECT insert_method FROM dictations WHERE status = 'ok' AND deleted = 0 "
        "ORDER BY created_at DESC, id DESC LIMIT ?;");
    s.bindInt32(1, limit);
    QList<std::optional<QString>> methods;
    while (s.step() == SqliteStatement::Step::row) methods.append(s.optionalText(0));
    return methods;
}

// An empty answer covers three cases: the store is not open, the row does not exist, or no outcome
// has been recorded yet.
std::optional<QString> CorpusStore::insertMethod(qint64 id) const {
    if (!db_) return std::nullopt;
    SqliteStatement s = db_->prepare("SELECT insert_method FROM dictations WHERE id = ?;");
    s.bindInt64(1, id);
    if (s.step() != SqliteStatement::Step::row) return std::nullopt;
    return s.optionalText(0);
}

// Reads the stored outcome, lets LocalLearning merge the new one into it and writes the result.
// When the merge gives nothing, the row and its change time stay as they are.
bool CorpusStore::recordInsert(qint64 id, const QString& method) {
    if (!db_) return false;
    const auto merged = LocalLearning::mergedInsertMethod(insertMethod(id), method);
    if (!merged) return false;
    SqliteStatement s =
        db_->prepare("UPDATE dictations SET insert_method = ? WHERE id = ? AND status = 'ok';");
    s.bindText(1, *merged).bindInt64(2, id);
    // An unknown id or a failed row matches nothing in the UPDATE, which is no error, so the count
    // of changed rows has to be checked too. Only a real write goes on to mark the row changed.
    if (!s.run() || db_->changes() != 1) return false;
    markChanged(id);
    return true;
}

}  // namespace orvel

#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "FeedbackReport.h"
#include "UserRequest.h"

namespace orvel {

class SqliteDatabase;

// Problem reports and requests to the maker in "reports.sqlite". Main thread only; inert
// (empty lists, absent, -1, no writes) when the database cannot be opened.
class FeedbackStore {
  public:
    using Clock = std::function<Date()>;

    explicit FeedbackStore(const QString& folder, Clock clock = &Date::now);
    ~FeedbackStore();
    FeedbackStore(const FeedbackStore&) = delete;
    FeedbackStore& operator=(const FeedbackStore&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    static QString fileName() { return QStringLiteral("reports.sqlite"); }

    // The new request's id, or -1 when it could not be stored.
    qint64 addRequest(const QString& text);
    QList<UserRequest> allRequests(int limit) const;  // newest first
    void markRequestSubmitted(qint64 id, const QString& remoteId);
    void setRequestError(qint64 id, const QString& error);

    QList<FeedbackReport> all() const;  // newest first
    std::optional<FeedbackReport> report(qint64 dictationId) const;
    // Writes the one report of a dictation (a rewrite makes it undelivered again).
    void upsertReport(qint64 dictationId, const QString& text, const QString& engine,
                      const QString& note, const std::optional<ReportEvidence>& evidence);
    void markSubmitted(qint64 dictationId, const QString& remoteId);
    void setReportError(qint64 dictationId, const QString& error);

    SqliteDatabase* database() const { return db_.get(); }

  private:
    Clock clock_;
    std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace orvel

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <optional>

#include "RequestFailure.h"
#include "platform/Scheduler.h"
#include "store/FeedbackReport.h"
#include "support/Brand.h"

namespace orvel {

// Delivers one stored problem report (or a request to the maker) to the backend's report
// inbox and answers the id the backend gave it. Keeps no state; several submissions may run
// at once.
class ReportClient {
  public:
    static constexpr qsizetype detailLimit = 180;  // user-perceived characters

    // The decoded answer body: "ok" required, "id" and "error" strings when present.
    struct Reply {
        bool ok = false;
        std::optional<QString> id;
        std::optional<QString> error;

        static std::optional<Reply> decode(const QByteArray& body);
    };

    static QUrl ingestUrl(const QUrl& base = Brand::siteUrl());  // base + "/api/reports"
    // The application's bearer token of the report inbox, a setting of the build.
    static QString ingestToken();

    // The request body; absent when the report holds a time JSON cannot carry.
    static std::optional<QJsonObject> payload(const FeedbackReport& report);
    // "YYYY-MM-DDTHH:MM:SSZ" in UTC, fractions of a second dropped.
    static QString createdAtText(Date date);

    // Sends the report once and answers the remote id; an answer that is not a success is
    // the config error "报告没送到官方：<detail>". Main thread.
    static QCoro::Task<tl::expected<QString, RequestFailure>> submit(
        FeedbackReport report, QUrl base = Brand::siteUrl(),
        Duration timeout = std::chrono::seconds(20));

    // The id of a successful answer, or the error that describes the answer.
    static tl::expected<QString, OrvelError> judge(int status, const QByteArray& body);
};

}  // namespace orvel

/*
 * Posts one stored report as JSON and turns the answer into the remote id or an error the user can
 * read. submit drives the exchange: payload builds the body or stops it before any traffic, the
 * request goes out with the bearer token, and judge reads status and body. judge tries the strict
 * Reply::decode first and falls back to looser readings of the body only to find wording for the
 * error.
 */
#include "ReportClient.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QTimeZone>

#include <cmath>

#include "net/HttpTransport.h"
#include "support/Graphemes.h"

#ifndef ORVEL_REPORT_INGEST_TOKEN
#error "ORVEL_REPORT_INGEST_TOKEN must be defined by the build"
#endif

namespace orvel {
namespace {

// A missing key or null is absent; any other type than a string fails the body.
bool readOptionalText(const QJsonObject& object, const char* key, std::optional<QString>& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

// What a JSON answer that is not a reply says to the user: its message in any of the usual
// places ("error", "error.message", "message"), else nothing. The JSON itself is never shown.
std::optional<QString> messageIn(const QJsonDocument& document) {
    // A document that is an array yields an empty object here, so nothing is found and the caller
    // falls back to the status.
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    // The first non-blank string wins. For {"error":{"message":"full"}} the first candidate is an
    // object and is passed over, and the second gives "full". toObject on a string or a missing
    // value is empty, so the nested lookup is harmless.
    for (const QJsonValue& candidate : {error, error.toObject().value(QLatin1String("message")),
                                        object.value(QLatin1String("message"))}) {
        if (candidate.isString() && !candidate.toString().trimmed().isEmpty())
            return candidate.toString();
    }
    return std::nullopt;
}

}  // namespace

std::optional<ReportClient::Reply> ReportClient::Reply::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue ok = object.value(QLatin1String("ok"));
    // Only a JSON boolean counts: 1 or "true" makes the body no reply at all.
    if (!ok.isBool()) return std::nullopt;
    Reply reply{.ok = ok.toBool()};
    // A numeric "id" fails the decoding here, so judge treats even a 200 answer carrying one as an
    // error.
    if (!readOptionalText(object, "id", reply.id)) return std::nullopt;
    if (!readOptionalText(object, "error", reply.error)) return std::nullopt;
    return reply;
}

QUrl ReportClient::ingestUrl(const QUrl& base) {
    // The path is appended as text, so the base must not end in a slash, or the path would start
    // with two.
    return QUrl(base.toString() + QStringLiteral("/api/reports"));
}

QString ReportClient::ingestToken() {
    return QStringLiteral(ORVEL_REPORT_INGEST_TOKEN);
}

QString ReportClient::createdAtText(Date date) {
    // Rounds down rather than toward zero: -0.5 becomes -1, the last second of 1969, where a plain
    // cast would give 0. The cast needs a finite value in range, which payload checks first.
    const auto seconds = static_cast<qint64>(std::floor(date.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QJsonObject> ReportClient::payload(const FeedbackReport& report) {
    // Beyond these bounds the date has no four-digit year the backend reads.
    const double seconds = report.createdAt.secondsSince1970;
    // Year 1 is included and year 10000 excluded: 253402300799.9 still passes and is floored to
    // 9999-12-31T23:59:59Z.
    if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds >= 253402300800.0) {
        return std::nullopt;
    }
    QJsonObject body{
        {QStringLiteral("app"), QStringLiteral("Orvel")},
        {QStringLiteral("version"), Brand::version()},
        {QStringLiteral("engine"), report.engine},
        {QStringLiteral("text"), report.text},
        {QStringLiteral("note"), report.note},
        {QStringLiteral("kind"),
         report.evidence ? QStringLiteral("pipeline_bug") : QStringLiteral("recognition")},
        {QStringLiteral("created_at"), createdAtText(report.createdAt)},
        {QStringLiteral("local_id"), report.id},
    };
    // The key is present exactly when "kind" is "pipeline_bug"; both follow from the same
    // optional.
    if (report.evidence) body.insert(QStringLiteral("evidence"), report.evidence->toJson());
    return body;
}

tl::expected<QString, OrvelError> ReportClient::judge(int status, const QByteArray& body) {
    const std::optional<Reply> reply = Reply::decode(body);
    // All four conditions must hold. {"ok":true} with status 200 but no id falls through and is
    // reported as "HTTP 200".
    if (status >= 200 && status <= 299 && reply && reply->ok && reply->id) return *reply->id;
    QString detail;
    // Parsed again because Reply::decode gives nothing for valid JSON of another shape, which is
    // told apart here from a body that is not JSON.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (reply && reply->error) {
        detail = *reply->error;
    } else if (!document.isNull()) {
        // A JSON answer of another shape (the server's own refusals, a gateway's) says its
        // message or, without one, its status.
        detail = messageIn(document).value_or(QStringLiteral("HTTP ") + QString::number(status));
    } else if (const std::optional<QString> text = HttpTransport::utf8(body)) {
        detail = *text;
    } else {
        detail = QStringLiteral("HTTP ") + QString::number(status);
    }
    // The limit cuts the detail alone; the leading text comes on top of it.
    return tl::unexpected(OrvelError::config(QStringLiteral("报告没送到官方：") +
                                             Graphemes::prefix(detail, detailLimit)));
}

QCoro::Task<tl::expected<QString, RequestFailure>> ReportClient::submit(FeedbackReport report,
                                                                        QUrl base,
                                                                        Duration timeout) {
    const std::optional<QJsonObject> body = payload(report);
    if (!body) co_return requestFailed(CodingError{CodingError::Direction::encoding});

    QNetworkRequest request(ingestUrl(base));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + ingestToken().toLatin1());
    // Qt reads this integer as milliseconds, so Duration has to count in them.
    request.setTransferTimeout(static_cast<int>(timeout.count()));

    auto sending = HttpTransport::post(std::move(request),
                                       QJsonDocument(*body).toJson(QJsonDocument::Compact));
    const auto response = co_await std::move(sending);
    // Without an answer there is no status to judge, so the transport's error is passed on as it
    // is.
    if (!response) co_return requestFailed(response.error());
    auto id = judge(response->status, response->body);
    if (!id) co_return requestFailed(std::move(id.error()));
    co_return std::move(*id);
}

}  // namespace orvel

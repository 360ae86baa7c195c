/*
 * Carries history records and audio between this computer and the account over HTTP. The four
 * calls first build a URL and, for a push, the JSON body, and give up without a request when that
 * fails; exchange() then checks the session, sends, and maps the status to a body or a
 * RequestFailure. The methods are static and share no state, so cursors, retries and merging are
 * left to the caller. Parameters are taken by value because they must outlive the caller's
 * expression while a coroutine is suspended.
 */
#include "HistorySyncClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <charconv>
#include <cmath>

#include "net/HttpTransport.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {
namespace {

// Appends to the base as text, so a base that ends in a slash would give a double slash in the
// path.
QUrl historyUrl(const QUrl& base) {
    return QUrl(base.toString() + QStringLiteral("/api/account/history"));
}

QUrl audioUrl(const QUrl& base, const QString& cloudId) {
    QUrl url(base.toString() + QStringLiteral("/api/account/history/audio"));
    // Encoding the id keeps its reserved characters inside the value: "a&b" becomes "a%26b"
    // instead of starting a second parameter.
    url.setQuery(QStringLiteral("cloudId=") + QString::fromLatin1(QUrl::toPercentEncoding(cloudId)),
                 QUrl::StrictMode);
    return url;
}

}  // namespace

std::optional<QByteArray> HistorySyncClient::PushBody::encode() const {
    const std::optional<QJsonArray> array = HistorySyncRecord::toJsonArray(items);
    if (!array) return std::nullopt;
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), *array}})
        .toJson(QJsonDocument::Compact);
}

std::optional<HistorySyncClient::PullBody> HistorySyncClient::PullBody::decode(
    const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    auto items = HistorySyncRecord::fromJsonArray(document.object().value(QLatin1String("items")));
    if (!items) return std::nullopt;
    return PullBody{std::move(*items)};
}

std::optional<QString> HistorySyncClient::sinceText(double cursor) {
    if (!std::isfinite(cursor)) return std::nullopt;
    char buffer[400];  // the longest fixed form of a double is 309 digits and a sign
    // Fixed notation without a precision gives the shortest digits that read back exactly and
    // never an exponent; it also ignores the locale's decimal comma. 5.0 comes out as "5" and
    // gains its ".0" below.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, cursor, std::chars_format::fixed);
    if (written.ec != std::errc()) return std::nullopt;
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    if (!text.contains(u'.')) text += QStringLiteral(".0");
    return text;
}

QString HistorySyncClient::failedText() {
    return QStringLiteral("历史没能跟账号对齐。");
}

QString HistorySyncClient::expiredText() {
    return QStringLiteral("登录已失效，历史没能跟账号对齐。");
}

QString HistorySyncClient::audioAddressText() {
    return QStringLiteral("录音没能跟账号对齐。");
}

QString HistorySyncClient::historyFullText() {
    return QStringLiteral("账号的历史已存满，新的历史只留在这台电脑。");
}

QString HistorySyncClient::audioFullText() {
    return QStringLiteral("账号的录音空间已满，新的录音只留在这台电脑。");
}

QCoro::Task<tl::expected<void, RequestFailure>> HistorySyncClient::push(
    QString session, QList<HistorySyncRecord> items, QUrl base, Duration timeout) {
    const std::optional<QByteArray> body = PushBody{std::move(items)}.encode();
    // One record that cannot be written fails the whole push before a request is made.
    if (!body) co_return requestFailed(CodingError{CodingError::Direction::encoding});
    auto sending =
        exchange(historyUrl(base), "POST", std::move(session), "application/json", *body, timeout);
    const auto answer = co_await std::move(sending);
    if (!answer) co_return requestFailed(answer.error());
    co_return tl::expected<void, RequestFailure>();
}

QCoro::Task<tl::expected<QList<HistorySyncRecord>, RequestFailure>> HistorySyncClient::pull(
    QString session, double since, QUrl base, Duration timeout) {
    const std::optional<QString> cursor = sinceText(since);
    QUrl url = historyUrl(base);
    if (cursor) url.setQuery(QStringLiteral("since=") + *cursor, QUrl::StrictMode);
    // A cursor that is not finite is refused here rather than dropped, since a pull without since
    // would be a different request.
    if (!cursor || !url.isValid()) co_return requestFailed(OrvelError::permission(failedText()));
    auto sending = exchange(std::move(url), "GET", std::move(session), {}, {}, timeout);
    const auto answer = co_await std::move(sending);
    if (!answer) co_return requestFailed(answer.error());
    std::optional<PullBody> page = PullBody::decode(*answer);
    if (!page) co_return requestFailed(CodingError{CodingError::Direction::decoding});
    co_return std::move(page->items);
}

QCoro::Task<tl::expected<void, RequestFailure>> HistorySyncClient::putAudio(
    QString session, QString cloudId, QByteArray wav, QUrl base, Duration timeout) {
    QUrl url = audioUrl(base, cloudId);
    if (!url.isValid()) co_return requestFailed(OrvelError::permission(audioAddressText()));
    auto sending =
        exchange(std::move(url), "PUT", std::move(session), "audio/wav", std::move(wav), timeout);
    const auto answer = co_await std::move(sending);
    if (!answer) co_return requestFailed(answer.error());
    co_return tl::expected<void, RequestFailure>();
}

QCoro::Task<tl::expected<QByteArray, RequestFailure>> HistorySyncClient::getAudio(
    QString session, QString cloudId, QUrl base, Duration timeout) {
    QUrl url = audioUrl(base, cloudId);
    if (!url.isValid()) co_return requestFailed(OrvelError::permission(audioAddressText()));
    auto sending = exchange(std::move(url), "GET", std::move(session), {}, {}, timeout);
    co_return co_await std::move(sending);
}

QCoro::Task<tl::expected<QByteArray, RequestFailure>> HistorySyncClient::exchange(
    QUrl url, QByteArray method, QString session, QByteArray contentType, QByteArray body,
    Duration timeout) {
    // The backend's tokens are visible ASCII; anything else could not be a valid session and
    // must not reach a header line.
    if (!isHeaderToken(session)) {
        // Only the length is logged, so the token stays out of the journal.
        logEvent("history sync session unusable length=%d", static_cast<int>(session.size()));
        co_return requestFailed(OrvelError::permission(expiredText()));
    }
    QNetworkRequest request(url);
    // The integer overload takes milliseconds, so Duration has to count in that unit.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setRawHeader("Authorization", "Bearer " + session.toLatin1());
    if (!contentType.isEmpty()) request.setRawHeader("Content-Type", contentType);
    // method is copied, not moved, because the 507 branch reads it after the send.
    auto sending = HttpTransport::send(std::move(request), method, std::move(body));
    auto response = co_await std::move(sending);
    if (!response) co_return requestFailed(response.error());
    if (response->status == 401) co_return requestFailed(OrvelError::permission(expiredText()));
    if (response->status == 429 || response->status == 503) {
        // A busy answer carries a wait instead of a text. The current time goes in because HTTP
        // lets Retry-After be a date as well as seconds.
        co_return requestFailed(BusyRefusal{
            BusyRefusal::waitOf(response->retryAfter, QDateTime::currentDateTimeUtc())});
    }
    if (response->status == 507) {
        // PUT is used by putAudio alone, so it tells the audio quota from the history quota.
        co_return requestFailed(
            OrvelError::permission(method == "PUT" ? audioFullText() : historyFullText()));
    }
    // Accepts exactly 200; even 201 or 204 ends as a failure.
    if (response->status != 200) co_return requestFailed(OrvelError::permission(failedText()));
    co_return std::move(response->body);
}

}  // namespace orvel

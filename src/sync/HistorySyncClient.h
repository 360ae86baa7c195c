#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <optional>

#include "RequestFailure.h"
#include "platform/Scheduler.h"
#include "store/HistorySyncRecord.h"
#include "support/Brand.h"

namespace orvel {

// The history synchronisation over HTTP: pushes changed records to the account, pulls the
// account's changes after a cursor, and moves the audio of single dictations. Each call makes
// exactly one request with the account session as bearer token and keeps nothing.
class HistorySyncClient {
  public:
    static constexpr auto timeout = std::chrono::seconds(60);

    // {"items": [record, ...]} in the order given; absent when a record cannot be written.
    struct PushBody {
        QList<HistorySyncRecord> items;
        std::optional<QByteArray> encode() const;
    };

    // The answer of a pull: "items" required as an array of records, one bad record fails all.
    struct PullBody {
        QList<HistorySyncRecord> items;
        static std::optional<PullBody> decode(const QByteArray& body);
    };

    // The cursor in decimal notation with the fewest digits that read back to the same double
    // and at least one digit after the point ("0.0", "1718000000.125"); absent when it is not
    // finite.
    static std::optional<QString> sinceText(double cursor);

    static QCoro::Task<tl::expected<void, RequestFailure>> push(
        QString session, QList<HistorySyncRecord> items, QUrl base = Brand::siteUrl(),
        Duration timeout = HistorySyncClient::timeout);
    static QCoro::Task<tl::expected<QList<HistorySyncRecord>, RequestFailure>> pull(
        QString session, double since, QUrl base = Brand::siteUrl(),
        Duration timeout = HistorySyncClient::timeout);
    // The WAV file's bytes as stored, unchanged.
    static QCoro::Task<tl::expected<void, RequestFailure>> putAudio(
        QString session, QString cloudId, QByteArray wav, QUrl base = Brand::siteUrl(),
        Duration timeout = HistorySyncClient::timeout);
    // The answer's body as it came; the caller checks it before keeping it.
    static QCoro::Task<tl::expected<QByteArray, RequestFailure>> getAudio(
        QString session, QString cloudId, QUrl base = Brand::siteUrl(),
        Duration timeout = HistorySyncClient::timeout);

    static QString failedText();        // "历史没能跟账号对齐。"
    static QString expiredText();       // "登录已失效，历史没能跟账号对齐。"
    static QString audioAddressText();  // "录音没能跟账号对齐。"
    // The account's quota is used up (507): what is new stays on this computer.
    static QString historyFullText();
    static QString audioFullText();

  private:
    // Sends the request with the bearer session; the body of a 200 answer, the expired error
    // for 401, the full error for 507 and the failed error for any other status.
    static QCoro::Task<tl::expected<QByteArray, RequestFailure>> exchange(
        QUrl url, QByteArray method, QString session, QByteArray contentType, QByteArray body,
        Duration timeout);
};

}  // namespace orvel

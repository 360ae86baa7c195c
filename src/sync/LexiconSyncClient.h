#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <limits>
#include <optional>

#include "RequestFailure.h"
#include "learn/LexiconAliasRecord.h"
#include "learn/LexiconTermRecord.h"
#include "platform/Scheduler.h"
#include "support/Brand.h"

namespace orvel {

class AccountIdentity;
class AliasStore;
class LexiconStore;

// The dictionary synchronisation's one exchange: this device's syncable terms and aliases go
// to the account, the account's whole merged dictionary comes back. Keeps nothing.
class LexiconSyncClient {
  public:
    static constexpr auto timeout = std::chrono::seconds(60);
    // The largest body the account takes in one push.
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    // The request body {"terms": [...], "aliases": [...]}, and what a 200 answer holds.
    struct Payload {
        QList<LexiconTermRecord> terms;
        QList<LexiconAliasRecord> aliases;

        bool operator==(const Payload&) const = default;
        // Absent when a record cannot be written (a number JSON cannot carry).
        std::optional<QByteArray> encode() const;

        // What was left out of a push, and which bound did it.
        struct Trim {
            int leftOut = 0;
            bool byBytes = false;  // the body's size, not the number of records
            bool operator==(const Trim&) const = default;
        };
        // Leaves out what one push may not carry: more than `entries` live records or
        // `deletions` deleted ones, or a body over `bytes` (reckoned from above from the texts'
        // lengths; only a body that may be over is measured record by record). The most
        // recently changed records stay: what is left out is what the account most likely
        // holds already.
        Trim trimTo(int entries, qint64 bytes, int deletions = std::numeric_limits<int>::max());
    };

    // The answer: both "terms" and "aliases" required; one malformed record fails it all.
    struct Reply {
        static std::optional<Payload> decode(const QByteArray& body);
    };

    // Sends the records with the session token itself (no "Bearer ") as "Authorization" and
    // answers the account's dictionary. Main thread.
    static QCoro::Task<tl::expected<Payload, RequestFailure>> push(
        QString session, QList<LexiconTermRecord> terms, QList<LexiconAliasRecord> aliases,
        QUrl base = Brand::siteUrl(), Duration timeout = LexiconSyncClient::timeout);

    // The same with the body encoded already (off the main thread: a large dictionary takes
    // long to encode); an absent body fails as an encoding error.
    static QCoro::Task<tl::expected<Payload, RequestFailure>> pushEncoded(
        QString session, std::optional<QByteArray> body, QUrl base = Brand::siteUrl(),
        Duration timeout = LexiconSyncClient::timeout);

    // The exchange for the signed-in account, with its session token on its backend; without
    // a token it fails with the signed-out text and sends nothing. The account is read before
    // the request only. Main thread.
    static QCoro::Task<tl::expected<Payload, RequestFailure>> pushLexicon(
        const AccountIdentity* account, QList<LexiconTermRecord> terms,
        QList<LexiconAliasRecord> aliases);

    // The same with the body encoded already; answers a 200 answer's body undecoded, for the
    // caller to decode off the main thread with Reply::decode (the account's whole dictionary
    // takes long to decode).
    static QCoro::Task<tl::expected<QByteArray, RequestFailure>> pushLexiconEncoded(
        const AccountIdentity* account, std::optional<QByteArray> body);

    // Writes the account's entries into the local stores, each only where it is at least as
    // new as the local one (aliases keep the larger hit count). Main thread.
    static void merge(const Payload& reply, LexiconStore& lexicon, AliasStore& aliases);

    static QString failedText();     // "词库没能跟账号对齐。"
    static QString expiredText();    // "登录已失效，词库没能跟账号对齐。"
    static QString signedOutText();  // "未登录，词库只在这台电脑。"
    // Why the account refused a push, from its answer's status and body: the dictionary is full
    // (507), the push holds more entries than the account keeps (400, its limit stated in the
    // body) or more bytes than it takes (413), or a record it does not take (any other 400).
    static QString refusalText(int status, const QByteArray& body);

  private:
    // The exchange itself: a 200 answer's body, undecoded.
    static QCoro::Task<tl::expected<QByteArray, RequestFailure>> exchange(
        QString session, std::optional<QByteArray> body, QUrl base, Duration timeout);
};

}  // namespace orvel

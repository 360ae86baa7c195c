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

    // The request body {"terms": [...], "aliases": [...]}, and what a 200 answer holds.
    struct Payload {
        QList<LexiconTermRecord> terms;
        QList<LexiconAliasRecord> aliases;

        bool operator==(const Payload&) const = default;
        // Absent when a record cannot be written (a number JSON cannot carry).
        std::optional<QByteArray> encode() const;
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

    static QCoro::Task<tl::expected<Payload, RequestFailure>> pushLexiconEncoded(
        const AccountIdentity* account, std::optional<QByteArray> body);

    // Writes the account's entries into the local stores, each only where it is at least as
    // new as the local one (aliases keep the larger hit count). Main thread.
    static void merge(const Payload& reply, LexiconStore& lexicon, AliasStore& aliases);

    static QString failedText();     // "词库没能跟账号对齐。"
    static QString expiredText();    // "登录已失效，词库没能跟账号对齐。"
    static QString refusedText();    // "这份词库没能交给账号。"
    static QString signedOutText();  // "未登录，词库只在这台电脑。"
    static QString fullText();       // the account's quota is used up (507)
};

}  // namespace orvel

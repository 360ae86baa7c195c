#include "LexiconSyncClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include "learn/AliasStore.h"
#include "learn/LexiconStore.h"
#include "net/HttpTransport.h"
#include "store/AccountIdentity.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {

std::optional<QByteArray> LexiconSyncClient::Payload::encode() const {
    const std::optional<QJsonArray> termArray = LexiconTermRecord::toJsonArray(terms);
    const std::optional<QJsonArray> aliasArray = LexiconAliasRecord::toJsonArray(aliases);
    if (!termArray || !aliasArray) return std::nullopt;
    // Written by hand so that "terms" comes first; QJsonObject would sort the keys.
    return QByteArray("{\"terms\":") + QJsonDocument(*termArray).toJson(QJsonDocument::Compact) +
           QByteArray(",\"aliases\":") + QJsonDocument(*aliasArray).toJson(QJsonDocument::Compact) +
           '}';
}

std::optional<LexiconSyncClient::Payload> LexiconSyncClient::Reply::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    auto terms = LexiconTermRecord::fromJsonArray(object.value(QLatin1String("terms")));
    auto aliases = LexiconAliasRecord::fromJsonArray(object.value(QLatin1String("aliases")));
    if (!terms || !aliases) return std::nullopt;
    return Payload{std::move(*terms), std::move(*aliases)};
}

QCoro::Task<tl::expected<LexiconSyncClient::Payload, RequestFailure>> LexiconSyncClient::push(
    QString session, QList<LexiconTermRecord> terms, QList<LexiconAliasRecord> aliases, QUrl base,
    Duration timeout) {
    auto sending =
        pushEncoded(std::move(session), Payload{std::move(terms), std::move(aliases)}.encode(),
                    std::move(base), timeout);
    co_return co_await std::move(sending);
}

QCoro::Task<tl::expected<LexiconSyncClient::Payload, RequestFailure>>
LexiconSyncClient::pushEncoded(QString session, std::optional<QByteArray> body, QUrl base,
                               Duration timeout) {
    if (!body) co_return requestFailed(CodingError{CodingError::Direction::encoding});
    // The backend's tokens are visible ASCII; anything else must not reach a header line.
    if (!isHeaderToken(session)) {
        logEvent("lexicon sync session unusable length=%d", static_cast<int>(session.size()));
        co_return requestFailed(OrvelError::permission(expiredText()));
    }

    QNetworkRequest request(QUrl(base.toString() + QStringLiteral("/api/account/lexicon")));
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", session.toLatin1());
    auto sending = HttpTransport::post(std::move(request), *body);
    const auto response = co_await std::move(sending);
    if (!response) co_return requestFailed(response.error());
    switch (response->status) {
        case 200:
            break;
        case 400:
            co_return requestFailed(OrvelError::permission(refusedText()));
        case 401:
            co_return requestFailed(OrvelError::permission(expiredText()));
        case 507:
            co_return requestFailed(OrvelError::permission(fullText()));
        default:
            co_return requestFailed(OrvelError::permission(failedText()));
    }
    std::optional<Payload> reply = Reply::decode(response->body);
    if (!reply) co_return requestFailed(CodingError{CodingError::Direction::decoding});
    co_return std::move(*reply);
}

QCoro::Task<tl::expected<LexiconSyncClient::Payload, RequestFailure>>
LexiconSyncClient::pushLexicon(const AccountIdentity* account, QList<LexiconTermRecord> terms,
                               QList<LexiconAliasRecord> aliases) {
    const std::optional<QString> session = account->session();
    if (!session || session->isEmpty()) {
        co_return requestFailed(OrvelError::permission(signedOutText()));
    }
    auto sending = push(*session, std::move(terms), std::move(aliases), account->base());
    co_return co_await std::move(sending);
}

QCoro::Task<tl::expected<LexiconSyncClient::Payload, RequestFailure>>
LexiconSyncClient::pushLexiconEncoded(const AccountIdentity* account,
                                      std::optional<QByteArray> body) {
    const std::optional<QString> session = account->session();
    if (!session || session->isEmpty()) {
        co_return requestFailed(OrvelError::permission(signedOutText()));
    }
    auto sending = pushEncoded(*session, std::move(body), account->base());
    co_return co_await std::move(sending);
}

void LexiconSyncClient::merge(const Payload& reply, LexiconStore& lexicon, AliasStore& aliases) {
    lexicon.merge(reply.terms);
    aliases.merge(reply.aliases);
}

QString LexiconSyncClient::failedText() {
    return QStringLiteral("词库没能跟账号对齐。");
}

QString LexiconSyncClient::expiredText() {
    return QStringLiteral("登录已失效，词库没能跟账号对齐。");
}

QString LexiconSyncClient::refusedText() {
    return QStringLiteral("这份词库没能交给账号。");
}

QString LexiconSyncClient::fullText() {
    return QStringLiteral("账号的词库已存满，新词只留在这台电脑。");
}

QString LexiconSyncClient::signedOutText() {
    return QStringLiteral("未登录，词库只在这台电脑。");
}

}  // namespace orvel

/*
 * Exchanges the local vocabulary, terms and aliases, with the account in one request whose reply
 * holds the same two lists. A caller can shrink a Payload with trimTo(), encode it, send it,
 * decode the reply and pass that to merge(), which feeds the two local stores. push() and
 * pushLexicon() encode, send and decode in one go; the encoded variants take a ready body, and
 * pushLexiconEncoded() also leaves the reply undecoded. Sends end in exchange(), which turns
 * missing bodies, unusable sessions and refusals into a RequestFailure. Trimming must precede
 * encoding, as encode() applies no limit.
 */
#include "LexiconSyncClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>
#include <vector>

#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/LexiconStore.h"
#include "net/HttpTransport.h"
#include "store/AccountIdentity.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {
namespace {

// The most bytes a text takes inside a JSON string: escapes for quotes, backslashes and control
// characters, UTF-8 for the rest (a surrogate pair's four bytes, two per half).
qint64 jsonTextBound(const QString& text) {
    qint64 bytes = 2;  // the quotes
    // Worked example: a text of a, a quote, é and 中 counts 2 + 1 + 2 + 2 + 3 = 10 bytes.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20) {
            bytes += 6;
        } else if (u == u'"' || u == u'\\' || (u >= 0x80 && u < 0x800) || c.isSurrogate()) {
            bytes += 2;
        } else if (u < 0x80) {
            bytes += 1;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// A record's keys, punctuation, Booleans and numbers (at most 24 characters each), and the
// comma before it, from above.
constexpr qint64 kTermFrame = 160;
constexpr qint64 kAliasFrame = 130;
// {"terms":[],"aliases":[]}
constexpr qint64 kBodyFrame = 25;

// The answer's "error" text, empty when there is none.
QString errorOf(const QByteArray& body) {
    // Needs no error check: a body that is not a JSON object yields an empty object, and a missing
    // or non-text value an empty string.
    return QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toString();
}

// The number the pattern's group captures, e.g. 20000 of "at most 20000 terms"; nothing when
// the text does not match.
std::optional<int> limitIn(const QString& error, const QString& pattern) {
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(error);
    bool ok = false;
    const int limit = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    // ok stays false without a match and also when the digits exceed an int, so either case gives
    // nothing.
    return ok ? std::optional<int>(limit) : std::nullopt;
}

}  // namespace

// Cuts the payload in place to the given limits. It first reckons sizes from above without
// encoding, encodes records only when that total is too large, then takes records newest first
// until a limit stops them. With entries 2 and deletions 1, stamps 50 live, 40 deleted, 30 live,
// 20 live and 10 deleted keep 50, 40 and 30, and leftOut is 2. The count limits must not be
// negative, as the loop tests them for equality.
LexiconSyncClient::Payload::Trim LexiconSyncClient::Payload::trimTo(int entries, qint64 bytes,
                                                                    int deletions) {
    const qsizetype total = terms.size() + aliases.size();
    // One index runs over both lists, aliases after terms: with 3 terms, index 4 is aliases[1].
    const auto deleted = [this](qsizetype i) {
        return i < terms.size() ? terms[i].deleted : aliases[i - terms.size()].deleted;
    };
    qsizetype deletedCount = 0;
    for (qsizetype i = 0; i < total; ++i) deletedCount += deleted(i) ? 1 : 0;
    std::vector<qint64> size(size_t(total), 0);
    qint64 all = kBodyFrame;
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const LexiconTermRecord& t = terms[i];
        size[size_t(i)] =
            kTermFrame + jsonTextBound(t.term) + jsonTextBound(t.script) + jsonTextBound(t.source);
        all += size[size_t(i)];
    }
    for (qsizetype i = 0; i < aliases.size(); ++i) {
        const LexiconAliasRecord& a = aliases[i];
        size[size_t(terms.size() + i)] =
            kAliasFrame + jsonTextBound(a.wrong) + jsonTextBound(a.right);
        all += size[size_t(terms.size() + i)];
    }
    // The total is an upper bound, so passing it is enough; exceeding it does not yet mean the
    // body is too large.
    if (total - deletedCount <= entries && deletedCount <= deletions && all <= bytes) return {};
    // When only a count is over, the estimates are kept: their sum is within bytes, so the byte
    // check below cannot trigger.
    if (all > bytes) {
        // Over the bytes by the reckoning: each record's own encoding, and the comma before it,
        // is what it takes in the body.
        const auto encoded = [](const std::optional<QJsonObject>& object) {
            // A record without an encoding takes no room here; refusing it is left to encode().
            return object ? qint64(QJsonDocument(*object).toJson(QJsonDocument::Compact).size()) + 1
                          : qint64(0);
        };
        for (qsizetype i = 0; i < terms.size(); ++i) size[size_t(i)] = encoded(terms[i].toJson());
        for (qsizetype i = 0; i < aliases.size(); ++i)
            size[size_t(terms.size() + i)] = encoded(aliases[i].toJson());
    }

    // Records by index, terms first, newest change first.
    const auto stamp = [this](qsizetype i) {
        return i < terms.size() ? terms[i].updatedAt : aliases[i - terms.size()].updatedAt;
    };
    std::vector<qsizetype> order(static_cast<size_t>(total));
    std::iota(order.begin(), order.end(), qsizetype{0});
    // The stable sort keeps index order among equal stamps, so the choice is repeatable and terms
    // win over aliases.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return stamp(a) > stamp(b); });
    std::vector<bool> kept(size_t(total), false);
    qint64 used = kBodyFrame;
    int taken = 0;
    int takenLive = 0;
    int takenDeleted = 0;
    bool byBytes = false;
    // Skips rather than stops, because older records of the other kind may still have room.
    for (const qsizetype i : order) {
        // Live entries and deletions are bounded each on their own.
        if (deleted(i) ? takenDeleted == deletions : takenLive == entries) continue;
        // The first record that does not fit ends the selection, so no older one is sent in place
        // of a newer. With bytes 300 and sizes 200, 100 and 10, the sum goes 25, 225, then 325 is
        // too much; the 10 stays out as well.
        if (used + size[size_t(i)] > bytes) {
            byBytes = true;
            break;
        }
        used += size[size_t(i)];
        kept[size_t(i)] = true;
        ++taken;
        ++(deleted(i) ? takenDeleted : takenLive);
    }
    // Rebuilt in index order, so the survivors keep their original order, not the order of age.
    QList<LexiconTermRecord> keptTerms;
    QList<LexiconAliasRecord> keptAliases;
    for (qsizetype i = 0; i < terms.size(); ++i)
        if (kept[size_t(i)]) keptTerms.append(std::move(terms[i]));
    // terms must still be the old list here: moving out its elements leaves its size, which is the
    // offset of the aliases.
    for (qsizetype i = 0; i < aliases.size(); ++i)
        if (kept[size_t(terms.size() + i)]) keptAliases.append(std::move(aliases[i]));
    terms = std::move(keptTerms);
    aliases = std::move(keptAliases);
    return {.leftOut = int(total - taken), .byBytes = byBytes};
}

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
    // A payload that cannot be encoded travels on as an absent body, which exchange() reports as
    // an encoding error without a request.
    auto sending =
        pushEncoded(std::move(session), Payload{std::move(terms), std::move(aliases)}.encode(),
                    std::move(base), timeout);
    co_return co_await std::move(sending);
}

QCoro::Task<tl::expected<LexiconSyncClient::Payload, RequestFailure>>
LexiconSyncClient::pushEncoded(QString session, std::optional<QByteArray> body, QUrl base,
                               Duration timeout) {
    auto sending = exchange(std::move(session), std::move(body), std::move(base), timeout);
    const tl::expected<QByteArray, RequestFailure> answer = co_await std::move(sending);
    if (!answer) co_return tl::unexpected(answer.error());
    std::optional<Payload> reply = Reply::decode(*answer);
    if (!reply) co_return requestFailed(CodingError{CodingError::Direction::decoding});
    co_return std::move(*reply);
}

QCoro::Task<tl::expected<QByteArray, RequestFailure>> LexiconSyncClient::exchange(
    QString session, std::optional<QByteArray> body, QUrl base, Duration timeout) {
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
        case 401:
            co_return requestFailed(OrvelError::permission(expiredText()));
        case 429:
        case 503:
            co_return requestFailed(BusyRefusal{
                BusyRefusal::waitOf(response->retryAfter, QDateTime::currentDateTimeUtc())});
        case 400:
        case 413:
        case 507:
            co_return requestFailed(
                OrvelError::permission(refusalText(response->status, response->body)));
        default:
            co_return requestFailed(OrvelError::permission(failedText()));
    }
    co_return response->body;
}

QCoro::Task<tl::expected<LexiconSyncClient::Payload, RequestFailure>>
LexiconSyncClient::pushLexicon(const AccountIdentity* account, QList<LexiconTermRecord> terms,
                               QList<LexiconAliasRecord> aliases) {
    // account must not be null. Session and address are read before the first suspension, so the
    // coroutine does not touch the account while the request runs.
    const std::optional<QString> session = account->session();
    if (!session || session->isEmpty()) {
        co_return requestFailed(OrvelError::permission(signedOutText()));
    }
    auto sending = push(*session, std::move(terms), std::move(aliases), account->base());
    co_return co_await std::move(sending);
}

QCoro::Task<tl::expected<QByteArray, RequestFailure>> LexiconSyncClient::pushLexiconEncoded(
    const AccountIdentity* account, std::optional<QByteArray> body) {
    const std::optional<QString> session = account->session();
    if (!session || session->isEmpty()) {
        co_return requestFailed(OrvelError::permission(signedOutText()));
    }
    auto sending = exchange(*session, std::move(body), account->base(), timeout);
    co_return co_await std::move(sending);
}

// Kept apart from sending: the push methods leave the local stores alone until this is called with
// a decoded reply.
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

QString LexiconSyncClient::refusalText(int status, const QByteArray& body) {
    const QString error = errorOf(body);
    switch (status) {
        case 507: {
            // "(20000 terms and aliases)" in the error gives 20000; other wording falls back to
            // the application's own limit.
            const int limit = limitIn(error, QStringLiteral("\\((\\d+) terms and aliases\\)"))
                                  .value_or(DictionaryLimit::entries);
            return QStringLiteral("账号的词库已存满（") + DictionaryLimit::sentence(limit) +
                   QStringLiteral("），新加的词和别名只留在这台电脑。");
        }
        case 413:
            // Whole-number division: 4194304 bytes would read as 4 MB.
            return QStringLiteral("这份词库超过了账号一次收的 %1 MB，没能交给账号。")
                .arg(maxBodyBytes / (1024 * 1024));
        default:
            break;
    }
    // Reached for 400: "at most 500 terms and aliases together" names 500 in the message, any
    // other error gets the general sentence.
    if (const std::optional<int> limit =
            limitIn(error, QStringLiteral("at most (\\d+) terms and aliases together"))) {
        return QStringLiteral("账号一次最多收 %1 个词和别名，这份词库更多，没能交给账号。")
            .arg(*limit);
    }
    return QStringLiteral("这份词库里有账号不收的条目，没能交给账号。");
}

QString LexiconSyncClient::signedOutText() {
    return QStringLiteral("未登录，词库只在这台电脑。");
}

}  // namespace orvel

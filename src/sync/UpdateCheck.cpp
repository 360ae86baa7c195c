/*
 * Fetches the latest published version and decides whether one dotted version is newer than
 * another. fetchLatest answers the trimmed text without checking that it is a version; isNewer
 * parses both sides into numbers and compares them.
 */
#include "UpdateCheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include <limits>

#include "net/HttpTransport.h"

namespace orvel {
namespace {

// Reads an optional sign and ASCII digits, and gives nothing for an empty piece, a lone sign,
// another character or a value beyond 64 bits.
std::optional<qint64> parsePiece(QStringView piece) {
    bool negative = false;
    qsizetype i = 0;
    if (piece.startsWith(u'+') || piece.startsWith(u'-')) {
        negative = piece.front() == u'-';
        i = 1;
    }
    if (i == piece.size()) return std::nullopt;
    // Accumulated as a negative number, whose range includes the 64-bit minimum.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // -922337203685477580, digit 8 lands exactly on the minimum, while digit 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == lowest) return std::nullopt;
    return -value;
}

}  // namespace

std::optional<UpdateCheck::Manifest> UpdateCheck::Manifest::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue version = document.object().value(QLatin1String("version"));
    if (!version.isString()) return std::nullopt;
    return Manifest{version.toString()};
}

QCoro::Task<std::optional<QString>> UpdateCheck::fetchLatest(QUrl url, Duration timeout) {
    QNetworkRequest request(url);
    // Bypasses the cache, so that a stored answer cannot hide a new release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    auto sending = HttpTransport::send(std::move(request), "GET", {});
    const auto response = co_await std::move(sending);
    if (!response || response->status < 200 || response->status > 299) co_return std::nullopt;
    const std::optional<Manifest> manifest = Manifest::decode(response->body);
    if (!manifest) co_return std::nullopt;
    const QString version = manifest->version.trimmed();
    if (version.isEmpty()) co_return std::nullopt;
    co_return version;
}

std::optional<QList<qint64>> UpdateCheck::parse(const QString& version) {
    QList<qint64> numbers;
    // Empty pieces are dropped, so "1..2" reads as 1, 2; one unreadable piece, as in "1.2-beta",
    // fails the whole version.
    for (const QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts)) {
        const std::optional<qint64> number = parsePiece(piece);
        if (!number) return std::nullopt;
        numbers.append(*number);
    }
    if (numbers.isEmpty()) return std::nullopt;
    return numbers;
}

int UpdateCheck::compare(const QList<qint64>& a, const QList<qint64>& b) {
    const qsizetype count = qMax(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing pieces count as 0: "1.2" equals "1.2.0", and "1.10" is above "1.9" because
        // pieces compare as numbers.
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

bool UpdateCheck::isNewer(const QString& remote, const QString& local) {
    const auto r = parse(remote);
    const auto l = parse(local);
    // An unreadable version on either side answers false, so no update is reported.
    return r && l && compare(*r, *l) > 0;
}

}  // namespace orvel

/*
 * Turns a failed exchange into the text shown to the user, and a "Retry-After" header into a
 * bounded wait. The wait ends up in a BusyRefusal, whose seconds the text repeats.
 */
#include "RequestFailure.h"

#include <algorithm>

namespace orvel {
namespace {

// std::visit needs a call operator for each alternative of RequestFailure, so a new alternative
// needs one here.
struct Describer {
    QString operator()(const OrvelError& error) const { return error.errorDescription(); }
    QString operator()(UrlErrorCode code) const { return urlErrorDescription(code); }
    QString operator()(const CodingError& error) const {
        return error.direction == CodingError::Direction::encoding
                   ? QStringLiteral("未能写入数据，因为它的格式不正确。")
                   : QStringLiteral("未能读取数据，因为它的格式不正确。");
    }
    QString operator()(const BusyRefusal& busy) const {
        return QStringLiteral("账号正忙，%1 秒后再对齐。").arg(busy.wait.count());
    }
};

}  // namespace

std::chrono::seconds BusyRefusal::waitOf(const QByteArray& retryAfter, QDateTime now) {
    const QByteArray text = retryAfter.trimmed();
    // Stands when the header is empty or is neither a number nor a date.
    std::chrono::seconds wait = kDefault;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    if (ok) {
        wait = std::chrono::seconds(std::max<qint64>(0, seconds));
    } else if (!text.isEmpty()) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
        if (at.isValid()) wait = std::chrono::seconds(std::max<qint64>(0, now.secsTo(at)));
    }
    // Bounds each path: "-5" becomes 0 and then 1 s, "3600" becomes 600 s.
    return std::clamp(wait, kShortest, kLongest);
}

QString describe(const RequestFailure& failure) {
    return std::visit(Describer{}, failure);
}

}  // namespace orvel

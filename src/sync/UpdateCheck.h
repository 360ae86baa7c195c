#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

#include "platform/Scheduler.h"
#include "support/Brand.h"

namespace orvel {

// Whether a newer version than the running one is published: the update manifest
// ("latest.json") and the reading and comparing of dotted version numbers. Stateless.
class UpdateCheck {
  public:
    struct Status {
        enum class Kind { available, idle, checking, upToDate };
        Kind kind = Kind::idle;
        QString version;  // the published version, for `available` only

        static Status available(QString version) { return {Kind::available, std::move(version)}; }
        static Status idle() { return {Kind::idle, {}}; }
        static Status checking() { return {Kind::checking, {}}; }
        static Status upToDate() { return {Kind::upToDate, {}}; }
        bool operator==(const Status&) const = default;
    };

    // The manifest's object: "version" required as a string, other keys ignored.
    struct Manifest {
        QString version;
        static std::optional<Manifest> decode(const QByteArray& body);
    };

    // The published version, trimmed and not empty; absent on any failure (connection,
    // a status outside 2xx, a body that is not a manifest, an empty version). No cached copy
    // is used. Main thread.
    static QCoro::Task<std::optional<QString>> fetchLatest(
        QUrl url = Brand::latestUrl(), Duration timeout = std::chrono::seconds(8));

    // The numbers of a dotted version (empty pieces skipped, each piece an optionally signed
    // decimal within 64 bits); absent when there is none or a piece is anything else.
    static std::optional<QList<qint64>> parse(const QString& version);
    // 1 when a is newer, -1 when b is, 0 when equal; missing components count as 0.
    static int compare(const QList<qint64>& a, const QList<qint64>& b);
    // Both versions parse and the remote one is newer.
    static bool isNewer(const QString& remote, const QString& local);
};

}  // namespace orvel

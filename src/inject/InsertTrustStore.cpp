#include "InsertTrustStore.h"

#include "support/Log.h"

namespace orvel {
namespace {

bool isIntegerEntry(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

}  // namespace

QVariantMap InsertTrustStore::streaks() const {
    // A stored value that is not such a map as a whole reads as empty.
    const auto map = settings_.mapValue(SettingsKey::insertUnknownStreaks);
    if (!map) return {};
    for (const QVariant& count : *map) {
        if (!isIntegerEntry(count)) return {};
    }
    return *map;
}

bool InsertTrustStore::recordUnknown(const std::optional<QString>& bundleId) {
    if (!bundleId || bundleId->isEmpty()) return false;
    QVariantMap map = streaks();
    const qint64 previous = map.value(*bundleId, 0).toLongLong();
    const qint64 count = previous + 1;
    map.insert(*bundleId, count);
    settings_.setValue(SettingsKey::insertUnknownStreaks, map);
    const bool quiet = previous > 2;
    logEvent("insert trust app=%s streak=%lld quiet=%d", qUtf8Printable(*bundleId),
             static_cast<long long>(count), quiet ? 1 : 0);
    return quiet;
}

void InsertTrustStore::recordManualCopy(const std::optional<QString>& bundleId) {
    if (!bundleId || bundleId->isEmpty()) return;
    QVariantMap map = streaks();
    map.insert(*bundleId, qint64(0));
    settings_.setValue(SettingsKey::insertUnknownStreaks, map);
    logEvent("insert trust reset app=%s reason=manual-copy", qUtf8Printable(*bundleId));
}

}  // namespace orvel

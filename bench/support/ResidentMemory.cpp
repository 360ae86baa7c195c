/*
 * Reads this process's resident memory, current and peak, from Linux's /proc; a figure that cannot
 * be read comes back as 0.
 */
#include "ResidentMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace orvel::bench {

namespace {

// A field of the status file ("VmRSS:"), in kB.
long statusKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // "VmRSS:   20480 kB" gives 20480: the padding is trimmed and the unit split off.
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

}  // namespace

double ResidentMemory::currentMb() {
    return double(statusKb("VmRSS:")) / 1024;
}

long ResidentMemory::peakKb() {
    return statusKb("VmHWM:");
}

void ResidentMemory::resetPeak() {
    // Afterwards peakKb() climbs again from the current resident size.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

}  // namespace orvel::bench

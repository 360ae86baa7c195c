/*
 * Runs stress-ng as a child process with one CPU worker per logical core, from start() until the
 * destructor stops it.
 */
#include "CpuLoad.h"

#include <QStandardPaths>
#include <QThread>

namespace orvel::test {
namespace {
constexpr int kTimeoutMs = 15000;
}  // namespace

bool CpuLoad::start() {
    const QString stress = QStandardPaths::findExecutable(QStringLiteral("stress-ng"));
    if (stress.isEmpty()) return false;
    process_.start(
        stress, {QStringLiteral("--cpu"), QString::number(QThread::idealThreadCount()),
                 QStringLiteral("--quiet"), QStringLiteral("--timeout"), QStringLiteral("1800s")});
    return process_.waitForStarted(kTimeoutMs);
}

CpuLoad::~CpuLoad() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // Killed only if it ignores the request for 15 s; the last wait lets the child finish before
    // its QProcess is destroyed.
    if (!process_.waitForFinished(kTimeoutMs)) process_.kill();
    process_.waitForFinished(kTimeoutMs);
}

}  // namespace orvel::test

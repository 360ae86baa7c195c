/*
 * Runs trayer as a child process and takes it as ready only once it holds the tray selection,
 * since a started process has not docked yet. A start() that fails later than the launch leaves
 * trayer running until stop() or the destructor.
 */
#include "TrayHost.h"

#include <QTest>

#include "X11Probe.h"

namespace orvel::test {

TrayHost::~TrayHost() {
    stop();
}

QString TrayHost::start(int timeoutMs) {
    process_.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"),
                    QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                    QStringLiteral("--SetDockType"), QStringLiteral("true")});
    if (!process_.waitForStarted(timeoutMs)) {
        return QStringLiteral("trayer did not start: ") + process_.errorString();
    }
    X11Probe x;
    if (!x) return QStringLiteral("no X display");
    // Waits anew for up to timeoutMs, so a whole start() may take about twice that.
    if (!QTest::qWaitFor([&] { return x.ownsSelection("_NET_SYSTEM_TRAY_S0"); }, timeoutMs)) {
        return QStringLiteral("trayer did not take the system tray");
    }
    return {};
}

bool TrayHost::stop(int waitMs) {
    if (process_.state() == QProcess::NotRunning) return true;
    process_.terminate();
    if (process_.waitForFinished(waitMs)) return true;
    process_.kill();
    // Collects the killed child, so that process_ is not destroyed while it still runs.
    process_.waitForFinished(waitMs);
    return false;
}

}  // namespace orvel::test

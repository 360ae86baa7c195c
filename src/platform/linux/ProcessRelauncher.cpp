#include "ProcessRelauncher.h"

#include <QFileInfo>
#include <QProcess>

#include "support/Log.h"

namespace orvel {

std::optional<QString> ProcessRelauncher::relaunch() {
    // The new instance must find the lock free, or it would hand itself over to us and exit.
    if (options_.releaseLock) options_.releaseLock();
    qint64 pid = 0;
    if (QProcess::startDetached(options_.program, options_.arguments, QString(), &pid)) {
        logEvent("relaunch started pid=%lld", static_cast<long long>(pid));
        if (options_.quit) options_.quit();
        return std::nullopt;
    }
    const bool retaken = !options_.retakeLock || options_.retakeLock();
    logEvent("relaunch failed lock_retaken=%d", int(retaken));
    return QStringLiteral("没能重新启动 %1，Orvel 继续运行。请退出后手动打开它。")
        .arg(QFileInfo(options_.program).fileName());
}

}  // namespace orvel

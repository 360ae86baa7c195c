#include "AppDelegate.h"

#include <QRegularExpression>
#include <QUrl>

#include "DashboardWindow.h"
#include "inject/FrontAppTracker.h"
#include "platform/Scheduler.h"
#include "platform/SettingsBackend.h"
#include "store/SettingsStore.h"
#include "support/Log.h"

namespace orvel {

namespace {

const QString kOpen = QStringLiteral("open");
const QString kActivate = QStringLiteral("activate");
const QChar kSeparator = QLatin1Char('\t');

}  // namespace

AppDelegate::AppDelegate(Ports ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)), watch_(ports_.scheduler, ports_.tracker, this) {}

void AppDelegate::launch() {
    ports_.settings.remove(SettingsKey::legacyAccountMirror);
    // The taskbar entry was set by the model as it started.
    std::function<void()> arm = ports_.armHotkey;
    ports_.scheduler.after(Duration(600), [arm] {
        if (arm) arm();
    });
    ports_.scheduler.after(Duration(1000), [] { DashboardWindow::scheduleCollapse(); });
    watch_.start();
}

bool AppDelegate::asksForInboxDrain(const QString& url) {
    // Scheme and host are compared as given: QUrl would lower-case both.
    const QString scheme = QStringLiteral("orvel:");
    if (!url.startsWith(scheme) || !QUrl(url, QUrl::StrictMode).isValid()) return false;
    if (!url.mid(scheme.size()).startsWith(QLatin1String("//"))) return true;  // no host
    QString authority = url.mid(scheme.size() + 2);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) authority.truncate(end);
    const QString host = authority.section(QLatin1Char('@'), -1).section(QLatin1Char(':'), 0, 0);
    return host.isEmpty() || host == QLatin1String("inbox");
}

void AppDelegate::open(const QStringList& urls) {
    bool drain = false;
    for (const QString& url : urls) {
        if (asksForInboxDrain(url)) {
            drain = true;
            break;
        }
    }
    logEvent("open urls=%d drain=%d", int(urls.size()), drain ? 1 : 0);
    if (drain && ports_.drainInbox) ports_.drainInbox();
}

void AppDelegate::reopen() {
    if (ports_.tracker.isDictating) return;
    DashboardWindow::restore();
    // Opening the application again means the user wants its window, in front.
    for (DashboardWindow* w : DashboardWindow::windows()) {
        if (w->isVisible()) {
            w->activateWindow();
            break;
        }
    }
}

QString AppDelegate::requestFor(const QStringList& arguments) {
    if (arguments.isEmpty()) return kActivate;
    QStringList parts{kOpen};
    for (const QString& a : arguments) {
        // Each URL on one line without tabs: what cannot be sent so is not a URL of ours.
        if (!a.contains(kSeparator) && !a.contains(QLatin1Char('\n'))) parts << a;
    }
    return parts.join(kSeparator);
}

void AppDelegate::handleRequest(const QString& request) {
    if (request == kActivate) {
        reopen();
        return;
    }
    QStringList parts = request.split(kSeparator);
    if (parts.isEmpty() || parts.takeFirst() != kOpen) return;
    open(parts);
}

}  // namespace orvel

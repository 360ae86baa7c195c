/*
 * Reads which grants the application holds, publishes them, and guides the user towards those that
 * are absent. Asking for accessibility or opening its settings page starts a poll that rereads the
 * grants until they are complete or its reads run out. The same step sets pendingRelaunch_,
 * without which scheduleRelaunchIfNeeded() does nothing. refresh() is the common path: it updates
 * grants_ and withdraws a pending relaunch once both accessibility grants are there.
 */
#include "app/setup/PermissionSetup.h"

#include "platform/Permissions.h"
#include "platform/Relauncher.h"
#include "platform/SystemSettings.h"
#include "support/Log.h"

namespace orvel {

namespace {

const QString kNoMicrophone =
    QStringLiteral("没有找到麦克风：接上一个麦克风，或在系统设置 → 声音 → 输入里打开它");

}  // namespace

PermissionSetup::PermissionSetup(Ports ports, Callbacks callbacks, QObject* parent)
    : QObject(parent),
      ports_(ports),
      callbacks_(std::move(callbacks)),
      relaunchCheck_(ports.scheduler, kRelaunchQuiet, [this] { relaunchCheck(); }) {}

PermissionSetup::~PermissionSetup() {
    // Ends the sleep of a poll() still waiting, since each one sleeps on this token.
    lifetime_.cancel();
}

void PermissionSetup::refresh(bool microphone) {
    Permissions& permissions = ports_.permissions;
    // The microphone grant means only that an input device is present. When it is not asked for,
    // the earlier value stays and is published again.
    if (microphone) grants_.mic = !ports_.audioDevices.inputs().isEmpty();
    grants_.accessibility = permissions.accessibilityTrusted();
    grants_.postEvents = permissions.canPostEvents();
    callbacks_.publish(grants_);
    if (grants_.bothAccessibility()) {
        pendingRelaunch_ = false;
        relaunchCheck_.cancel();
    }
    // Runs on each refresh that finds either right, so armHotkey must bear being called
    // repeatedly, for instance by successive polls.
    if (grants_.accessibility || permissions.canListenEvents()) callbacks_.armHotkey();
}

QString PermissionSetup::requestAccessibility() {
    refresh(false);
    if (grants_.bothAccessibility()) return {};
    // Remembered to tell a switch turned on just now from one already on. In the latter case there
    // is no message, and only the watching for the remaining grant begins.
    const bool wasOn = grants_.accessibility;
    // The desktop's switch: on from now, for this session and, where the desktop keeps it,
    // for the next ones.
    const bool on = ports_.permissions.requestAccessibility();
    QString message;
    if (on && !wasOn) {
        message = QStringLiteral(
            "辅助功能已打开。之前打开的应用要重新启动，Orvel 才能读到它们的输入框。");
        callbacks_.setStatus(message);
        // The switch has just changed, so the grants are read again; if they are now complete, no
        // poll or relaunch is needed.
        refresh(false);
        if (grants_.bothAccessibility()) return message;
    } else if (!on) {
        message = QStringLiteral("辅助功能没能打开：这个会话的辅助功能总线没有接受开关。");
        callbacks_.setStatus(message);
    }
    startWatching();
    return message;
}

QString PermissionSetup::openAccessibilitySettings() {
    refresh(false);
    if (grants_.bothAccessibility()) return {};
    QString message;
    if (!ports_.systemSettings.open(SystemSettings::Page::accessibility)) {
        message = QStringLiteral(
            "这个桌面没有辅助功能设置页：点「直接打开辅助功能」，Orvel 会直接打开它。");
        callbacks_.setStatus(message);
    }
    startWatching();
    return message;
}

void PermissionSetup::startWatching() {
    // Allows a later relaunch; refresh() takes this back once the grants are complete.
    pendingRelaunch_ = true;
    QCoro::Task<void> watching = poll(QPointer<PermissionSetup>(this), lifetime_);
    Q_UNUSED(watching);
}

QCoro::Task<void> PermissionSetup::poll(QPointer<PermissionSetup> self, CancelToken lifetime) {
    Scheduler& scheduler = self->ports_.scheduler;
    // The pause comes before the read because the callers have just refreshed. Counting from 1
    // gives exactly kPollReads reads: a limit of 3 would read after one, two and three intervals.
    for (int reads = 1;; ++reads) {
        auto pause = scheduler.sleep(kPollInterval, lifetime);
        // self is tested after the await, so an object destroyed during the pause is not touched.
        if (!co_await std::move(pause) || !self) co_return;
        self->refresh(false);
        if (self->grants_.bothAccessibility() || reads == kPollReads) co_return;
    }
}

void PermissionSetup::promptPermissions() {
    if (!ports_.audioDevices.inputs().isEmpty()) {
        const QString status = callbacks_.status();
        // Only the recording hints, or any status shown beside an error, are replaced; other
        // messages stay.
        if (status.startsWith(QStringLiteral("点一下")) ||
            status.startsWith(QStringLiteral("按住")) || callbacks_.lastError()) {
            callbacks_.setStatus(QStringLiteral("麦克风已授权"));
            callbacks_.setLastError(std::nullopt);
        }
        refresh();
        return;
    }
    callbacks_.setLastError(kNoMicrophone);
    ports_.systemSettings.open(SystemSettings::Page::sound);
    refresh();
}

void PermissionSetup::openSoundSettings() {
    if (ports_.systemSettings.open(SystemSettings::Page::sound)) return;
    callbacks_.setStatus(
        QStringLiteral("这个桌面没有声音设置页：在桌面的音量控制里选择输入设备。"));
}

void PermissionSetup::scheduleRelaunchIfNeeded(const QString& reason) {
    if (!pendingRelaunch_ || grants_.bothAccessibility()) return;
    // A later call replaces the reason, so the log names the latest one.
    relaunchReason_ = reason;
    relaunchCheck_.arm();
}

void PermissionSetup::relaunchCheck() {
    // The grants may have arrived since the check was armed, so they are read again before the
    // application is restarted.
    refresh(false);
    if (!pendingRelaunch_ || grants_.bothAccessibility()) return;
    logEvent("accessibility relaunch reason=%s", qPrintable(relaunchReason_));
    relaunch();
}

void PermissionSetup::relaunch() {
    // Cleared before the attempt, so a failed relaunch is not tried again until startWatching()
    // sets it anew.
    pendingRelaunch_ = false;
    relaunchCheck_.cancel();
    if (const std::optional<QString> failure = ports_.relauncher.relaunch()) {
        callbacks_.setLastError(*failure);
    }
}

QList<AudioInput> PermissionSetup::microphones() const {
    return ports_.audioDevices.inputs();
}

QString PermissionSetup::sessionNote() const {
    if (!ports_.permissions.waylandSession()) return {};
    return QStringLiteral(
        "这是 Wayland 会话：全局快捷键和打字只对 X11（XWayland）应用有效，原生 Wayland "
        "应用收不到；请在登录时选择 X11 会话。");
}

}  // namespace orvel

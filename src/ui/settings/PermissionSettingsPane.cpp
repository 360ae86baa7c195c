/*
 * Shows which permissions the application holds and offers a way to get each, with hints that
 * appear only while something is lacking. A click calls the model, and what it reports about
 * accessibility is put under the rows; the granted marks themselves change only in render, driven
 * by the model's three signals. While the pane is visible a recheck object exists, created in
 * showEvent and deleted in hideEvent. The message from a click is separate from render, so a
 * change of state does not erase it.
 */
#include "PermissionSettingsPane.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/settings/SettingsPermissionRow.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

using SettingsStyle::Tone;

namespace {

// Hints wrap because their texts are whole sentences and would otherwise force the pane wide.
QLabel* hint(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label =
        SettingsStyle::label(name, text, OrvelTypography::supporting(), Tone::secondary, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Has to work without an object, because the constructor calls it while the base class is still
// being initialised.
QString PermissionSettingsPane::caption() {
    return QStringLiteral(
        "辅助功能在这个桌面上是一个总开关，不分应用：在桌面设置的辅助功能里"
        "打开它。开之前就打开的应用要重新启动，Orvel "
        "才能读到它们的输入框。开完辅助功能会自动重启以生效。");
}

PermissionSettingsPane::PermissionSettingsPane(AppModel& model, QWidget* parent)
    : SettingsPage(QStringLiteral("权限"), caption(), parent), model_(model) {
    setObjectName(QStringLiteral("permissionsPane"));

    accessibility_ = new SettingsPermissionRow(QStringLiteral("辅助功能"),
                                               QStringLiteral("监听 Alt，并把文字插入当前输入框。"),
                                               QStringLiteral("打开系统设置"), column());
    accessibility_->setObjectName(QStringLiteral("accessibilityRow"));
    // The model's answer is text to show, or empty when there is nothing to say.
    connect(accessibility_, &QAbstractButton::clicked, this,
            [this] { showAccessibilityMessage(model_.openAccessibilitySettings()); });
    addRow(accessibility_);

    // The session's switch itself, for desktops whose settings have no accessibility page
    // (and for any other): the same one the first run turns on.
    accessibilitySwitch_ = new SettingsPermissionRow(
        QStringLiteral("直接打开辅助功能"),
        QStringLiteral("不经桌面设置，由 Orvel 打开这个会话的辅助功能总开关。"),
        QStringLiteral("打开"), column());
    accessibilitySwitch_->setObjectName(QStringLiteral("accessibilitySwitchRow"));
    connect(accessibilitySwitch_, &QAbstractButton::clicked, this,
            [this] { showAccessibilityMessage(model_.requestAccessibility()); });
    addRow(accessibilitySwitch_);

    accessibilityMessage_ =
        SettingsStyle::label(QStringLiteral("accessibilityMessage"), QString(),
                             OrvelTypography::supportingSemibold(), Tone::primary, column());
    accessibilityMessage_->setWordWrap(true);
    // The text comes from the model, so it is shown literally and never read as markup.
    accessibilityMessage_->setTextFormat(Qt::PlainText);
    accessibilityMessage_->hide();
    addRow(accessibilityMessage_);

    microphone_ = new SettingsPermissionRow(
        QStringLiteral("麦克风"), QStringLiteral("听写时收音。默认 Grok 音频经 Orvel 发到 xAI。"),
        QStringLiteral("允许"), column());
    microphone_->setObjectName(QStringLiteral("microphoneRow"));
    connect(microphone_, &QAbstractButton::clicked, this, [this] { model_.promptPermissions(); });
    addRow(microphone_);

    // The switch is on in the desktop's settings but this process still reads it off: it sees
    // the new state only after a restart, and so do applications started before.
    accessibilityHint_ = new QWidget(column());
    accessibilityHint_->setObjectName(QStringLiteral("accessibilityHint"));
    auto* stack = new QVBoxLayout(accessibilityHint_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(hint(QStringLiteral("accessibilityHintText"),
                          QStringLiteral("设置里开着这里没打勾，是 Orvel 还没读到新开关：重新启动 "
                                         "Orvel 就能看到。之前打开的应用也要重新启动，Orvel "
                                         "才能读到它们的输入框。勾完会自动重启。"),
                          accessibilityHint_));
    QAbstractButton* relaunch = SettingsStyle::relaunchButton(accessibilityHint_);
    connect(relaunch, &QAbstractButton::clicked, this,
            [this] { model_.relaunchToRefreshPermissions(); });
    stack->addWidget(relaunch, 0, Qt::AlignLeft);
    addRow(accessibilityHint_);

    microphoneHint_ =
        hint(QStringLiteral("microphoneHint"),
             QStringLiteral("麦克风接好了也检测不到时：在声音设置里把输入设备关掉再打开，"
                            "然后退出 Orvel 再开。"),
             column());
    addRow(microphoneHint_);

    // A Wayland session is told plainly what will not work there.
    session_ = hint(QStringLiteral("sessionNote"), model_.sessionNote(), column());
    addRow(session_);

    connect(&model_, &AppModel::accessibilityTrustedChanged, this, &PermissionSettingsPane::render);
    connect(&model_, &AppModel::postEventTrustedChanged, this, &PermissionSettingsPane::render);
    connect(&model_, &AppModel::micAuthorizedChanged, this, &PermissionSettingsPane::render);
    // Sets the first state of the marks and hints, and needs all the rows above to exist.
    render();
}

void PermissionSettingsPane::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    // A second show event without a hide in between must not create another recheck.
    if (recheck_) return;
    // Asks once right away, so that changes made while the pane was hidden are picked up as it
    // appears.
    model_.refreshPermissions();
    recheck_ = model_.newPermissionRecheck(this);
}

void PermissionSettingsPane::hideEvent(QHideEvent* event) {
    SettingsPage::hideEvent(event);
    // Ties the recheck to the pane's visibility. The test in showEvent must read recheck_ as empty
    // after this, or no new one is made on the next show.
    delete recheck_;
}

void PermissionSettingsPane::showAccessibilityMessage(const QString& message) {
    // A click that changed nothing leaves the last word in place.
    if (message.isEmpty()) return;
    accessibilityMessage_->setText(message);
    accessibilityMessage_->show();
}

void PermissionSettingsPane::render() {
    // Both flags are needed: if accessibility is trusted but posting events is not, the two
    // accessibility rows stay ungranted and the restart hint is shown.
    const bool accessibility = model_.accessibilityTrusted() && model_.postEventTrusted();
    const bool mic = model_.micAuthorized();
    accessibility_->setGranted(accessibility);
    accessibilitySwitch_->setGranted(accessibility);
    microphone_->setGranted(mic);
    accessibilityHint_->setVisible(!accessibility);
    // Waits until accessibility is settled, so at most one of the two hints is visible. With
    // accessibility granted and the microphone not, this one shows; with both lacking, only the
    // other does.
    microphoneHint_->setVisible(accessibility && !mic);
    // An empty session note would still take up a row, so the label is hidden then.
    session_->setVisible(!session_->text().isEmpty());
}

}  // namespace orvel

/*
 * Four settings are shown as rows over the model, and one refresh redraws them all. A choice or
 * toggle goes to a model setter, and the model's change signals lead back to refresh, so a change
 * made elsewhere shows up here too. Launching at login takes a further step, since the outcome has
 * to be read back from the model after it is applied. The static helpers turn stored values into
 * the short text at a row's end, and menu text into a number of days.
 */
#include "GeneralSettingsPane.h"

#include <QLabel>

#include "app/AppModel.h"
#include "ui/settings/SettingsMenuRow.h"
#include "ui/settings/SettingsStyle.h"
#include "ui/settings/SettingsToggleRow.h"

namespace orvel {

GeneralSettingsPane::GeneralSettingsPane(AppModel& model, QWidget* parent)
    : SettingsPage(QStringLiteral("常规"), QStringLiteral("外观、开机启动、任务栏。"), parent),
      model_(model) {
    setObjectName(QStringLiteral("generalPane"));

    appearance_ = new SettingsMenuRow(QStringLiteral("外观"),
                                      QStringLiteral("选择明亮模式或黑暗模式。"), column());
    appearance_->setObjectName(QStringLiteral("appearanceRow"));
    // These ids are what the model stores, and appearanceLabel compares against the same strings.
    // A new mode needs an entry in both places, or its trailing label reads "系统".
    appearance_->setOptions({{QStringLiteral("system"), QStringLiteral("系统")},
                             {QStringLiteral("light"), QStringLiteral("浅色")},
                             {QStringLiteral("dark"), QStringLiteral("深色")}});
    connect(appearance_, &SettingsMenuRow::chosen, this,
            [this](const QString& value) { model_.setAppearanceMode(value); });
    addRow(appearance_);

    launchAtLogin_ =
        new SettingsToggleRow(QStringLiteral("登录时启动应用"),
                              QStringLiteral("当您的计算机启动时自动打开Orvel。"), column());
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLoginRow"));
    // The result is judged only after both calls, by comparing the model with what was asked:
    // asking for on and still reading off means refused. A later click that succeeds clears the
    // text and hides it again. The label is assigned further down, which works because a toggle
    // comes from a click, after construction.
    connect(launchAtLogin_, &SettingsToggleRow::toggleRequested, this, [this](bool on) {
        model_.setLaunchAtLogin(on);
        model_.applyLaunchAtLogin();
        // A registration the desktop refused leaves the switch as it was; the reason stands
        // under it, where the user just clicked.
        const bool refused = model_.launchAtLogin() != on;
        launchAtLoginError_->setText(refused ? model_.lastError().value_or(QString()) : QString());
        launchAtLoginError_->setVisible(refused);
    });
    addRow(launchAtLogin_);
    launchAtLoginError_ = SettingsStyle::alert(QStringLiteral("launchAtLoginError"), column());
    launchAtLoginError_->hide();
    addRow(launchAtLoginError_);

    showInDock_ =
        new SettingsToggleRow(QStringLiteral("在任务栏中显示应用"),
                              QStringLiteral("在您的任务栏中显示") + QStringLiteral("Orvel") +
                                  QStringLiteral("以便快速访问。"),
                              column());
    showInDock_->setObjectName(QStringLiteral("showInDockRow"));
    connect(showInDock_, &SettingsToggleRow::toggleRequested, this,
            [this](bool on) { model_.setShowInDock(on); });
    addRow(showInDock_);

    autoClear_ = new SettingsMenuRow(
        QStringLiteral("自动清理历史和录音"),
        QStringLiteral("缺省永久保留在本机。开了才会按期限删除口述历史和录音文件。"), column());
    autoClear_->setObjectName(QStringLiteral("autoClearRow"));
    // Options carry text ids, so the day counts are written as decimal strings that autoClearDays
    // parses back; "0" means never clear.
    autoClear_->setOptions({{QStringLiteral("0"), QStringLiteral("永不（缺省）")},
                            {QStringLiteral("30"), QStringLiteral("保留 30 天")},
                            {QStringLiteral("90"), QStringLiteral("保留 90 天")},
                            {QStringLiteral("365"), QStringLiteral("保留 1 年")}});
    connect(autoClear_, &SettingsMenuRow::chosen, this,
            [this](const QString& value) { model_.setAutoClearDays(autoClearDays(value)); });
    addRow(autoClear_);

    connect(&model_, &AppModel::appearanceModeChanged, this, &GeneralSettingsPane::refresh);
    connect(&model_, &AppModel::launchAtLoginChanged, this, &GeneralSettingsPane::refresh);
    connect(&model_, &AppModel::showInDockChanged, this, &GeneralSettingsPane::refresh);
    connect(&model_, &AppModel::autoClearDaysChanged, this, &GeneralSettingsPane::refresh);
    refresh();
}

QString GeneralSettingsPane::appearanceLabel(const QString& mode) {
    if (mode == QLatin1String("light")) return QStringLiteral("浅色");
    if (mode == QLatin1String("dark")) return QStringLiteral("深色");
    // An unknown or empty mode is shown as following the system.
    return QStringLiteral("系统");
}

// Gives 0 and 365 their own wording and prints other counts as they are: 30 becomes "30 天", and a
// stored 45 would read "45 天" though no menu option has that id.
QString GeneralSettingsPane::autoClearLabel(int days) {
    if (days == 0) return QStringLiteral("永不");
    if (days == 365) return QStringLiteral("1 年");
    return QString::number(days) + QStringLiteral(" 天");
}

int GeneralSettingsPane::autoClearDays(const QString& text) {
    bool ok = false;
    const int days = text.toInt(&ok, 10);
    // Text that is no integer, the empty string included, gives 0, so an unreadable choice means
    // keeping everything rather than deleting by some stray limit.
    return ok ? days : 0;
}

// Leaves launchAtLoginError_ untouched, so a redraw caused by another setting does not wipe the
// reason for a refusal.
void GeneralSettingsPane::refresh() {
    appearance_->setSelection(model_.appearanceMode());
    appearance_->setTrailingLabel(appearanceLabel(model_.appearanceMode()));
    launchAtLogin_->setOn(model_.launchAtLogin());
    showInDock_->setOn(model_.showInDock());
    // The number must be formatted just like the option ids, since the selection is given as text:
    // 90 becomes "90".
    autoClear_->setSelection(QString::number(model_.autoClearDays()));
    autoClear_->setTrailingLabel(autoClearLabel(model_.autoClearDays()));
}

}  // namespace orvel

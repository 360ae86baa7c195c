/*
 * Turns a click on the row into a request and waits for setOn() to move the switch. From off, a
 * click emits toggleRequested(true) and the switch stays off until the owner answers; setOn()
 * itself emits no request.
 */
#include "SettingsToggleRow.h"

#include <QCheckBox>

#include "ui/settings/SettingsRow.h"

namespace orvel {

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& detail, QWidget* parent)
    : SettingsRowButton(title, detail, parent) {
    setObjectName(QStringLiteral("settingsToggleRow"));
    toggle_ = new QCheckBox(row());
    toggle_->setObjectName(QStringLiteral("rowSwitch"));
    // Keeps the keyboard from flipping the switch past the row.
    toggle_->setFocusPolicy(Qt::NoFocus);
    // The switch never changes the setting by itself; the row's click does.
    toggle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row()->setTrailing(toggle_);
    connect(this, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!isOn()); });
}

void SettingsToggleRow::setOn(bool on) {
    toggle_->setChecked(on);
}

bool SettingsToggleRow::isOn() const {
    return toggle_->isChecked();
}

}  // namespace orvel

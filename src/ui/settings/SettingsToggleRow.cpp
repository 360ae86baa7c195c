#include "SettingsToggleRow.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "ui/settings/SettingsRow.h"

namespace orvel {

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& detail, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("settingsToggleRow"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    row_ = new SettingsRow(title, detail, this);
    row_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(row_);
    toggle_ = new QCheckBox(row_);
    toggle_->setObjectName(QStringLiteral("rowSwitch"));
    toggle_->setFocusPolicy(Qt::NoFocus);
    // The switch never changes the setting by itself; the row's click does.
    toggle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->setTrailing(toggle_);
    connect(this, &QAbstractButton::clicked, this, [this] { emit toggleRequested(!isOn()); });
}

void SettingsToggleRow::setOn(bool on) {
    toggle_->setChecked(on);
}

bool SettingsToggleRow::isOn() const {
    return toggle_->isChecked();
}

void SettingsToggleRow::paintEvent(QPaintEvent*) {
    // No bezel: the row's own parts draw everything.
}

}  // namespace orvel

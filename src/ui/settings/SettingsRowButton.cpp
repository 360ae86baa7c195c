/*
 * Wraps a SettingsRow in a button of the same size, which handles the clicks and paints nothing
 * itself.
 */
#include "SettingsRowButton.h"

#include <QHBoxLayout>

#include "ui/settings/SettingsRow.h"

namespace orvel {

SettingsRowButton::SettingsRowButton(const QString& title, const QString& detail, QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    row_ = new SettingsRow(title, detail, this);
    // Covers the row's children too, so presses on them reach the button.
    row_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(row_);
}

void SettingsRowButton::paintEvent(QPaintEvent*) {
    // No bezel: the row's own parts draw everything.
}

}  // namespace orvel

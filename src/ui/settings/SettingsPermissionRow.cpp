/*
 * Builds a permission row's trailing end out of two labels, a check mark and a capsule, and shows
 * exactly one of them at a time. The constructor makes both and hands their holder to the inner
 * row; setGranted() then picks between them, and clicks are left to the base class.
 */
#include "SettingsPermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SettingsRow.h"

namespace orvel {

SettingsPermissionRow::SettingsPermissionRow(const QString& title, const QString& detail,
                                             const QString& actionTitle, QWidget* parent)
    : SettingsRowButton(title, detail, parent) {
    setObjectName(QStringLiteral("settingsPermissionRow"));
    auto* trailing = new QWidget(row());
    auto* across = new QHBoxLayout(trailing);
    across->setContentsMargins(0, 0, 0, 0);
    mark_ = new QLabel(trailing);
    mark_->setObjectName(QStringLiteral("grantedMark"));
    const OrvelPalette& scheme = OrvelPalette::of(parent);
    mark_->setPixmap(SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"),
                                      scheme.color(PaletteRole::ink), 22)
                         .pixmap(22, 22));
    // A label, not a button: it has no click of its own, so pressing the capsule counts as
    // pressing the row.
    action_ = new QLabel(actionTitle, trailing);
    action_->setObjectName(QStringLiteral("permissionAction"));
    action_->setTextFormat(Qt::PlainText);
    action_->setFont(OrvelTypography::supportingSemibold());
    // A dark capsule with light text, 14 by 8 pixels around it.
    action_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2;"
                       " padding: 8px 14px; border-radius: 15px; }")
            .arg(scheme.css(PaletteRole::onInverse), scheme.css(PaletteRole::inverse)));
    across->addWidget(mark_);
    across->addWidget(action_);
    row()->setTrailing(trailing);
    // Without this first call both labels would stand side by side until the owner reports a
    // state.
    setGranted(false);
}

void SettingsPermissionRow::setGranted(bool granted) {
    granted_ = granted;
    mark_->setVisible(granted);
    action_->setVisible(!granted);
}

}  // namespace orvel

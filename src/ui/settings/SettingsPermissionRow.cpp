#include "SettingsPermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>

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
    mark_->setPixmap(SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"),
                                      palette().color(QPalette::WindowText), 22)
                         .pixmap(22, 22));
    action_ = new QLabel(actionTitle, trailing);
    action_->setObjectName(QStringLiteral("permissionAction"));
    action_->setTextFormat(Qt::PlainText);
    action_->setFont(OrvelTypography::supportingSemibold());
    // A black capsule with white text, 14 by 8 pixels around it.
    action_->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: black;"
                       " padding: 8px 14px; border-radius: 15px; }"));
    across->addWidget(mark_);
    across->addWidget(action_);
    row()->setTrailing(trailing);
    setGranted(false);
}

void SettingsPermissionRow::setGranted(bool granted) {
    granted_ = granted;
    mark_->setVisible(granted);
    action_->setVisible(!granted);
}

}  // namespace orvel

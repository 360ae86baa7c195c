/*
 * Adds a short label and a chevron to the end of a settings row and opens a menu of options on a
 * click. Options and selection are only stored until buildMenu() turns them into actions, and a
 * triggered action sends its value out through chosen(). The selection and the visible label are
 * independent: neither setter updates the other, so the owner has to set both.
 */
#include "SettingsMenuRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include "support/Graphemes.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

using SettingsStyle::Tone;

SettingsMenuRow::SettingsMenuRow(const QString& title, const QString& detail, QWidget* parent)
    : SettingsRowButton(title, detail, parent) {
    setObjectName(QStringLiteral("settingsMenuRow"));
    auto* trailing = new QWidget(row());
    auto* across = new QHBoxLayout(trailing);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(6);
    trailingLabel_ = SettingsStyle::label(QStringLiteral("menuLabel"), QString(),
                                          OrvelTypography::supporting(), Tone::secondary, trailing);
    chevron_ = new QLabel(trailing);
    chevron_->setObjectName(QStringLiteral("menuChevron"));
    across->addWidget(trailingLabel_);
    across->addWidget(chevron_);
    row()->setTrailing(trailing);
    // Gives the chevron its first pixmap, so both labels must exist by now.
    retone();

    connect(this, &QAbstractButton::clicked, this, &SettingsMenuRow::openMenu);
}

// Counts graphemes, so a character made of several code units is not cut in half. A label of 18
// stays whole; one of 19 becomes 16 and the ellipsis, 17 in all.
QString SettingsMenuRow::shorten(const QString& label) {
    if (Graphemes::count(label) <= 18) return label;
    return Graphemes::prefix(label, 16) + QStringLiteral("…");
}

// Takes effect the next time a menu is built; a menu already open keeps its items.
void SettingsMenuRow::setOptions(QList<Option> options) {
    options_ = std::move(options);
}

// A value that matches no option leaves every item without a check mark.
void SettingsMenuRow::setSelection(const QString& value) {
    selection_ = value;
}

void SettingsMenuRow::setTrailingLabel(const QString& label) {
    trailingLabel_->setText(shorten(label));
}

QString SettingsMenuRow::shownLabel() const {
    return trailingLabel_->text();
}

QMenu* SettingsMenuRow::buildMenu() {
    emit aboutToBuildMenu();
    // The old menu may still be on the call stack, for instance when a handler of chosen() leads
    // back here, so it is deleted later and not at once.
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("settingsMenu"));
    // In the menu's own ink: a menu is a window of its own and takes the application's
    // palette, not the row's (the settings keep a light one on a dark desktop).
    const QIcon check =
        SymbolIcon::icon(QStringLiteral("checkmark"), menu_->palette().color(QPalette::Text), 14);
    for (const Option& option : options_) {
        QAction* action = menu_->addAction(option.label);
        action->setData(option.value);
        if (option.value == selection_) action->setIcon(check);
        // The value is copied: the options may be replaced while the menu is open.
        const QString value = option.value;
        connect(action, &QAction::triggered, this, [this, value] { emit chosen(value); });
    }
    return menu_;
}

// popup() returns immediately, so the choice arrives through chosen() and not as a result here.
void SettingsMenuRow::openMenu() {
    // Under the current choice's label, where the eye already is.
    buildMenu()->popup(trailingLabel_->mapToGlobal(QPoint(0, trailingLabel_->height())));
}

// The chevron is a pixmap with its colour drawn in, so it has to be made again when the palette
// changes.
void SettingsMenuRow::changeEvent(QEvent* event) {
    SettingsRowButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) retone();
}

void SettingsMenuRow::retone() {
    SettingsStyle::retone(trailingLabel_, Tone::secondary);
    const QFont metadata = OrvelTypography::metadata();
    // pixelSize() is -1 for a font sized in points, and then 12 is used. A font of 11 pixels gives
    // a chevron of 11 by 11.
    const int size = metadata.pixelSize() > 0 ? metadata.pixelSize() : 12;
    chevron_->setPixmap(SymbolIcon::icon(QStringLiteral("chevron.up.chevron.down"),
                                         SettingsStyle::ink(this, Tone::tertiary), size)
                            .pixmap(size, size));
}

}  // namespace orvel

#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>

#include "ui/settings/SettingsMenuRow.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsToggleRow.h"

namespace orvel::test {

// A point on the row's title: where a person clicks a settings row.
inline QPoint onTitle(QWidget* row) {
    auto* inner = row->findChild<SettingsRow*>();
    auto* title = inner ? inner->findChild<QWidget*>(QStringLiteral("rowTitle")) : nullptr;
    if (!title) return row->rect().center();
    return title->mapTo(row, title->rect().center());
}

// A click where a person would click: delivered to the widget the window finds under the
// point (parts that take no clicks are passed over), as the desktop does.
inline void clickAt(QWidget* top, QPoint pos) {
    QWidget* hit = top->childAt(pos);
    QWidget* target = hit ? hit : top;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, pos));
}

// Opens the row's menu with a click and picks the item for the value; false when the menu has
// no such item.
inline bool chooseFromMenu(SettingsMenuRow* row, const QString& value) {
    clickAt(row, onTitle(row));
    QMenu* menu = row->menu();
    if (!menu) return false;
    for (QAction* action : menu->actions()) {
        if (action->data().toString() != value) continue;
        action->trigger();
        menu->close();
        return true;
    }
    menu->close();
    return false;
}

// The values whose menu items carry the check mark.
inline QStringList checkedItems(SettingsMenuRow* row) {
    QStringList values;
    for (QAction* action : row->buildMenu()->actions()) {
        if (!action->icon().isNull()) values << action->data().toString();
    }
    row->menu()->close();
    return values;
}

// Works the control as a person does: a menu item, or a click on the row or the segment.
inline bool operate(QWidget* pane, const QString& control, const QString& choice) {
    if (auto* menu = pane->findChild<SettingsMenuRow*>(control)) {
        return chooseFromMenu(menu, choice);
    }
    if (auto* toggle = pane->findChild<SettingsToggleRow*>(control)) {
        clickAt(toggle, onTitle(toggle));
        return true;
    }
    if (auto* button = pane->findChild<QAbstractButton*>(control)) {
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    return false;
}

// What the control shows.
inline QString shown(QWidget* pane, const QString& control) {
    if (auto* menu = pane->findChild<SettingsMenuRow*>(control)) return menu->shownLabel();
    if (auto* toggle = pane->findChild<SettingsToggleRow*>(control)) {
        return toggle->isOn() ? QStringLiteral("on") : QStringLiteral("off");
    }
    if (auto* button = pane->findChild<QAbstractButton*>(control)) {
        return button->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    }
    return QStringLiteral("missing");
}

}  // namespace orvel::test

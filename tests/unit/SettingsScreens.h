#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QtTest>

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

}  // namespace orvel::test

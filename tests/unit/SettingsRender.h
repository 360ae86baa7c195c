#pragma once

#include <QTest>

#include "Screens.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/settings/SettingsHubView.h"

namespace orvel::test {

// The pane as the hub shows it, saved as "settings-<pane>-<light|dark>.png"; the settings stay
// on white under either appearance.
inline void renderPane(AppModel& model, SettingsPane pane, bool dark) {
    SettingsHubView hub(model, pane, SettingsHubView::builtInPanes());
    hub.resize(1000, 680);
    hub.show();
    const QImage image = saveScreen(
        &hub, QStringLiteral("settings-%1-%2.png")
                  .arg(rawValue(pane), dark ? QStringLiteral("dark") : QStringLiteral("light")));
    QVERIFY(!isBlank(image));
    QVERIFY(!OrvelColorScheme::isDark(hub.detail()->palette()));
}

}  // namespace orvel::test

#pragma once

#include <QIcon>
#include <QPixmap>

namespace orvel {

// The application's own icon, the one its desktop entry names: for the windows' title bars and
// task bar entries, the dashboard's sidebar and the tray.
namespace AppIcon {

QIcon icon();
// The icon `side` pixels square with rounded corners, as the screens show it beside a text.
QPixmap rounded(int side);
// Makes it the icon of every window of the application that sets none of its own.
void install();

}  // namespace AppIcon
}  // namespace orvel

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace orvel {

// Where a window kept from an earlier run comes back: on a screen that still shows its title
// bar, moved only as far as it takes to lie on that screen and no larger than the screen; off
// every screen now (a screen unplugged, the layout changed), it keeps its size and the window
// manager places it.
class WindowPlacement {
  public:
    struct Placement {
        std::optional<QPoint> position;  // the frame's top left corner
        QSize size;
    };

    // `saved`: the frame's position and the window's size as stored; `screens`: the screens'
    // available areas, the primary first; `minimum`: the window's smallest size.
    static Placement restore(const QRect& saved, const QList<QRect>& screens, QSize minimum);

    // How much of the title bar must lie on a screen for the user to reach it.
    static constexpr int titleBarHeight = 32;
    static constexpr int reachableWidth = 120;
};

}  // namespace orvel

/*
 * Picks the screen that shows the widest part of the saved title bar and fits the window onto it,
 * or gives back only a size when too little shows.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace orvel {

namespace {

// The minimum wins over the room: with a minimum width of 600 and a room of 500, the room is
// raised to 600 first, so the result is 600.
QSize bounded(QSize size, QSize minimum, QSize room) {
    return size.expandedTo(minimum).boundedTo(room.expandedTo(minimum));
}

}  // namespace

WindowPlacement::Placement WindowPlacement::restore(const QRect& saved, const QList<QRect>& screens,
                                                    QSize minimum) {
    const QRect titleBar(saved.topLeft(), QSize(saved.width(), titleBarHeight));
    const QRect* best = nullptr;
    int widest = 0;
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(titleBar);
        if (shown.isEmpty() || shown.width() <= widest) continue;
        widest = shown.width();
        best = &screen;
    }
    // A window 80 wide needs only its own 80 on a screen, since it can never show 120.
    if (!best || widest < std::min(reachableWidth, saved.width())) {
        const QSize room = screens.isEmpty() ? saved.size() : screens.first().size();
        return {std::nullopt, bounded(saved.size(), minimum, room)};
    }
    const QSize size = bounded(saved.size(), minimum, best->size());
    // Pulled in as far as needed to lie on the screen whole; where it cannot, its top left
    // stays on the screen.
    const int x = std::max(best->left(), std::min(saved.x(), best->right() + 1 - size.width()));
    // bottom() is the last row inside the rectangle, hence the + 1.
    const int y = std::max(best->top(), std::min(saved.y(), best->bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

}  // namespace orvel

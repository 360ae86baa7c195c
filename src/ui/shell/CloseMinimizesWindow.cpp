/*
 * Turns an ordinary close of a dashboard window into minimising or hiding the dashboard.
 */
#include "CloseMinimizesWindow.h"

#include <QEvent>

#include "DashboardWindow.h"

namespace orvel {

CloseMinimizesWindow& CloseMinimizesWindow::shared() {
    static CloseMinimizesWindow instance;
    return instance;
}

bool CloseMinimizesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close) return false;
    auto* window = qobject_cast<DashboardWindow*>(watched);
    if (!window || window->closingForGood()) return false;
    // Refuses the close; returning true also keeps the event from closeEvent(), which would mark
    // the window closed.
    event->ignore();
    DashboardWindow::miniaturize();
    return true;
}

}  // namespace orvel

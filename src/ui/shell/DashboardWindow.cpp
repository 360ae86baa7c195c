#include "DashboardWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "CloseMinimizesWindow.h"
#include "WindowPlacement.h"
#include "app/AppModel.h"
#include "support/Log.h"
#include "ui/kit/AppIcon.h"

namespace orvel {

namespace {

// A run of passes stops after this many closings, however many windows remain.
constexpr int kMaxCollapsePasses = 63;

bool minimised(const DashboardWindow* w) {
    return w->windowState().testFlag(Qt::WindowMinimized);
}

}  // namespace

DashboardWindow::DashboardWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model) {
    setObjectName(QStringLiteral("dashboardWindow"));
    setWindowTitle(QStringLiteral("Orvel"));
    // The dashboard is the application's main window: its icon is the application's, and so
    // is that of every dialog and picker opened from it.
    resize(980, 680);
    all_.append(this);
    keepSoon_.setSingleShot(true);
    keepSoon_.setInterval(500);
    connect(&keepSoon_, &QTimer::timeout, this, [this] {
        // By now the window manager has framed the window, and said how.
        samplePlacement();
        keepPlacement();
    });

    // The application menu: no command opens a second dashboard window.
    QMenu* app = menuBar()->addMenu(QStringLiteral("Orvel"));
    app->setObjectName(QStringLiteral("dashboardAppMenu"));
    QAction* panel = app->addAction(QStringLiteral("Orvel 快捷键"));
    panel->setObjectName(QStringLiteral("dashboardQuickPanel"));
    connect(panel, &QAction::triggered, this, &DashboardWindow::quickPanelRequested);
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("退出 Orvel"));
    quit->setObjectName(QStringLiteral("dashboardQuit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    wireCloseButton(this);
}

DashboardWindow::~DashboardWindow() {
    keepPlacement();
    all_.removeAll(QPointer<DashboardWindow>(this));
    all_.removeAll(QPointer<DashboardWindow>());
}

void DashboardWindow::setContent(QWidget* content) {
    setCentralWidget(content);
}

void DashboardWindow::restorePlacement() {
    const std::optional<QRect> saved = model_.settings().dashboardFrame();
    if (!saved) return;
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.append(primary->availableGeometry());
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) screens.append(screen->availableGeometry());
    }
    const WindowPlacement::Placement placement =
        WindowPlacement::restore(*saved, screens, minimumSizeHint());
    if (!placement.position) {
        resize(placement.size);
        return;
    }
    // The window system places the window itself, inside the frame the window manager draws
    // around it: the frame goes back where it was when the window goes where it was inside it.
    // Kept by an older version without its frame, the window leaves room for a title bar.
    const QMargins frame = model_.settings().dashboardFrameMargins().value_or(
        QMargins(0, WindowPlacement::titleBarHeight, 0, 0));
    setGeometry(QRect(*placement.position + QPoint(frame.left(), frame.top()), placement.size));
}

void DashboardWindow::notePlacement() {
    if (samplePlacement()) keepSoon_.start();
}

bool DashboardWindow::samplePlacement() {
    // Only a window the user sees has a place of its own; minimised, maximised or full-screen,
    // the place to come back to is the one it had before.
    if (!isVisible() || isMinimized() || isMaximized() || isFullScreen()) return false;
    const QRect client = geometry();
    const QRect frame = frameGeometry();
    place_ = Place{QRect(frame.topLeft(), client.size()),
                   QMargins(client.left() - frame.left(), client.top() - frame.top(),
                            frame.right() - client.right(), frame.bottom() - client.bottom())};
    return true;
}

void DashboardWindow::keepPlacement() {
    keepSoon_.stop();
    if (!place_ || !shown_) return;
    if (kept_ && kept_->frame == place_->frame && kept_->margins == place_->margins) return;
    kept_ = place_;
    model_.settings().setDashboardFrame(place_->frame, place_->margins);
}

QList<DashboardWindow*> DashboardWindow::windows() {
    QList<DashboardWindow*> out;
    for (const QPointer<DashboardWindow>& w : all_) {
        if (w && !w->closed_) out.append(w.data());
    }
    return out;
}

void DashboardWindow::restore() {
    const QList<DashboardWindow*> list = windows();
    DashboardWindow* picked = nullptr;
    for (DashboardWindow* w : list) {
        if (w->isVisible() && !minimised(w)) {
            picked = w;
            break;
        }
    }
    for (DashboardWindow* w : list) {
        if (!picked && w->isActiveWindow()) picked = w;
    }
    if (!picked && !list.isEmpty()) picked = list.first();
    if (picked) {
        if (minimised(picked)) {
            picked->setWindowState(picked->windowState() & ~Qt::WindowMinimized);
            picked->show();
        } else {
            picked->show();
            picked->raise();
        }
    }
    scheduleCollapse();
}

void DashboardWindow::miniaturize() {
    for (DashboardWindow* w : windows()) {
        if (w->model_.showInDock()) {
            w->showMinimized();
        } else {
            w->hide();
        }
    }
}

void DashboardWindow::scheduleCollapse() {
    if (collapseScheduled_) return;
    collapseScheduled_ = true;
    QTimer::singleShot(0, qApp, [] {
        collapseScheduled_ = false;
        closeOneExtra();
    });
}

void DashboardWindow::closeOneExtra() {
    const QList<DashboardWindow*> list = windows();
    const int n = int(list.size());
    if (n < 2) {
        collapsePasses_ = 0;
        return;
    }
    if (collapsePasses_ > kMaxCollapsePasses) {
        logEvent("collapse stopped at %d dashboard windows", n);
        return;
    }
    DashboardWindow* keep = nullptr;
    for (DashboardWindow* w : list) {
        if (w->isActiveWindow()) {
            keep = w;
            break;
        }
    }
    for (DashboardWindow* w : list) {
        if (!keep && w->isVisible() && !minimised(w)) keep = w;
    }
    if (!keep) keep = list.first();
    DashboardWindow* extra = list.first() == keep ? list.at(1) : list.first();
    ++collapsePasses_;
    logEvent("closing extra dashboard (%d open)", n);
    extra->closeForGood();
    const int m = int(windows().size());
    if (m < n) {
        scheduleCollapse();
    } else {
        logEvent("extra dashboard did not close (%d still open)", m);
    }
}

void DashboardWindow::wireCloseButton(QWidget* window) {
    auto* dashboard = qobject_cast<DashboardWindow*>(window);
    if (!dashboard) return;
    dashboard->setAttribute(Qt::WA_DeleteOnClose, false);
    // Installing the same filter again keeps one.
    dashboard->installEventFilter(&CloseMinimizesWindow::shared());
}

bool DashboardWindow::closeForGood() {
    closingForGood_ = true;
    const bool closed = close();
    closingForGood_ = false;
    if (closed) deleteLater();
    return closed;
}

void DashboardWindow::showEvent(QShowEvent* event) {
    // The icon is decoded when a window first shows, not by an Orvel idling in the tray.
    AppIcon::install();
    QMainWindow::showEvent(event);
    shown_ = true;
    notePlacement();
}

void DashboardWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    notePlacement();
}

void DashboardWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    notePlacement();
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    keepPlacement();
    // Shown again, a window whose position was never set by the program carries no position
    // for the window manager, which places it as a new window (openbox: the screen's corner).
    // Hidden for a dictation or by the user, it is to come back where it was: setting the
    // position it has makes it the window's own, and the next showing asks for it.
    if (!event->spontaneous() && !isMinimized() && windowHandle()) {
        windowHandle()->setPosition(windowHandle()->position());
    }
}

void DashboardWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) closed_ = true;
}

}  // namespace orvel

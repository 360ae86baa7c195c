#include "TrayPopupWindow.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/AppModel.h"
#include "platform/Workspace.h"

namespace orvel {

namespace {

// Room between the item and the popup.
constexpr int kGap = 4;
constexpr int kWidth = 320;
// X11 numbers the wheel's steps as buttons 4 to 7: scrolling elsewhere is no click.
constexpr int kFirstWheelButton = 4;
constexpr int kLastWheelButton = 7;

}  // namespace

TrayPopupWindow::TrayPopupWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    // Qt::Popup would grab the keyboard and the pointer; a tool window that refuses the focus
    // leaves the keyboard with the field the user dictates into. Past the window manager, as
    // the overlay is: the popup is placed at the item exactly and never activated.
    setObjectName(QStringLiteral("trayPopup"));
    setWindowTitle(QStringLiteral("Orvel 快捷键"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    // The popup is 320 wide; its height follows what it shows.
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TrayPopupWindow::setContent(QWidget* content) {
    make_ = nullptr;
    if (content_) content_->deleteLater();
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

void TrayPopupWindow::setContentWhenShown(std::function<QWidget*()> make) {
    setContent(nullptr);
    make_ = std::move(make);
}

QPoint TrayPopupWindow::placement(const QRect& item, const QSize& size, const QRect& screen) {
    const bool below = item.center().y() < screen.center().y();
    int x = item.right() + 1 - size.width();
    int y = below ? item.bottom() + 1 + kGap : item.top() - kGap - size.height();
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void TrayPopupWindow::closeWhenDismissed(AppModel& model, Workspace& workspace) {
    connect(&model, &AppModel::escapePressed, this, &QWidget::hide);
    connect(&model, &AppModel::buttonPressed, this, &TrayPopupWindow::buttonPressed);
    connect(&workspace, &Workspace::applicationActivated, this, &QWidget::hide);
    connect(&model, &AppModel::isListeningChanged, this, [this, &model] {
        if (model.isListening()) hide();
    });
}

bool TrayPopupWindow::holds(const QWidget* widget) const {
    // Its own menus (the key picker's) are windows of their own, below it by parent.
    for (; widget; widget = widget->parentWidget()) {
        if (widget == this) return true;
    }
    return false;
}

void TrayPopupWindow::buttonPressed(int button) {
    if (!isVisible() || (button >= kFirstWheelButton && button <= kLastWheelButton)) return;
    // The edge carries no position; the pointer has not moved far since. A press on the item
    // is its own toggle's.
    const QPoint at = QCursor::pos();
    if (frameGeometry().contains(at) || item_.contains(at) || holds(QApplication::widgetAt(at)) ||
        holds(QApplication::activePopupWidget())) {
        return;
    }
    hide();
}

void TrayPopupWindow::place() {
    layout()->activate();
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(item_.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(), size());
    move(placement(item_, size(), area));
}

bool TrayPopupWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The content grew or shrank while shown (a status came or went): the popup follows it,
    // still at its item.
    if (event->type() == QEvent::LayoutRequest && isVisible()) place();
    return handled;
}

void TrayPopupWindow::showAt(const QRect& item) {
    item_ = item;
    // Made before the size is taken, so the first showing is placed like every later one.
    if (make_) setContent(std::exchange(make_, nullptr)());
    place();
    show();
    raise();
    emit shown();
}

void TrayPopupWindow::toggleAt(const QRect& item) {
    if (isVisible()) {
        hide();
        return;
    }
    showAt(item);
}

}  // namespace orvel

/*
 * Sets up a frameless window that stays on top and refuses focus, and routes clicks that land on
 * the panel itself. Such a click is resolved by walking the child widgets from the top down, and
 * the button found is pressed through its own press(). The outline is recomputed on every change
 * of radius or size.
 */
#include "OverlayPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>

#include "CircleHitView.h"
#include "NeedKeyHitView.h"
#include "PillHitView.h"
#include "platform/Compositor.h"

namespace orvel {

OverlayPanel::OverlayPanel(QSize size, Input input, Compositor& compositor)
    : QWidget(nullptr), compositor_(compositor) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    // Clicks then go to whatever window lies below, so mousePressEvent gets none from the pointer.
    if (input == Input::none) flags |= Qt::WindowTransparentForInput;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    resize(size);
}

bool OverlayPanel::isClickable(const QWidget* view) {
    return qobject_cast<const PillHitView*>(view) || qobject_cast<const CircleHitView*>(view) ||
           qobject_cast<const NeedKeyHitView*>(view);
}

QWidget* OverlayPanel::clickableView(QWidget* in, QPoint at) {
    const QObjectList& kids = in->children();
    // Qt keeps children in stacking order with the topmost last, so the walk runs backwards.
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        // isHidden() looks at the widget's own flag and not at its parents, so a button that was
        // shown is found even while the panel is off screen.
        if (!w || w->isWindow() || w->isHidden()) continue;
        const QPoint local = w->mapFromParent(at);
        if (!w->rect().contains(local)) continue;
        if (isClickable(w)) return w;
        // A container without a button under the point doesn't end the search; siblings below it
        // are still tried.
        if (QWidget* found = clickableView(w, local)) return found;
    }
    return nullptr;
}

void OverlayPanel::press(QWidget* view) {
    if (auto* pill = qobject_cast<PillHitView*>(view)) {
        pill->press();
    } else if (auto* circle = qobject_cast<CircleHitView*>(view)) {
        circle->press();
    } else if (auto* needKey = qobject_cast<NeedKeyHitView*>(view)) {
        needKey->press();
    }
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (QWidget* view = clickableView(this, event->position().toPoint())) press(view);
}

void OverlayPanel::setCornerRadius(qreal radius) {
    radius_ = radius;
    applyShape();
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyShape();
}

void OverlayPanel::applyShape() {
    // Asked again on each call, so a compositor that starts or stops is noticed at the next resize
    // or radius change.
    shaped_ = !compositor_.isRunning();
    if (!shaped_) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OverlayPanel::place(int bottomInset) {
    // Null when the pointer is on no screen. Without a primary screen either, the panel stays
    // where it is.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // In an area 1920 × 1040 at the origin, a 400 × 100 panel with an inset of 20 goes to x = 760,
    // y = 920.
    move(area.x() + (area.width() - width()) / 2,
         area.y() + area.height() - bottomInset - height());
}

void OverlayPanel::orderFront() {
    // Mapping puts a window that bypasses the window manager on top of the stack.
    if (isVisible()) {
        raise();
    } else {
        show();
    }
}

}  // namespace orvel

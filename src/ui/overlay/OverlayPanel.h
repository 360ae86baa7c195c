#pragma once

#include <QWidget>

namespace orvel {

class Compositor;

// A top-level window of the overlay that never takes the keyboard focus: it floats above
// every window, the window manager leaves it alone, and clicking it leaves the focus and the
// active window where they were. Without a compositing manager it is cut to its rounded shape
// (X SHAPE), since clear corners would show black.
class OverlayPanel : public QWidget {
    Q_OBJECT

  public:
    enum class Input { clicks, none };

    OverlayPanel(QSize size, Input input, Compositor& compositor);

    // The three kinds of overlay button.
    static bool isClickable(const QWidget* view);
    // The visible button under the point (in `in`'s coordinates), topmost first, looking
    // into non-buttons; nullptr when none.
    static QWidget* clickableView(QWidget* in, QPoint at);
    // Delivers a click to a button as its own press would.
    static void press(QWidget* view);

    // The window's shape: a rounded rectangle over its whole size.
    void setCornerRadius(qreal radius);
    bool isShaped() const { return shaped_; }
    // Centred on the available area of the screen that holds the pointer, its bottom edge
    // `bottomInset` pixels above that area's bottom.
    void place(int bottomInset);
    // Shows it above everything without activating it.
    void orderFront();
    void orderOut() { hide(); }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyShape();

    Compositor& compositor_;
    qreal radius_ = 0;
    bool shaped_ = false;
};

}  // namespace orvel

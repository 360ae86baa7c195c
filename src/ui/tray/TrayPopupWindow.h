#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

namespace orvel {

class AppModel;
class Workspace;

// The window that opens at the tray item: frameless, above other windows, and never given the
// keyboard focus, so a dictation aimed at another application's text field stays aimed there
// while it is open and while it is clicked. Main thread.
class TrayPopupWindow : public QWidget {
    Q_OBJECT

  public:
    explicit TrayPopupWindow(QWidget* parent = nullptr);

    // What the popup shows; the window owns it.
    void setContent(QWidget* content);
    // What the popup shows, made right before it is first shown: a popup the user never opens
    // costs no memory for its content.
    void setContentWhenShown(std::function<QWidget*()> make);
    QWidget* content() const { return content_; }

    // Shows the popup beside the item (its rectangle on the screen); hides it when it is
    // already shown.
    void toggleAt(const QRect& item);
    void showAt(const QRect& item);

    // Where a popup of the size goes for an item: under it when the item sits in the upper
    // half of the screen, above it otherwise, its right edge on the item's, kept on screen.
    static QPoint placement(const QRect& item, const QSize& size, const QRect& screen);

    // Closes the popup from then on as a menu closes, though it never has the keyboard: on
    // Escape pressed anywhere, a button pressed outside it and its item, another window
    // activated, a dictation starting.
    void closeWhenDismissed(AppModel& model, Workspace& workspace);

  signals:
    // Each time the popup appears.
    void shown();

  protected:
    bool event(QEvent* event) override;

  private:
    // Sized to its content, beside the item.
    void place();
    void buttonPressed(int button);
    bool holds(const QWidget* widget) const;

    QWidget* content_ = nullptr;
    std::function<QWidget*()> make_;
    QRect item_;
};

}  // namespace orvel

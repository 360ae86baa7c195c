#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

namespace orvel {

class AppModel;

// The application's item in the desktop's tray: the character "语", red while a dictation
// listens, else in the text colour of the application's palette (redrawn when the appearance
// changes); a click asks for the popup, its menu quits the application. Main thread.
class TrayItem : public QObject {
    Q_OBJECT

  public:
    explicit TrayItem(AppModel& model, QObject* parent = nullptr);

    // A tray host is there to show the item.
    static bool available();
    // The item's label as an icon, in red while listening.
    static QIcon label(bool listening);

    void show() { icon_.show(); }
    bool listeningLook() const { return listening_; }
    QIcon icon() const { return icon_.icon(); }
    QRect geometry() const { return icon_.geometry(); }
    QMenu& menu() { return menu_; }

  signals:
    // The item was clicked; geometry is where it is on the screen.
    void clicked(const QRect& geometry);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(bool listening);

    AppModel& model_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    bool listening_ = false;
};

}  // namespace orvel

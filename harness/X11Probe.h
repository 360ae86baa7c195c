#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

#include "platform/linux/X11Display.h"

namespace orvel::test {

// What the X server says about windows and the keyboard, and a real pointer, for the tests on
// the test desktop. Its own connection; windows that vanish while it looks are skipped.
class X11Probe {
  public:
    using Window = unsigned long;

    explicit operator bool() const { return bool(display_); }

    Window root() const;
    Window activeWindow();
    Window inputFocus();
    // The window's title (_NET_WM_NAME).
    QString name(Window w);
    // The instance name; with the class name after a slash when asked.
    QString wmClass(Window w, bool withClass = false);
    bool viewable(Window w);
    bool overrideRedirect(Window w);
    // Minimised by the window manager, or not shown at all.
    bool minimisedOrHidden(Window w);
    QRect geometry(Window w);
    // The window with what the window manager draws around it: its ancestor just below the
    // root (itself when it is not reparented).
    QRect frame(Window w);
    bool ownsSelection(const char* name);
    // Orvel's tray item: its window embedded in the tray host; 0 when there is none.
    Window trayItem();
    // Orvel's mapped windows outside the window manager's care: its open menus and the
    // overlay's panels.
    int openPopups();
    // Every window below w, depth first, with whether it sits inside the tray host.
    void walk(Window w, const std::function<void(Window, bool)>& visit, bool inTray = false);

    // A left click with the real pointer.
    void click(QPoint global);
    // Asks the window manager to close the window, as its close button does.
    void closeWindow(Window w);

  private:
    unsigned long atom(const char* name);

    X11Display display_;
};

}  // namespace orvel::test

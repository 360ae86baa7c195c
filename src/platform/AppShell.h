#pragma once

#include <QString>

namespace orvel {

// The application's own presence on the desktop: a taskbar entry or the tray only, the colour
// scheme, and bringing the dashboard forward. Main thread.
class AppShell {
  public:
    virtual ~AppShell() = default;

    // true: the dashboard has a taskbar entry; false: the application lives in the tray only.
    virtual void setTaskbarEntry(bool shown) = 0;
    // "light", "dark"; anything else follows the desktop.
    virtual void applyAppearance(const QString& mode) = 0;
    // Brings the dashboard window to the front, un-minimised.
    virtual void restoreDashboard() = 0;
    // Gives the application the keyboard focus.
    virtual void activate() = 0;
    // A dictation starts and may step the dashboard aside: notes whether it is open now.
    virtual void dictationStarts() = 0;
    // The dashboard was open when the last dictation started and has been hidden since. One the
    // user had closed (to the tray, or never opened) does not count: it stays closed.
    virtual bool isHidden() const = 0;
    // Shows the dashboard hidden for the dictation again, without taking the focus.
    virtual void unhideWithoutActivating() = 0;
};

}  // namespace orvel

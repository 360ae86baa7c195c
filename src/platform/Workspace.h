#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace orvel {

// One running application as the window manager sees it: the process of a top-level window.
struct RunningApp {
    qint64 pid = 0;
    QString bundleId;  // the window's class name: stable per application
    QString name;      // what to show the user
    quint64 window = 0;
};

// The desktop's applications and windows, and the application's own windows. Main thread.
class Workspace : public QObject {
    Q_OBJECT

  public:
    using WindowHandle = quintptr;

    using QObject::QObject;
    ~Workspace() override = default;

    // The application that holds the keyboard focus.
    virtual std::optional<RunningApp> frontmostApplication() = 0;
    virtual qint64 ownPid() const = 0;
    virtual bool isRunning(qint64 pid) = 0;
    // The application passes its keys through an input method's toolkit module that answers
    // them asynchronously (ibus's or fcitx's, with its daemon running): keys tapped in a burst
    // may reach its text in another order. False when it cannot be told.
    virtual bool keysPassInputMethod(qint64 pid) {
        (void)pid;
        return false;
    }
    // One of the application's own windows is active.
    virtual bool isOwnAppActive() = 0;
    // One of the overlay panels holds the keyboard focus.
    virtual bool ownPanelIsKey() = 0;
    // Title of the own window holding the focus; "-" when none does.
    virtual QString keyWindowTitle() = 0;
    // 1 when the application's window is full-screen, 0 when not, -1 when unknown.
    virtual int fullscreenState(const RunningApp& app) = 0;
    // Asks the window manager to give the application's window the focus.
    virtual void activate(const RunningApp& app) = 0;

    // The application's own visible windows other than the overlay panels, front to back.
    virtual std::vector<WindowHandle> ownWindows() = 0;
    virtual void orderOut(WindowHandle window) = 0;
    // Shows the window again behind the other windows, without taking the focus.
    virtual void orderBack(WindowHandle window) = 0;

  signals:
    // Another application (or this one) was activated.
    void applicationActivated(const orvel::RunningApp& app);
};

}  // namespace orvel

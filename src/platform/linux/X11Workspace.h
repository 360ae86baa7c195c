#pragma once

#include <QSocketNotifier>

#include <memory>

#include "DesktopEntryNames.h"
#include "X11Display.h"
#include "platform/Workspace.h"

namespace orvel {

// Applications by their EWMH top-level windows (_NET_ACTIVE_WINDOW, _NET_WM_PID, WM_CLASS),
// named as their desktop entries name them, activation by watching the root window, and the
// application's own Qt windows.
class X11Workspace : public Workspace {
    Q_OBJECT

  public:
    explicit X11Workspace(QObject* parent = nullptr);
    ~X11Workspace() override;

    std::optional<RunningApp> frontmostApplication() override;
    qint64 ownPid() const override;
    bool isRunning(qint64 pid) override;
    bool keysPassInputMethod(qint64 pid) override;
    bool isOwnAppActive() override;
    bool ownPanelIsKey() override;
    QString keyWindowTitle() override;
    int fullscreenState(const RunningApp& app) override;
    void activate(const RunningApp& app) override;
    std::vector<WindowHandle> ownWindows() override;
    void orderOut(WindowHandle window) override;
    void orderBack(WindowHandle window) override;

  private:
    std::optional<RunningApp> appOf(unsigned long window);
    unsigned long activeWindow();
    unsigned long topLevelOf(unsigned long window);
    unsigned long atom(const char* name);
    void readEvents();

    std::unique_ptr<X11Display> display_;
    std::unique_ptr<QSocketNotifier> notifier_;
    unsigned long lastActive_ = 0;
    DesktopEntryNames names_;
};

}  // namespace orvel

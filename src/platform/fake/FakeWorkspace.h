#pragma once

#include <set>

#include "platform/Workspace.h"

namespace orvel {

// Applications and own windows as a test sets them.
class FakeWorkspace : public Workspace {
    Q_OBJECT

  public:
    struct Window {
        WindowHandle handle = 0;
        bool visible = true;
    };

    using Workspace::Workspace;

    std::optional<RunningApp> frontmostApplication() override { return front; }
    qint64 ownPid() const override { return own; }
    bool isRunning(qint64 pid) override { return terminated.count(pid) == 0; }
    bool keysPassInputMethod(qint64 pid) override { return inputMethods.count(pid) > 0; }
    bool isOwnAppActive() override { return ownActive; }
    bool ownPanelIsKey() override { return panelKey; }
    QString keyWindowTitle() override { return keyTitle; }
    int fullscreenState(const RunningApp&) override { return fullscreen; }
    void activate(const RunningApp& app) override { activated.push_back(app.pid); }

    std::vector<WindowHandle> ownWindows() override {
        std::vector<WindowHandle> out;
        for (const Window& w : windows) {
            if (w.visible) out.push_back(w.handle);
        }
        return out;
    }
    void orderOut(WindowHandle handle) override {
        hidden.push_back(handle);
        for (Window& w : windows) {
            if (w.handle == handle) w.visible = false;
        }
    }
    void orderBack(WindowHandle handle) override {
        shownBack.push_back(handle);
        for (Window& w : windows) {
            if (w.handle == handle) w.visible = true;
        }
    }

    // Makes app front and announces its activation.
    void bringToFront(const RunningApp& app) {
        front = app;
        emit applicationActivated(app);
    }

    std::optional<RunningApp> front;
    qint64 own = 100;
    std::set<qint64> terminated;
    std::set<qint64> inputMethods;  // applications behind an asynchronous input method
    bool ownActive = false;
    bool panelKey = false;
    QString keyTitle = QStringLiteral("-");
    int fullscreen = 0;
    std::vector<Window> windows;
    std::vector<qint64> activated;
    std::vector<WindowHandle> hidden;
    std::vector<WindowHandle> shownBack;
};

}  // namespace orvel

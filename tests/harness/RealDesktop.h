#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "inject/FrontAppTracker.h"
#include "inject/TextInjector.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11ModifierState.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11SecureInput.h"
#include "platform/linux/X11Workspace.h"

namespace orvel::test {

// The whole insertion stack the application builds, on the real desktop: scheduler, typing,
// modifiers, clipboard, accessibility, secure input, permissions, workspace, the front
// application tracker and the injector. Needs a QApplication on an X11 display.
class RealDesktop {
  public:
    static constexpr int kTimeoutMs = 15000;

    // Reads fields through the real accessibility reader.
    RealDesktop();
    // Reads fields through the given reader (a wrapper that times the real one, say); it must
    // outlive the desktop.
    explicit RealDesktop(Accessibility& reader);
    RealDesktop(const RealDesktop&) = delete;
    RealDesktop& operator=(const RealDesktop&) = delete;

    QTemporaryDir dir;
    QtScheduler scheduler;
    X11KeySynthesizer keys;
    X11ModifierState modifiers;
    QtPasteboard pasteboard;

  private:
    RealDesktop(bool ownReader, Accessibility* reader);
    // Made and ended in the place the application gives it among the ports: runs of the
    // typing test crashed in libatspi when it was made before the others and ended after them.
    std::unique_ptr<AtSpiAccessibility> ownReader_;

  public:
    Accessibility& ax;
    X11SecureInput secure;
    X11Permissions permissions;
    X11Workspace workspace;
    FrontAppTracker tracker;
    TextInjector injector;

    // Runs the main loop, as the application does, until the insert ends; "timed out" when it
    // has not ended by then.
    TextInjector::Outcome insert(const QString& text, int timeoutMs = kTimeoutMs);

    bool isFront(qint64 pid);
    // The focused field of the process answers with its text.
    bool fieldReadable(qint64 pid);
    // Waits until the process is in front and its focused field can be read.
    bool waitForField(qint64 pid, int timeoutMs = kTimeoutMs);

    // Runs the main loop until ready answers true; false when timeoutMs passed first.
    static bool waitUntil(const std::function<bool()>& ready, int timeoutMs = kTimeoutMs);
};

}  // namespace orvel::test

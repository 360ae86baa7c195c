#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>

#include "bundles/LinuxPlatform.h"
#include "inject/FrontAppTracker.h"
#include "inject/TextInjector.h"

namespace orvel::test {

// The application's real platform on the test desktop and the insertion stack it builds over
// it: the front application tracker and the injector. Needs a QApplication on an X11 display.
class RealDesktop {
  public:
    static constexpr int kTimeoutMs = 15000;

    // Reads fields through the real accessibility reader.
    RealDesktop();
    // Reads fields through the given reader (a wrapper that times the real one, say); it must
    // outlive the desktop.
    explicit RealDesktop(Accessibility& reader);
    // Waits until the last typing job has given the keys back: one left running would leave
    // them borrowed for the next test on the same display.
    ~RealDesktop();
    RealDesktop(const RealDesktop&) = delete;
    RealDesktop& operator=(const RealDesktop&) = delete;

    QTemporaryDir dir;  // the typing's record of remapped keys
    LinuxPlatform platform;
    // The ports the tests use, by the platform's names.
    QtScheduler& scheduler;
    QtPasteboard& pasteboard;
    Accessibility& ax;
    X11SecureInput& secure;
    X11Workspace& workspace;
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

    // Removes the install and session items from the desktop's keyring. The keyring outlives
    // each test, and an install credential an earlier test's server issued makes another
    // server refuse the application.
    static bool forgetInstall();

    // Runs the main loop until ready answers true; false when timeoutMs passed first.
    static bool waitUntil(const std::function<bool()>& ready, int timeoutMs = kTimeoutMs);

  private:
    explicit RealDesktop(Accessibility* reader);
};

}  // namespace orvel::test

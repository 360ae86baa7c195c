#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "ActivationWatch.h"

namespace orvel {

class FrontAppTracker;
class Scheduler;
class SettingsBackend;

// The application's answers to the desktop: the launch sequence after the model exists, the
// "orvel" URL scheme, opening the running application again, and the activation watch. A
// request from another process (InstanceChannel) arrives here as one line. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT

  public:
    struct Ports {
        Scheduler& scheduler;
        FrontAppTracker& tracker;
        SettingsBackend& settings;
        std::function<void()> armHotkey;   // AppModel::armHotkeyRequested
        std::function<void()> drainInbox;  // AppModel::drainInboxRequested
    };

    explicit AppDelegate(Ports ports, QObject* parent = nullptr);

    // Removes the legacy account key, arms the hot key once the desktop settled (0.6 s),
    // queues a dashboard collapse pass (1.0 s) and starts the activation watch.
    void launch();

    // URLs handed to the application, in order: the first "orvel" URL whose host is "inbox"
    // or empty asks for one inbox drain; the others are ignored.
    void open(const QStringList& urls);
    // The running application was opened again: the dashboard comes back, in front, unless a
    // dictation runs.
    void reopen();

    // The line a process started with these arguments sends to the running one ("activate"
    // without URLs), and the running one's answer to such a line.
    static QString requestFor(const QStringList& arguments);
    void handleRequest(const QString& request);

    static bool asksForInboxDrain(const QString& url);

    ActivationWatch& watch() { return watch_; }

  private:
    Ports ports_;
    ActivationWatch watch_;
};

}  // namespace orvel

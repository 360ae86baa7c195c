#pragma once

#include <QObject>

class QWindow;

namespace orvel {

class FrontAppTracker;
class Scheduler;

// Keeps the application's own windows out of the way while a dictation runs: one of them
// taking the keyboard, or the application coming forward, means the text cannot be typed into
// the target safely, so the dictation keeps it for a manual paste. Outside a dictation a
// window taking the keyboard queues a dashboard collapse pass. Main thread.
class ActivationWatch : public QObject {
    Q_OBJECT

  public:
    ActivationWatch(Scheduler& scheduler, FrontAppTracker& tracker, QObject* parent = nullptr);

    // Follows the application's focus window and state from now on.
    void start();

    // One of the application's windows took the keyboard (null: none did).
    void windowBecameKey(QWindow* window);
    // The application became the active one.
    void applicationBecameActive();

  private:
    Scheduler& scheduler_;
    FrontAppTracker& tracker_;
};

}  // namespace orvel

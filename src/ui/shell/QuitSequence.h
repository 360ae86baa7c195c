#pragma once

#include <QObject>

#include <chrono>

#include "platform/Scheduler.h"

namespace orvel {

class AppModel;

// Ends the application for good, whichever place asked: the menus' 退出 Orvel, Ctrl+Q, a
// termination signal, or the desktop session ending. Each of them reaches the application as
// its Quit event, which this takes over from Qt: Qt's own answer asks every window to close
// and gives up when one refuses, and the dashboard's close only hides it. Here the windows go
// out of sight, the model lets go of the hot key and the microphone and ends its tasks, and
// the event loop exits once none runs, or after a bound whatever still does. Main thread.
class QuitSequence : public QObject {
    Q_OBJECT

  public:
    // How long the model's tasks are waited for at most.
    static constexpr Duration kTaskBound = std::chrono::seconds(4);

    // Watches the application's Quit events from now on; the model outlives this.
    QuitSequence(AppModel& model, Scheduler& scheduler, QObject* parent = nullptr);
    ~QuitSequence() override;

    bool quitting() const { return quitting_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void begin();
    void end();

    AppModel& model_;
    Scheduler& scheduler_;
    bool quitting_ = false;
    bool ended_ = false;
    Scheduler::TimerId bound_ = 0;
};

}  // namespace orvel

#pragma once

#include <QObject>

#include <functional>

#include "platform/Scheduler.h"
#include "support/StageTiming.h"

namespace orvel {

class HUDController;

// The live stage board of a dictation: the lines of capture, speech-to-text and organize in
// the overlay, counted up every 0.1 s while a stage runs. Main thread.
class StageBoard : public QObject {
    Q_OBJECT

  public:
    static constexpr Duration interval = Duration(100);
    static const QList<StageTiming::Stage> stages;

    StageBoard(Scheduler& scheduler, HUDController& hud, QObject* parent = nullptr);
    ~StageBoard() override;

    // Shows the lines of the timing now; while it has a running stage they are shown again
    // every 0.1 s, and the refresh stops by itself once no stage runs.
    void show(std::function<StageTiming()> timing);
    // Stops the refresh and hides the lines.
    void stop();
    bool isRefreshing() const { return timer_ != 0; }

  private:
    void refresh();

    Scheduler& scheduler_;
    HUDController& hud_;
    std::function<StageTiming()> timing_;
    Scheduler::TimerId timer_ = 0;
};

}  // namespace orvel

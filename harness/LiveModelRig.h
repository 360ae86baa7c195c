#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "app/AppModel.h"
#include "bundles/FakePlatform.h"
#include "platform/linux/QtScheduler.h"

namespace orvel::test {

// The real model over real stores in a temporary folder and the fake platform, on the real
// event loop and the application's own scheduler, as the benchmarks time it. No backend: the
// hosted clients have no install and their calls fail at once. Nothing is logged.
class LiveModelRig {
  public:
    // Makes the overlay the model asks for.
    using OverlayMaker = std::function<std::unique_ptr<Overlay>()>;

    LiveModelRig();
    // Ends the model, if the caller has not, and lets its cancelled tasks end.
    ~LiveModelRig();
    LiveModelRig(const LiveModelRig&) = delete;
    LiveModelRig& operator=(const LiveModelRig&) = delete;

    // Builds the model on what is in the folder now; its overlay is the HUD offscreen unless
    // `makeOverlay` gives another.
    AppModel& start(OverlayMaker makeOverlay = {});

    QString root() const { return dir_.path(); }

    QtScheduler scheduler;
    FakePlatform fakes{&scheduler};
    std::unique_ptr<AppModel> model;  // after start()

  private:
    QTemporaryDir dir_;
    IdleModelServices services_;
    FrontAppTracker tracker_{fakes.workspace, fakes.ax, fakes.modifiers};
    TextInjector injector_{injectorPortsOf(fakes, tracker_)};
    CloudServices cloud_;
};

}  // namespace orvel::test

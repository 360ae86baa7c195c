#include "LiveModelRig.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include "ui/overlay/HUDController.h"

namespace orvel::test {

LiveModelRig::LiveModelRig() {
    fakes.log.on = false;
    cloud_.scheduler = &scheduler;
    cloud_.secureInput = &fakes.secure;
}

// The model goes as the application's does: quit, and every task of it ended first (they resume
// on work posted to the scheduler), or their frames would be left behind.
LiveModelRig::~LiveModelRig() {
    if (model) {
        model->quit();
        if (model->runningTasks() > 0) {
            QEventLoop ended;
            QObject::connect(model.get(), &AppModel::tasksEnded, &ended, &QEventLoop::quit);
            QTimer::singleShot(60000, &ended, &QEventLoop::quit);
            ended.exec();
        }
    }
    model.reset();
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

AppModel& LiveModelRig::start(OverlayMaker makeOverlay) {
    if (!makeOverlay) {
        makeOverlay = [this]() -> std::unique_ptr<Overlay> {
            return std::make_unique<HUDController>(scheduler, fakes.compositor);
        };
    }
    AppModelWiring wiring{
        .tracker = tracker_,
        .injector = injector_,
        .services = services_,
        .cloud = cloud_,
        .makeOverlay = std::move(makeOverlay),
        .root = dir_.path(),
        .hotkeyDebugLog = QDir(dir_.path()).filePath(QStringLiteral("hotkey.log")),
    };
    model = std::make_unique<AppModel>(modelPortsOf(fakes, std::move(wiring)));
    return *model;
}

}  // namespace orvel::test

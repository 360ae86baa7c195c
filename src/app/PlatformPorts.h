#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>

#include "app/AppModelPorts.h"

namespace orvel {

// What the model takes from above the platform's ports, made by whoever makes the model.
struct AppModelWiring {
    FrontAppTracker& tracker;
    TextInjector& injector;
    ModelServices& services;
    AccountIdentity* account = nullptr;
    CloudServices cloud;
    std::function<std::unique_ptr<Overlay>()> makeOverlay;
    QString root;
    QString hotkeyDebugLog;  // empty: the monitor's default
};

// The injector's and the model's ports from a platform bundle (LinuxPlatform, FakePlatform),
// which holds each port as a member by the name used here: a new port is a member in each
// bundle and a line here.
template <class Platform>
TextInjector::Ports injectorPortsOf(Platform& p, FrontAppTracker& tracker) {
    return {p.scheduler,   p.synth, p.modifiers, p.pasteboard, p.secure,
            p.permissions, p.ax,    p.workspace, tracker};
}

template <class Platform>
AppModelPorts modelPortsOf(Platform& p, AppModelWiring w) {
    return {p.scheduler,
            p.settings,
            p.keys,
            p.mic,
            p.requestMic,
            p.devices,
            p.permissions,
            p.secure,
            p.modifiers,
            p.pasteboard,
            w.tracker,
            w.injector,
            p.loginItem,
            p.shell,
            p.sounds,
            p.updater,
            p.systemSettings,
            p.relauncher,
            p.levelMic,
            w.services,
            w.account,
            std::move(w.cloud),
            std::move(w.makeOverlay),
            std::move(w.root),
            std::move(w.hotkeyDebugLog),
            &p.onDevice,
            &p.nameTagger,
            &p.filePicker,
            &p.player};
}

}  // namespace orvel

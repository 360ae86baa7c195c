#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "app/ModelServices.h"
#include "app/dictation/Overlay.h"
#include "inject/FrontAppTracker.h"
#include "inject/TextInjector.h"
#include "platform/AppShell.h"
#include "platform/AudioDevices.h"
#include "platform/AudioPlayer.h"
#include "platform/FilePicker.h"
#include "platform/KeyEventSource.h"
#include "platform/LoginItem.h"
#include "platform/Microphone.h"
#include "platform/ModifierState.h"
#include "platform/NameTagger.h"
#include "platform/OnDeviceRecognizer.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Relauncher.h"
#include "platform/Scheduler.h"
#include "platform/SecureInput.h"
#include "platform/SettingsBackend.h"
#include "platform/Sounds.h"
#include "platform/SystemSettings.h"
#include "platform/Updater.h"
#include "store/AccountIdentity.h"
#include "stt/CloudServices.h"

namespace orvel {

class AccountIdentity;

// Everything the model works with that it does not make itself. The objects outlive it.
struct AppModelPorts {
    Scheduler& scheduler;
    SettingsBackend& settings;
    KeyEventSource& keys;
    Microphone& microphone;
    Microphone& requestMicrophone;
    AudioDevices& audioDevices;
    Permissions& permissions;
    SecureInput& secureInput;
    ModifierState& modifiers;
    Pasteboard& pasteboard;
    FrontAppTracker& tracker;
    TextInjector& injector;
    LoginItem& loginItem;
    AppShell& shell;
    Sounds& sounds;
    Updater& updater;
    // The first-run setup: the desktop's settings pages, the relaunch, the meter's microphone.
    SystemSettings& systemSettings;
    Relauncher& relauncher;
    Microphone& levelMicrophone;
    ModelServices& services;
    // The signed-in account for the sync runs; absent: always signed out.
    AccountIdentity* account;
    CloudServices cloud;
    // Builds the overlay at its place in the start-up.
    std::function<std::unique_ptr<Overlay>()> makeOverlay;
    QString root;            // the application folder
    QString hotkeyDebugLog;  // empty: the monitor's default
    // Recognition on this computer when the cloud fails; none: no on-device fallback.
    OnDeviceRecognizer* onDevice = nullptr;
    // Names in text (the documents folder's keywords, the daily speech terms) and the folder
    // and file chooser; none: no names are tagged, no chooser.
    const NameTagger* nameTagger = nullptr;
    FilePicker* filePicker = nullptr;
    // Listening back to recordings; none: nothing can be played.
    AudioPlayer* player = nullptr;
};

}  // namespace orvel

#pragma once

#include "app/PlatformPorts.h"
#include "bundles/LoggingFakes.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeAudioDevices.h"
#include "platform/fake/FakeAudioPlayer.h"
#include "platform/fake/FakeCompositor.h"
#include "platform/fake/FakeFilePicker.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeMicrophone.h"
#include "platform/fake/FakeModifierState.h"
#include "platform/fake/FakeNameTagger.h"
#include "platform/fake/FakeOnDeviceRecognizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeRelauncher.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeShellPorts.h"
#include "platform/fake/FakeSystemSettings.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/FakeWorkspace.h"

namespace orvel::test {

inline const RunningApp kEditor{4242, QStringLiteral("gedit"), QStringLiteral("Gedit"), 0x400006};

// Every fake port, in one bundle that gives the injector's and the model's ports
// (injectorPortsOf, modelPortsOf) as LinuxPlatform does. The scene: the editor in front, its
// focused text area showing what was typed, no on-device model installed; settings reads, the hot
// key's start, the trust check, long timers and the shell's calls noted in `log`. The model runs on
// virtual time unless the caller brings its own clock (the benchmarks run on the real event
// loop's). It lives in the test harness, not beside the fakes in the platform layer, because it
// fills the port structs of the layers above (inject, app).
class FakePlatform {
  public:
    explicit FakePlatform(Scheduler* clock = nullptr);
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    CallLog log;
    LoggingScheduler virtualTime{log};
    Scheduler& scheduler;  // virtual time unless the caller brought a clock
    LoggingSettings settings{log};
    LoggingKeys keys{log};
    FakeMicrophone mic;
    FakeMicrophone requestMic;
    FakeMicrophone levelMic;  // the setup's meter
    FakeAudioDevices devices;
    LoggingPermissions permissions{log};
    FakeSecureInput secure;
    FakeModifierState modifiers;
    FakePasteboard pasteboard;
    FakeKeySynthesizer synth;
    FakeAccessibility ax;
    FakeWorkspace workspace;
    FakeCompositor compositor{true};
    FakeLoginItem loginItem;
    FakeAppShell shell;
    FakeSounds sounds;
    FakeUpdater updater;
    FakeOnDeviceRecognizer onDevice;
    FakeSystemSettings systemSettings;
    FakeRelauncher relauncher;
    FakeNameTagger nameTagger;
    FakeFilePicker filePicker;
    FakeAudioPlayer player;
};

}  // namespace orvel::test

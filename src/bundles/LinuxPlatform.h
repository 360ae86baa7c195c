#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "app/PlatformPorts.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/BrowserUpdater.h"
#include "platform/linux/DesktopSystemSettings.h"
#include "platform/linux/IniSettingsBackend.h"
#include "platform/linux/PocketsphinxRecognizer.h"
#include "platform/linux/PortalColorScheme.h"
#include "platform/linux/ProcessRelauncher.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/QtAppShell.h"
#include "platform/linux/QtAudioPlayer.h"
#include "platform/linux/QtFilePicker.h"
#include "platform/linux/QtMicrophone.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/QtSounds.h"
#include "platform/linux/RuleNameTagger.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/X11Compositor.h"
#include "platform/linux/X11KeyEventSource.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11ModifierState.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11SecureInput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgLoginItem.h"

namespace orvel {

// Every real port of the application on the X11 desktop, in one bundle; injectorPortsOf and
// modelPortsOf (app/PlatformPorts.h) hand out the injector's and the model's ports from it. It
// sits beside src/main rather than in the platform layer because those port structs belong to
// the layers above (inject, app); the tracker, the injector and all else above the ports come
// from whoever builds the model. Needs a QApplication; made on the main thread.
class LinuxPlatform {
  public:
    struct Options {
        QString executable;     // what the login item starts
        QString spareKeysFile;  // the typing's record of remapped keys; empty: its default
        // Fields are read through this reader (a wrapper that times the real one, say); it must
        // outlive the bundle. None: the bundle's own AT-SPI reader.
        Accessibility* reader = nullptr;
        // The single-instance lock, given up before a relaunch and taken back when it fails;
        // none: no lock to mind.
        std::function<void()> releaseInstanceLock;
        std::function<bool()> retakeInstanceLock;
    };

    explicit LinuxPlatform(const Options& options);
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The members are made in this order and ended in the reverse. The typing ports come before
    // the accessibility reader: runs of the typing test crashed in libatspi when the reader was
    // made before them and ended after them. The ports that read through it come after it.
    QtScheduler scheduler;
    IniSettingsBackend settings;
    X11KeyEventSource keys;
    QtMicrophone mic;
    QtMicrophone requestMic;
    QtMicrophone levelMic;  // the setup's meter
    PulseAudioDevices devices;
    X11KeySynthesizer synth;
    X11ModifierState modifiers;
    QtPasteboard pasteboard;

  private:
    std::unique_ptr<AtSpiAccessibility> ownReader_;

  public:
    Accessibility& ax;
    X11SecureInput secure;
    X11Permissions permissions;
    X11Workspace workspace;
    X11Compositor compositor;
    SecretServiceKeychain keychain;
    XdgLoginItem loginItem;
    PortalColorScheme colorScheme;
    QtAppShell shell;
    QtSounds sounds;
    PocketsphinxRecognizer onDevice;  // its model loads on first use
    BrowserUpdater updater;
    DesktopSystemSettings systemSettings;
    ProcessRelauncher relauncher;
    RuleNameTagger nameTagger;
    QtFilePicker filePicker;
    QtAudioPlayer player;
};

}  // namespace orvel

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "app/dictation/QuietRun.h"
#include "platform/AudioDevices.h"
#include "platform/CancelToken.h"
#include "platform/Scheduler.h"

namespace orvel {

class Permissions;
class Relauncher;
class SystemSettings;

// The grants dictation needs (an input device, reading other applications' fields, sending
// key events), read into the model's fields, asked for, watched while the user is in the
// desktop's settings, and a relaunch when a new grant stays invisible to this process. Owned
// by the model; main thread.
class PermissionSetup : public QObject {
    Q_OBJECT

  public:
    struct Grants {
        bool mic = false;
        bool accessibility = false;
        bool postEvents = false;
        bool bothAccessibility() const { return accessibility && postEvents; }
        bool operator==(const Grants&) const = default;
    };
    struct Ports {
        Scheduler& scheduler;
        Permissions& permissions;
        AudioDevices& audioDevices;
        SystemSettings& systemSettings;
        Relauncher& relauncher;
    };
    // What it writes into the model.
    struct Callbacks {
        std::function<void(const Grants&)> publish;
        // The hot key may be armed now (the model arms it unless a dictation runs).
        std::function<void()> armHotkey;
        std::function<QString()> status;
        std::function<std::optional<QString>()> lastError;
        std::function<void(QString)> setStatus;
        std::function<void(std::optional<QString>)> setLastError;
    };

    static constexpr Duration kPollInterval{500};
    static constexpr int kPollReads = 40;
    static constexpr Duration kRelaunchQuiet{700};

    PermissionSetup(Ports ports, Callbacks callbacks, QObject* parent = nullptr);
    ~PermissionSetup() override;

    const Grants& grants() const { return grants_; }
    bool pendingRelaunch() const { return pendingRelaunch_; }

    // Reads the grants and publishes them; may arm the hot key. Without `microphone` the input
    // device stays as last seen: looking for one asks the sound server, whose client an idle
    // Orvel would otherwise load and keep at start-up and at every activation of its window.
    // A dictation's press and the screens that show the microphone ask for it.
    void refresh(bool microphone = true);
    // Switches reading on where the desktop lets us, then watches the grants for a while.
    // Answers what the user should read about it (also the new status), empty when nothing.
    QString requestAccessibility();
    // The same, through the desktop's accessibility page; without one, a pointer to the switch.
    QString openAccessibilitySettings();
    // Asks for the microphone: here, that an input device exists.
    void promptPermissions();
    // Opens the desktop's sound page, where another input is chosen.
    void openSoundSettings();
    // After the application came forward or the accessibility switch changed: when a grant
    // was asked for and is still not visible, a relaunch 0.7 s later (each call restarts it).
    void scheduleRelaunchIfNeeded(const QString& reason);
    // Starts a new instance in place of this one; a failure leaves this one running and says so.
    void relaunch();
    // The inputs by id and name, the default first.
    QList<AudioInput> microphones() const;
    // What this session cannot do, said plainly; empty on an X11 session.
    QString sessionNote() const;

  private:
    static QCoro::Task<void> poll(QPointer<PermissionSetup> self, CancelToken lifetime);
    // The grants were not all there: ask for them and watch.
    void startWatching();
    void relaunchCheck();

    Ports ports_;
    Callbacks callbacks_;
    Grants grants_;
    bool pendingRelaunch_ = false;
    QString relaunchReason_;
    QuietRun relaunchCheck_;
    CancelToken lifetime_;
};

}  // namespace orvel

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "platform/Workspace.h"

namespace orvel::server::test {
class ServerProcess;
}

namespace orvel::test {

class DesktopApp;
class OrvelProcess;
class RealDesktop;
class XTestInput;

// What a whole dictation through the real application binary needs around it on the test
// desktop: the real orvel-server recognising speech on this machine (its local engine), a Qt
// field to type into, the X server's keyboard for the hot key, and the fake microphone fed with
// the golden recording. Xlib stays out of this header.
class DesktopDictationRig {
  public:
    static constexpr int kTimeoutMs = 30000;

    // The times of one dictation from the key release, in milliseconds: until typing began,
    // until the application's verdict, and the server's own part of it.
    struct Timing {
        double typingStart = 0;
        double total = 0;
        double server = 0;
    };

    DesktopDictationRig();
    ~DesktopDictationRig();
    DesktopDictationRig(const DesktopDictationRig&) = delete;
    DesktopDictationRig& operator=(const DesktopDictationRig&) = delete;

    // Starts the server on 127.0.0.1:`port` (0: one the system chooses), the field application
    // `fieldApp` in front and the keyboard; what did not come up, empty when everything did.
    QString start(const QString& fieldApp, int port = 0);
    // The same on the port of the backend this tree's application was built to call, which
    // must be one that can be started here (and the test desktop's microphone must be there),
    // then the application `orvel` launched against it as launch() does.
    QString startAtBuiltSite(const QString& fieldApp, OrvelProcess& orvel, int settleMs = 0);

    // The server's origin, for the application to call.
    QUrl site() const;

    // Starts the application and gives the field the front back once the application's
    // dashboard has taken it at launch and `settleMs` have passed.
    bool launch(OrvelProcess& orvel, int settleMs = 0);

    void hotkey(bool down);
    // Writes audio to the fake microphone; the error, empty when it all went in. PulseAudio
    // reads the pipe, which this thread must not wait on alone: a thread of its own writes.
    QString writeMic(const QByteArray& audio);
    // One dictation held on the hot key: the field cleared, the key pressed, the golden speech
    // played once the microphone opened, the key released after half a second or more. False
    // unless the application verified its typing and the field holds exactly what was said.
    bool dictate(OrvelProcess& orvel, Timing* timing);
    // Milliseconds the server spent on the first speech request it logged after `from`;
    // negative when none came in time.
    double serverMs(qsizetype from);

    // Each valid once start() has made it.
    server::test::ServerProcess& server() { return *server_; }
    RealDesktop& desk() { return *desk_; }
    DesktopApp& field() { return *field_; }
    // Its display has Xlib's macros: a source that uses it includes XTestInput.h last.
    XTestInput& input() { return *input_; }
    const QByteArray& speech() const { return speech_; }
    // The field's application, which the application's windows may have taken the front from.
    const RunningApp& fieldApp() const { return fieldApp_; }

  private:
    QTemporaryDir serverData_;
    std::unique_ptr<server::test::ServerProcess> server_;
    std::unique_ptr<RealDesktop> desk_;
    std::unique_ptr<XTestInput> input_;
    std::unique_ptr<DesktopApp> field_;
    RunningApp fieldApp_;
    QByteArray speech_;
    QByteArray fifo_;
};

}  // namespace orvel::test

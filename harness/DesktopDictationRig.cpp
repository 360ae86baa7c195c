/*
 * Runs a spoken dictation end to end and times it. start() brings up the server, the X keyboard
 * and the field application; launch() then starts the application under test against that server
 * and hands the front back to the field. dictate() relies on both: it presses the hot key, feeds
 * the recording through the FIFO, releases, and reads the result from the application's log, the
 * server's stderr and the field's text. Start-up failures come back as a message, and an empty
 * string means success.
 */
#include "DesktopDictationRig.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <thread>

#include "DesktopApp.h"
#include "FakeMicFeed.h"
#include "GoldenSpeech.h"
#include "OrvelProcess.h"
#include "RealDesktop.h"
#include "ServerProcess.h"
#include "platform/linux/X11KeyEventSource.h"
#include "support/Brand.h"
// Xlib's macros last, after every Qt header.
#include "XTestInput.h"

namespace orvel::test {

using server::test::ServerProcess;

DesktopDictationRig::DesktopDictationRig() : fifo_(qgetenv("ORVEL_TEST_MIC_FIFO")) {}

// Defined here because the unique_ptr members need complete types to delete. Members go in reverse
// order of declaration, so the server has gone before its data folder is removed.
DesktopDictationRig::~DesktopDictationRig() = default;

QString DesktopDictationRig::start(const QString& fieldApp, int port) {
    speech_ = GoldenSpeech::pcm();
    if (speech_.isEmpty()) return QStringLiteral("pocketsphinx-testdata is not installed");
    server_ = std::make_unique<ServerProcess>();
    QProcessEnvironment env = server::test::cleanEnvironment();
    env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("local"));
    if (!server_->start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                         QStringLiteral("--data"), serverData_.path()},
                        env)) {
        return QStringLiteral("orvel-server did not start (is the port taken?)");
    }
    desk_ = std::make_unique<RealDesktop>();
    input_ = std::make_unique<XTestInput>();
    field_ = std::make_unique<DesktopApp>();
    if (!input_->ready()) return QStringLiteral("no X keyboard to press the hot key on");
    if (!field_->start(fieldApp, {QStringLiteral("plain")}) ||
        !desk_->waitForField(field_->pid())) {
        return QStringLiteral("the field application did not come up");
    }
    // Taken while the field is known to be in front, so that launch() has something to activate
    // after the application's window has covered it.
    fieldApp_ = desk_->workspace.frontmostApplication().value_or(RunningApp{});
    return {};
}

QString DesktopDictationRig::startAtBuiltSite(const QString& fieldApp, OrvelProcess& orvel,
                                              int settleMs) {
    if (fifo_.isEmpty())
        return QStringLiteral("needs the test desktop (scripts/test-desktop run -- ...)");
    const QUrl site = Brand::siteUrl();
    // port() is -1 for a URL that names no port, so such a site is refused here too.
    if (site.scheme() != QLatin1String("http") || site.host() != QLatin1String("127.0.0.1") ||
        site.port() <= 0) {
        return QStringLiteral(
            "the build's backend (ORVEL_SITE_URL) is not http://127.0.0.1:<port>");
    }
    const QString error = start(fieldApp, site.port());
    if (!error.isEmpty()) return error;
    return launch(orvel, settleMs) ? QString() : QStringLiteral("orvel did not start");
}

QUrl DesktopDictationRig::site() const {
    // Asks the server for its port, because start() may have been given 0.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_->port()));
}

bool DesktopDictationRig::launch(OrvelProcess& orvel, int settleMs) {
    if (!orvel.start(site())) return false;
    QElapsedTimer shown;
    // Running out of time here is no failure by itself; what decides is whether the field gets the
    // front back below.
    shown.start();
    while (!desk_->isFront(orvel.pid()) && shown.elapsed() < kTimeoutMs) QTest::qWait(20);
    if (settleMs > 0) QTest::qWait(settleMs);
    desk_->workspace.activate(fieldApp_);
    return desk_->waitForField(field_->pid());
}

void DesktopDictationRig::hotkey(bool down) {
    input_->key(X11KeyEventSource::rightAltCode, down);
}

QString DesktopDictationRig::writeMic(const QByteArray& audio) {
    QString error;
    // The thread borrows the locals audio and error; join() keeps them alive long enough and makes
    // error readable without a lock.
    std::thread writer(
        [this, &audio, &error] { error = FakeMicFeed::write(fifo_, audio, kTimeoutMs); });
    writer.join();
    return error;
}

bool DesktopDictationRig::dictate(OrvelProcess& orvel, Timing* timing) {
    field_->process.write("clear\n");
    if (!field_->waitForOutput("cleared")) return false;
    // A recorder left from the previous dictation would satisfy the check after the key press at
    // once, and the speech would go to the wrong stream.
    if (!RealDesktop::waitUntil([] { return !FakeMicFeed::hasRecorder(); })) return false;
    hotkey(true);
    // Counts the hold from the press: if opening and feeding took 100 ms, the wait below is 400
    // ms; if they took 350 ms, it is the minimum of 300 ms.
    QElapsedTimer held;
    held.start();
    if (!RealDesktop::waitUntil([] { return FakeMicFeed::hasRecorder(); })) return false;
    if (!writeMic(speech_).isEmpty()) return false;
    // The capture thread hands the last chunk over; a hold shorter than 0.32 s would be a tap.
    QTest::qWait(int(std::max<qint64>(300, 500 - held.elapsed())));

    // Both positions are taken before the release, so lines from earlier dictations cannot match.
    const qsizetype logFrom = orvel.mark();
    const qsizetype serverFrom = server_->stderrText().size();
    QElapsedTimer clock;
    hotkey(false);
    clock.start();
    static const QRegularExpression begin(QStringLiteral(R"(\[语\] insert begin )"));
    static const QRegularExpression verdict(QStringLiteral(R"(\[语\] insert (\S+) verify=)"));
    const QRegularExpressionMatch started = orvel.waitForLog(begin, logFrom, kTimeoutMs);
    timing->typingStart = double(clock.nsecsElapsed()) / 1e6;
    const QRegularExpressionMatch m = orvel.waitForLog(verdict, logFrom, kTimeoutMs);
    // Measured before the match is checked, so after a timeout the figure is only the time waited.
    timing->total = double(clock.nsecsElapsed()) / 1e6;
    if (!started.hasMatch() || !m.hasMatch() || m.captured(1) != QLatin1String("verified_success"))
        return false;
    timing->server = serverMs(serverFrom);
    return timing->server >= 0 && field_->dump() == GoldenSpeech::text();
}

// Rescans from the same offset each time, so a line that arrives in pieces matches once it is
// whole: "POST /api/stt 200 412.5ms" gives 412.5.
double DesktopDictationRig::serverMs(qsizetype from) {
    static const QRegularExpression line(QStringLiteral(R"(POST /api/stt 200 ([0-9.]+)ms)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kTimeoutMs) {
        const QRegularExpressionMatch m = line.match(server_->stderrText(), from);
        if (m.hasMatch()) return m.captured(1).toDouble();
        server_->process().waitForReadyRead(50);
    }
    return -1;
}

}  // namespace orvel::test

// Proves that the headless test desktop is really up: each facility that the other integration
// tests rely on (window manager, accessibility bus, keyring, fake microphone) answers for real.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <QWidget>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "harness/FakeMicFeed.h"
#include "harness/TestEnvironment.h"
#include "platform/linux/PulseContextLock.h"

namespace {

constexpr int kTimeoutMs = 5000;

struct ProcessResult {
    bool ran = false;  // started and exited normally within the time limit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProcessResult runProcess(const QString& program, const QStringList& args,
                         const QByteArray& input = {}) {
    ProcessResult r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(kTimeoutMs)) return r;
    p.write(input);
    p.closeWriteChannel();  // secret-tool reads the secret until end of input
    if (!p.waitForFinished(kTimeoutMs)) {
        p.kill();
        p.waitForFinished(kTimeoutMs);
        return r;
    }
    r.ran = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Window id from xprop output such as "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x400006";
// 0 when the property is missing.
quint64 windowIdIn(const QByteArray& xpropOutput) {
    static const QRegularExpression re(QStringLiteral("window id # 0x([0-9a-fA-F]+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(xpropOutput));
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

quint64 rootWindowProperty(const QString& atom) {
    return windowIdIn(runProcess(QStringLiteral("xprop"), {QStringLiteral("-root"), atom}).out);
}

QDBusMessage callSessionBus(const QString& service, const QString& path, const QString& iface,
                            const QString& method, const QVariantList& args = {}) {
    QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
    msg.setArguments(args);
    return QDBusConnection::sessionBus().call(msg, QDBus::Block, kTimeoutMs);
}

// What the microphone test feeds and expects back.
constexpr int kRate = 16000;
constexpr double kToneHz = 440.0;
constexpr double kToneSeconds = 0.5;
constexpr double kToneAmplitude = 12000.0;

QByteArray sineS16le() {
    const int n = static_cast<int>(kRate * kToneSeconds);
    QByteArray pcm(n * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const double v = kToneAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * i / kRate);
        qToLittleEndian<qint16>(static_cast<qint16>(std::lround(v)), pcm.data() + 2 * i);
    }
    return pcm;
}

// The sound part of a capture: 10 ms frames louder than any idle noise floor.
struct Loudness {
    double seconds = 0;
    double rms = 0;
    double hz = 0;  // from zero crossings inside the loud frames
};

Loudness loudPart(const QByteArray& pcm) {
    // Sample by sample: one memcpy of the whole buffer made GCC 12 see Qt's shared empty
    // array as its source.
    std::vector<qint16> s;
    s.reserve(static_cast<size_t>(pcm.size()) / 2);
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        s.push_back(qFromLittleEndian<qint16>(pcm.constData() + i));
    }
    constexpr size_t frame = kRate / 100;
    constexpr double loudFrameRms = 1000.0;
    double sumSquares = 0;
    size_t loudSamples = 0;
    size_t crossings = 0;
    for (size_t start = 0; start + frame <= s.size(); start += frame) {
        double frameSquares = 0;
        for (size_t i = start; i < start + frame; ++i) frameSquares += double(s[i]) * s[i];
        if (std::sqrt(frameSquares / frame) < loudFrameRms) continue;
        sumSquares += frameSquares;
        loudSamples += frame;
        for (size_t i = start + 1; i < start + frame; ++i) {
            if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
        }
    }
    Loudness l;
    if (loudSamples == 0) return l;
    l.seconds = double(loudSamples) / kRate;
    l.rms = std::sqrt(sumSquares / loudSamples);
    // Each frame has frame-1 sample intervals, and a period has two crossings.
    l.hz = crossings / (2.0 * (l.seconds * (frame - 1) / frame));
    return l;
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

  private slots:
    void xcbWindowBecomesActiveUnderOpenbox();
    void accessibilityBusIsUpAndEnabled();
    void keyringStoresLooksUpAndClears();
    void fakeMicrophoneDeliversFedAudio();
};

void TestDesktop::xcbWindowBecomesActiveUnderOpenbox() {
    ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    const quint64 wmCheck = rootWindowProperty(QStringLiteral("_NET_SUPPORTING_WM_CHECK"));
    QVERIFY2(wmCheck != 0, "no window manager has announced itself on the root window");
    const ProcessResult wmName = runProcess(
        QStringLiteral("xprop"), {QStringLiteral("-id"), QStringLiteral("0x%1").arg(wmCheck, 0, 16),
                                  QStringLiteral("_NET_WM_NAME")});
    QVERIFY2(wmName.out.contains("\"Openbox\""), wmName.out.constData());

    QWidget window;
    window.setWindowTitle(QStringLiteral("test desktop probe"));
    window.resize(320, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kTimeoutMs));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, kTimeoutMs));
    // The window manager's view, not only Qt's: it is what the app reads as the front window.
    QTRY_COMPARE_WITH_TIMEOUT(rootWindowProperty(QStringLiteral("_NET_ACTIVE_WINDOW")),
                              quint64(window.winId()), kTimeoutMs);
}

void TestDesktop::accessibilityBusIsUpAndEnabled() {
    ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
    const QString service = QStringLiteral("org.a11y.Bus");
    const QString path = QStringLiteral("/org/a11y/bus");

    const QDBusMessage address =
        callSessionBus(service, path, service, QStringLiteral("GetAddress"));
    QVERIFY2(address.type() == QDBusMessage::ReplyMessage, qPrintable(address.errorMessage()));
    QCOMPARE(address.arguments().size(), 1);
    const QString a11yAddress = address.arguments().constFirst().toString();
    QVERIFY(!a11yAddress.isEmpty());

    const QDBusMessage enabled = callSessionBus(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    QVERIFY2(enabled.type() == QDBusMessage::ReplyMessage, qPrintable(enabled.errorMessage()));
    const QVariant value = enabled.arguments().value(0).value<QDBusVariant>().variant();
    QCOMPARE(value.typeId(), QMetaType::Bool);
    QVERIFY(value.toBool());

    // The address leads to a live bus.
    const QString connectionName = QStringLiteral("test-desktop-a11y");
    const auto disconnect =
        qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
    QDBusConnection a11yBus = QDBusConnection::connectToBus(a11yAddress, connectionName);
    QVERIFY2(a11yBus.isConnected(), qPrintable(a11yBus.lastError().message()));
    QVERIFY(!a11yBus.baseService().isEmpty());

    // Qt reads IsEnabled only at start-up, so this shows the switch was on before we started.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), kTimeoutMs);
}

void TestDesktop::keyringStoresLooksUpAndClears() {
    ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    QVERIFY2(!tool.isEmpty(), "secret-tool is not installed");

    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList attributes = {QStringLiteral("service"), QStringLiteral("orvel-test-desktop"),
                                    QStringLiteral("account"), account};
    // Non-ASCII on purpose (2-, 3- and 4-byte UTF-8), unique per run so nothing stale can match.
    const QByteArray value = (QStringLiteral("tök€n-语音-✓-\U0001F399-") + account).toUtf8();
    auto lookup = [&] {
        return runProcess(tool, QStringList{QStringLiteral("lookup")} + attributes);
    };
    const auto cleanup =
        qScopeGuard([&] { runProcess(tool, QStringList{QStringLiteral("clear")} + attributes); });

    // The value itself never appears in a failure message.
    const ProcessResult store = runProcess(
        tool,
        QStringList{QStringLiteral("store"), QStringLiteral("--label=test desktop probe")} +
            attributes,
        value);
    QVERIFY2(store.ran && store.exitCode == 0, store.err.constData());

    const ProcessResult found = lookup();
    QVERIFY2(found.ran && found.exitCode == 0, found.err.constData());
    QVERIFY2(found.out == value, qPrintable(QStringLiteral("lookup gave %1 bytes, stored %2")
                                                .arg(found.out.size())
                                                .arg(value.size())));

    const ProcessResult clear = runProcess(tool, QStringList{QStringLiteral("clear")} + attributes);
    QVERIFY2(clear.ran && clear.exitCode == 0, clear.err.constData());

    const ProcessResult gone = lookup();
    QVERIFY(gone.ran);
    QVERIFY2(gone.exitCode != 0, "lookup still succeeds after clear");
    QCOMPARE(gone.out.size(), 0);
}

void TestDesktop::fakeMicrophoneDeliversFedAudio() {
    ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
    const QByteArray fifo = qgetenv("ORVEL_TEST_MIC_FIFO");
    struct stat st {};
    QVERIFY2(::stat(fifo.constData(), &st) == 0 && S_ISFIFO(st.st_mode),
             "ORVEL_TEST_MIC_FIFO is not a FIFO");

    QAudioDevice mic;
    QStringList ids;
    for (const QAudioDevice& dev : QMediaDevices::audioInputs()) {
        ids << QString::fromUtf8(dev.id());
        if (dev.id() == "fakemic") mic = dev;
    }
    QVERIFY2(!mic.isNull(), qPrintable(QStringLiteral("inputs: [%1]").arg(ids.join(u", "))));

    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    QVERIFY(mic.isFormatSupported(format));

    // Only what this test writes: audio an earlier test left in the pipe is not heard.
    orvel::test::FakeMicFeed::drain(fifo);
    QByteArray captured;
    QAudioSource source(mic, format);
    source.setBufferSize(3200);  // about 100 ms
    QIODevice* io = source.start();
    QVERIFY2(io, qPrintable(QStringLiteral("QAudioSource error %1").arg(int(source.error()))));
    const auto stop = qScopeGuard([&] { source.stop(); });
    connect(io, &QIODevice::readyRead, this, [&] { captured += io->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(orvel::test::FakeMicFeed::hasRecorder("fakemic"), kTimeoutMs);

    QString writeError;
    const QByteArray tone = sineS16le();
    std::unique_ptr<QThread> writer(QThread::create([&writeError, &fifo, &tone] {
        writeError = orvel::test::FakeMicFeed::write(fifo, tone, kTimeoutMs);
    }));
    writer->start();
    const auto join = qScopeGuard([&] { writer->wait(); });  // the write gives up by itself
    QTRY_VERIFY_WITH_TIMEOUT(writer->isFinished(), kTimeoutMs);
    QVERIFY2(writeError.isEmpty(), qPrintable(writeError));

    QTRY_VERIFY_WITH_TIMEOUT(loudPart(captured).seconds >= 0.45, kTimeoutMs);
    const Loudness heard = loudPart(captured);
    const QByteArray summary = QStringLiteral("heard %1 s, rms %2, %3 Hz in %4 bytes")
                                   .arg(heard.seconds)
                                   .arg(heard.rms)
                                   .arg(heard.hz)
                                   .arg(captured.size())
                                   .toUtf8();
    // Only what we wrote: nothing else feeds this microphone.
    QVERIFY2(heard.seconds <= kToneSeconds + 0.05, summary.constData());
    QVERIFY2(heard.rms > 0.5 * kToneAmplitude / std::numbers::sqrt2, summary.constData());
    QVERIFY2(std::abs(heard.hz - kToneHz) < 0.05 * kToneHz, summary.constData());
    // Qt Multimedia ends this connection at exit without its main loop's lock, and libpulse
    // then aborts now and then: the lock the application adds must be in this program too.
    QVERIFY(orvel::PulseContextLock::guardedContexts() > 0);
}

int main(int argc, char** argv) {
    // A real X connection on the test desktop; elsewhere offscreen, so that the tests can skip
    // (or fail under CI) instead of the process aborting without a display.
    const bool onTestDesktop = orvel::test::missingEnvironment(
                                   {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO"})
                                   .isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestDesktop.moc"

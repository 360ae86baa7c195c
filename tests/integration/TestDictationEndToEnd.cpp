// Whole dictations through the real application binary on the test desktop: the hot key
// pressed on the X server's keyboard, speech from the fake microphone, recognition by the
// real orvel-server (its local engine) on loopback, the text typed into a Qt field and read
// back, and the history with its audio in the application's own data folder.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <memory>

#include "ServerProcess.h"
#include "audio/PcmFormat.h"
#include "audio/Wav.h"
#include "harness/DesktopApp.h"
#include "harness/DesktopDictationRig.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/OrvelProcess.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "store/AudioArchive.h"
#include "store/SqliteDatabase.h"
#include "ui/overlay/HUDController.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "harness/XTestInput.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kTimeoutMs = 30000;
constexpr int kEscapeCode = 9;
// What the server's local engine hears in the golden recording.
const QString kHeard = GoldenSpeech::text();

struct Row {
    qint64 id = 0;
    QString text;
    QString status;
    QString audioFile;
    QString insertMethod;
};

// The live rows of the history, oldest first, as the application wrote them.
QList<Row> historyRows(const QString& corpus) {
    QList<Row> rows;
    const auto db = SqliteDatabase::open(corpus);
    if (!db) return rows;
    SqliteStatement s = db->prepare(
        "SELECT id, text, status, audio_file, insert_method FROM dictations WHERE deleted = 0 "
        "ORDER BY id;");
    while (s.step() == SqliteStatement::Step::row) {
        rows.append({s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    }
    return rows;
}

// The root-window rectangle of a mapped override-redirect window of the process with the
// given size: the overlay's panels are such windows. Empty when there is none.
QRect overlayWindow(Display* d, qint64 pid, QSize size) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    QRect found;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && found.isNull(); ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || !a.override_redirect ||
            a.map_state != IsViewable || QSize(a.width, a.height) != size) {
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long rest = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &rest, &data) == Success &&
            data && items == 1 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid) {
            found = QRect(a.x, a.y, a.width, a.height);
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

class TestDictationEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopDictationRig> rig_;
    std::unique_ptr<OrvelProcess> orvel_;

    void feed(const QByteArray& audio) {
        const QString error = rig_->writeMic(audio);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The pipe source passes audio on at once; the application's capture thread needs a
        // moment to hand it to the dictation, longer on a loaded machine.
        QTest::qWait(600);
    }

    // Press, wait for the microphone to open, speak, and release: a hold of at least 0.5 s
    // (one shorter than 0.32 s is a tap).
    void speakHolding() {
        rig_->hotkey(true);
        QElapsedTimer held;
        held.start();
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
        feed(rig_->speech());
        QTest::qWait(int(std::max<qint64>(0, 500 - held.elapsed())));
        rig_->hotkey(false);
    }

    // A short tap starts; the dictation runs until the next press is released.
    void tapToStart() {
        rig_->hotkey(true);
        QTest::qWait(80);
        rig_->hotkey(false);
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
    }

    QString fieldText() { return rig_->field().dump(); }

    // Verified typing of what the server heard, and one more history row holding exactly the
    // audio that was spoken.
    void expectTypedAndKept(int rowsBefore, qsizetype logFrom) {
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(), kHeard, kTimeoutMs);
        QVERIFY(orvel_
                    ->waitForLog(QRegularExpression(QStringLiteral(
                                     R"(\[语\] insert method=verified_success reason=ok )")),
                                 logFrom)
                    .hasMatch());
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(orvel_->corpusPath()).size(), rowsBefore + 1,
                                  kTimeoutMs);
        const Row row = historyRows(orvel_->corpusPath()).constLast();
        QCOMPARE(row.status, QStringLiteral("ok"));
        QCOMPARE(row.text, kHeard);
        QCOMPARE(row.insertMethod, QStringLiteral("verified_success"));
        expectAudio(row.audioFile);
    }

    // Starts the application again after a kill: it keeps the live file as one new failed row,
    // whose file is given back.
    void restartAndExpectRecovered(int before, QString& file) {
        QVERIFY(orvel_->start(rig_->site()));
        const QRegularExpressionMatch recovered = orvel_->waitForLog(
            QRegularExpression(QStringLiteral(R"(recovered unfinished session audio -> (\S+))")));
        QVERIFY(recovered.hasMatch());
        const QList<Row> rows = historyRows(orvel_->corpusPath());
        QCOMPARE(rows.size(), before + 1);
        QCOMPARE(rows.constLast().status, QStringLiteral("failed"));
        QCOMPARE(rows.constLast().audioFile, recovered.captured(1));
        file = rows.constLast().audioFile;
    }

    void expectAudio(const QString& file) {
        QVERIFY(!file.isEmpty());
        const AudioArchive archive(orvel_->dataRoot() + QStringLiteral("/audio"));
        QCOMPARE(archive.loadPcm16(file), std::optional(rig_->speech()));
        QVERIFY(!QFile::exists(archive.folder() + u'/' + AudioArchive::liveFileName()));
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
        // The server on a port of its own, the field in front, the keyboard and the speech.
        rig_ = std::make_unique<DesktopDictationRig>();
        const QString error = rig_->start(QStringLiteral(ORVEL_FIELD_APP));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // This test's server knows no install yet: the application registers anew.
        QVERIFY(RealDesktop::forgetInstall());
        orvel_ = std::make_unique<OrvelProcess>(QStringLiteral(ORVEL_APP));
        QVERIFY(orvel_->start(rig_->site()));
        // The dashboard opens at launch and comes to the front; the cases begin after it has.
        QTRY_VERIFY_WITH_TIMEOUT(rig_->desk().isFront(orvel_->pid()), kTimeoutMs);
    }

    void init() {
        if (!orvel_) QSKIP("no application");
        QVERIFY(orvel_->isRunning());
        // The application may have shown a window of its own at start: the field comes first.
        if (!rig_->desk().isFront(rig_->field().pid())) {
            rig_->desk().workspace.activate(rig_->fieldApp());
        }
        QVERIFY(rig_->desk().waitForField(rig_->field().pid()));
        rig_->field().process.write("clear\n");
        QVERIFY(rig_->field().waitForOutput("cleared"));
        // No microphone left open by the case before.
        QTRY_VERIFY_WITH_TIMEOUT(!FakeMicFeed::hasRecorder(), kTimeoutMs);
    }

    void cleanup() {
        if (!orvel_) return;
        const QString log = orvel_->log();
        if (QTest::currentTestFailed()) qWarning().noquote() << "orvel wrote:\n" << log;
        QVERIFY2(!log.contains(QLatin1String("Sanitizer")) &&
                     !log.contains(QLatin1String("runtime error")),
                 qPrintable(log));
    }

    void cleanupTestCase() {
        orvel_.reset();
        rig_.reset();
    }

    void holdTypesVerifiesAndKeepsTheAudio() {
        const int before = int(historyRows(orvel_->corpusPath()).size());
        const qsizetype from = orvel_->mark();
        speakHolding();
        expectTypedAndKept(before, from);
        QVERIFY(orvel_->log().indexOf(QStringLiteral("[语] gesture hold dur="), from) >= 0);
    }

    void tapTapTypesVerifiesAndKeepsTheAudio() {
        const int before = int(historyRows(orvel_->corpusPath()).size());
        const qsizetype from = orvel_->mark();
        tapToStart();
        feed(rig_->speech());
        // The second press, more than 0.65 s after the start, ends it at its release.
        QTest::qWait(400);
        rig_->hotkey(true);
        QTest::qWait(80);
        rig_->hotkey(false);
        expectTypedAndKept(before, from);
        QCOMPARE(orvel_->log().indexOf(QStringLiteral("[语] gesture hold"), from), qsizetype(-1));
    }

    void escapeCancelsAndUndoBringsItBack() {
        const int before = int(historyRows(orvel_->corpusPath()).size());
        tapToStart();
        feed(rig_->speech());
        rig_->input().key(kEscapeCode, true);
        rig_->input().key(kEscapeCode, false);
        QVERIFY(
            orvel_->waitForLog(QRegularExpression(QStringLiteral(R"(resetListening 转录已取消)")))
                .hasMatch());
        QTRY_VERIFY_WITH_TIMEOUT(!FakeMicFeed::hasRecorder(), kTimeoutMs);

        // The undo toast: the cancelled dictation is neither typed nor kept meanwhile.
        const HUDController::ToastLayout layout = HUDController::toastLayout(false, true, false);
        QRect toast;
        QTRY_VERIFY_WITH_TIMEOUT(!(toast = overlayWindow(rig_->input().display(), orvel_->pid(),
                                                         QSize(layout.width, 44)))
                                      .isNull(),
                                 kTimeoutMs);
        QTest::qWait(500);
        QCOMPARE(fieldText(), QString());
        QCOMPARE(historyRows(orvel_->corpusPath()).size(), before);
        const qsizetype from = orvel_->mark();
        rig_->input().click(toast.topLeft() + layout.action.center());
        expectTypedAndKept(before, from);
    }

    // Killed while its words are on the way to the server: the next start keeps the audio
    // with a failed history row.
    void killedWhileConvertingKeepsTheAudio() {
        const int before = int(historyRows(orvel_->corpusPath()).size());
        const qint64 serverPid = rig_->server().process().processId();
        QCOMPARE(::kill(pid_t(serverPid), SIGSTOP), 0);
        const auto resume = qScopeGuard([serverPid] { ::kill(pid_t(serverPid), SIGCONT); });
        speakHolding();
        const QString live =
            orvel_->dataRoot() + QStringLiteral("/audio/") + AudioArchive::liveFileName();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(live), kTimeoutMs);
        orvel_->kill();
        QCOMPARE(historyRows(orvel_->corpusPath()).size(), before);

        ::kill(pid_t(serverPid), SIGCONT);
        QString file;
        restartAndExpectRecovered(before, file);
        if (QTest::currentTestFailed()) return;
        expectAudio(file);
        QCOMPARE(fieldText(), QString());
    }

    // Killed while still recording, 5 s, 20 s or 70 s in: the next start keeps all but the last
    // few seconds of what the microphone heard with a failed history row.
    void killedWhileRecordingLosesOnlyTheLastSeconds_data() {
        QTest::addColumn<int>("killAt");  // seconds fed when the application is killed
        QTest::newRow("5 s") << 5;
        QTest::newRow("20 s") << 20;
        QTest::newRow("70 s") << 70;
    }

    void killedWhileRecordingLosesOnlyTheLastSeconds() {
        QFETCH(int, killAt);
        // The live file is brought up to date every 2 s; the capture hands audio on with a
        // lag of its own, longer on a loaded machine.
        constexpr qsizetype kMayLose = 4 * PcmFormat::kBytesPerSecond;
        const int before = int(historyRows(orvel_->corpusPath()).size());
        const AudioArchive archive(orvel_->dataRoot() + QStringLiteral("/audio"));
        const QString live = archive.folder() + u'/' + AudioArchive::liveFileName();
        // The sentence, then silence, a second at a time in real time, as a microphone hears.
        const qsizetype killBytes = qsizetype(killAt) * PcmFormat::kBytesPerSecond;
        const QByteArray stream =
            rig_->speech() +
            QByteArray(std::max<qsizetype>(0, killBytes - rig_->speech().size()), '\0');
        tapToStart();
        QElapsedTimer clock;
        clock.start();
        qsizetype fed = 0;
        while (fed < stream.size()) {
            const QString error = rig_->writeMic(stream.mid(fed, PcmFormat::kBytesPerSecond));
            QVERIFY2(error.isEmpty(), qPrintable(error));
            fed = std::min<qsizetype>(stream.size(), fed + PcmFormat::kBytesPerSecond);
            const qint64 due = fed * 1000 / PcmFormat::kBytesPerSecond;
            QTest::qWait(int(std::max<qint64>(0, due - clock.elapsed())));
        }
        QVERIFY(FakeMicFeed::hasRecorder());
        orvel_->kill();
        QCOMPARE(historyRows(orvel_->corpusPath()).size(), before);
        // Nothing of the killed run is left in the temporary folder; its sounds are cached.
        QCOMPARE(QDir(orvel_->tempFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        QCOMPARE(
            QDir(orvel_->cacheFolder() + QStringLiteral("/Orvel/sounds")).entryList(QDir::Files),
            (QStringList{QStringLiteral("pop.wav"), QStringLiteral("tink.wav")}));

        QString file;
        restartAndExpectRecovered(before, file);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!QFile::exists(live));
        const QByteArray kept = archive.loadPcm16(file).value_or(QByteArray());
        qInfo("killed %d s in: the recovered row keeps %.2f s of %.2f s fed", killAt,
              double(kept.size()) / PcmFormat::kBytesPerSecond,
              double(fed) / PcmFormat::kBytesPerSecond);
        // The sentence, then silence, up to within a few seconds of what had been fed, and
        // nothing that was never fed.
        QVERIFY2(kept.size() >= fed - kMayLose && kept.size() <= fed,
                 qPrintable(QStringLiteral("kept %1 of %2 bytes").arg(kept.size()).arg(fed)));
        QVERIFY(kept.startsWith(rig_->speech()));
        QVERIFY(std::all_of(kept.begin() + rig_->speech().size(), kept.end(),
                            [](char byte) { return byte == 0; }));
        QCOMPARE(fieldText(), QString());
    }
};

QTEST_MAIN(TestDictationEndToEnd)
#include "TestDictationEndToEnd.moc"

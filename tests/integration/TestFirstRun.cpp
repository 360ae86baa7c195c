// A new user's first run of the real application binary on the test desktop: a fresh profile
// starts into the setup; the permissions step, the microphone step whose meter moves with the
// fake microphone and names it, and the hot-key step passed with a real press of the chosen key
// complete it; the microphone is chosen in the settings' audio pane; a dictation spoken into the
// fake microphone is recognised by the real orvel-server (its local engine) on loopback and
// typed into a Qt field; a dictation of silence says so on the overlay; after a restart the
// dashboard opens without the setup and the audio pane names the microphone the dictation
// recorded from, and a folder picker opened from the settings speaks Chinese. The controls are
// found by what they read on the accessibility bus and clicked with the real pointer.

#include <QElapsedTimer>
#include <QImage>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "LoopbackBackend.h"
#include "audio/PcmFormat.h"
#include "capture/HotkeyChoice.h"
#include "harness/AtSpiTree.h"
#include "harness/DesktopApp.h"
#include "harness/FakeMicFeed.h"
#include "harness/GoldenSpeech.h"
#include "harness/OrvelProcess.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "harness/X11Probe.h"
#include "harness/XTestInput.h"
#include "platform/linux/X11KeyEventSource.h"
#include "ui/settings/SettingsMenuRow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace orvel;
using namespace orvel::test;
using Node = AtSpiTree::Node;

namespace {

constexpr int kTimeoutMs = 30000;
const QString kFakeMic = QStringLiteral("fakemic");
constexpr int kDownCode = 116;
constexpr int kReturnCode = 36;
constexpr int kEscapeCode = 9;

// The pixels on the screen in rect, as the X server holds them.
QImage screenArea(Display* display, QRect rect) {
    const int screen = DefaultScreen(display);
    rect &= QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    if (rect.isEmpty()) return {};
    XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x(), rect.y(),
                              unsigned(rect.width()), unsigned(rect.height()), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage out(rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y) {
        for (int x = 0; x < rect.width(); ++x) out.setPixel(x, y, QRgb(XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return out;
}

// Pixels of the setup's blue (the held key cap) in the image.
int bluePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAbs(qRed(pixel) - 51) <= 24 && qAbs(qGreen(pixel) - 122) <= 24 &&
                qBlue(pixel) >= 225) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

    LoopbackBackend backend_;
    AtSpiTree tree_;
    XTestInput input_;
    std::unique_ptr<RealDesktop> desk_;
    DesktopApp field_;
    RunningApp fieldWindow_;
    std::unique_ptr<OrvelProcess> orvel_;
    std::optional<Node> app_;
    QByteArray speech_;
    QByteArray fifo_;
    QString micName_;      // the fake microphone as the desktop names it
    bool failed_ = false;  // each step goes on from where the one before left the application

    std::optional<Node> find(const QString& name, AtSpiTree::Role role = AtSpiTree::anyRole) {
        return app_ ? tree_.findShowing(*app_, role, name) : std::nullopt;
    }

    // Waits until the control is on screen and clicks its middle with the real pointer.
    void click(const QString& name, AtSpiTree::Role role = AtSpiTree::anyRole) {
        std::optional<Node> node;
        QTRY_VERIFY2_WITH_TIMEOUT((node = find(name, role)).has_value(), qPrintable(name),
                                  kTimeoutMs);
        const QRect at = tree_.extents(*node);
        QVERIFY2(!at.isEmpty(), qPrintable(name));
        input_.click(at.center());
    }

    bool enabled(const QString& name) {
        const std::optional<Node> node = find(name, AtSpiTree::pushButton);
        return node && tree_.has(*node, AtSpiTree::enabled);
    }

    static int openMenus() { return X11Probe().openPopups(); }

    void hotkey(int code, bool down) { input_.key(code, down); }

    // Whether the screen rectangle lies in one of our mapped windows outside the window
    // manager's care: the overlay's panels.
    static bool onOverlay(QRect at) {
        X11Probe x;
        bool inside = false;
        x.walk(x.root(), [&](X11Probe::Window w, bool inTray) {
            if (!inTray && x.overrideRedirect(w) && x.viewable(w) &&
                x.wmClass(w) == QLatin1String("orvel") && x.geometry(w).contains(at)) {
                inside = true;
            }
        });
        return inside;
    }

    // The shown label whose text starts with `prefix` in one of our windows of the toast's
    // height: only those are searched, so the look is quick enough for a toast that goes.
    std::optional<Node> toastLine(const QString& prefix) {
        for (const Node& window : tree_.children(*app_)) {
            if (tree_.extents(window).height() != 44) continue;
            if (auto line = tree_.findShowing(
                    window, AtSpiTree::label,
                    [&prefix](const QString& name) { return name.startsWith(prefix); })) {
                return line;
            }
        }
        return std::nullopt;
    }

    // Holds the hot key while the fake microphone plays `audio`, then lets go: a hold.
    void dictateHolding(const QByteArray& audio) {
        QTRY_VERIFY_WITH_TIMEOUT(!FakeMicFeed::hasRecorder(), kTimeoutMs);
        hotkey(X11KeyEventSource::rightAltCode, true);
        QElapsedTimer held;
        held.start();
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(kFakeMic.toUtf8()), kTimeoutMs);
        const QString error = FakeMicFeed::write(fifo_, audio, kTimeoutMs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The capture hands the last of it on with a lag, longer on a loaded machine.
        QTest::qWait(int(std::max<qint64>(600, 500 - held.elapsed())));
        hotkey(X11KeyEventSource::rightAltCode, false);
    }

    // The application (again) with its accessible root, in front as it is at launch.
    void launch() {
        QVERIFY(orvel_->start(backend_.base()));
        QTRY_VERIFY_WITH_TIMEOUT(desk_->isFront(orvel_->pid()), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT((app_ = tree_.application(orvel_->pid())).has_value(), kTimeoutMs);
    }

    void openAudioPane() {
        click(QStringLiteral("设置"), AtSpiTree::pushButton);
        click(QStringLiteral("音频"), AtSpiTree::pushButton);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("交互声音"), AtSpiTree::label).has_value(),
                                 kTimeoutMs);
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ORVEL_TEST_MIC_FIFO");
        micName_ = FakeMicFeed::description(kFakeMic.toUtf8());
        QVERIFY2(!micName_.isEmpty(), "the test desktop has no fake microphone");
        fifo_ = qgetenv("ORVEL_TEST_MIC_FIFO");
        speech_ = GoldenSpeech::pcm();
        QVERIFY2(!speech_.isEmpty(), "pocketsphinx-testdata is not installed");

        // The server recognises on this machine.
        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        env.insert(QStringLiteral("ORVEL_STT_ENGINE"), QStringLiteral("local"));
        QVERIFY(backend_.start(QStringLiteral("server"), env));
        QVERIFY(tree_.connected());
        QVERIFY(input_.ready());
        desk_ = std::make_unique<RealDesktop>();
        QVERIFY(field_.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("plain")}));
        QVERIFY(desk_->waitForField(field_.pid()));
        fieldWindow_ = desk_->workspace.frontmostApplication().value_or(RunningApp{});
        // A profile nobody has used: the application starts into its setup. The desktop's
        // keyring outlives each test, and what earlier ones left there (an install credential
        // of another server, a session) is not a new user's.
        QVERIFY(RealDesktop::forgetInstall());
        orvel_ = std::make_unique<OrvelProcess>(QStringLiteral(ORVEL_APP));
        launch();
    }

    void init() {
        if (!orvel_ || !app_ || failed_) QSKIP("no application, or a step before failed");
        QVERIFY(orvel_->isRunning());
    }

    // What the application wrote when a step failed, and no sanitizer report at any step.
    void cleanup() {
        const QString log = orvel_ ? orvel_->log() : QString();
        if (QTest::currentTestFailed()) {
            failed_ = true;
            qWarning().noquote() << "orvel wrote:\n" << log;
        }
        static const QRegularExpression report(QStringLiteral("Sanitizer|runtime error"));
        QVERIFY2(!log.contains(report), qPrintable(log));
    }

    // The test desktop grants every permission: the step thanks the user and lets them on.
    void permissionsStepLetsOnWhenAllIsGranted() {
        QTRY_VERIFY_WITH_TIMEOUT(
            find(QStringLiteral("感谢您的信任，我们重视您的隐私"), AtSpiTree::label).has_value(),
            kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(enabled(QStringLiteral("继续")), kTimeoutMs);
        click(QStringLiteral("继续"), AtSpiTree::pushButton);
    }

    void microphoneStepMetersAndNamesTheFakeMicrophone() {
        const QString listening = QStringLiteral("正在听：") + micName_;
        std::optional<Node> device;
        QTRY_VERIFY_WITH_TIMEOUT((device = find(listening, AtSpiTree::label)).has_value(),
                                 kTimeoutMs);
        // The meter shares the step's right half with the device's name.
        const std::optional<Node> backdrop = tree_.parent(*device);
        QVERIFY(backdrop);
        const QRect meterArea = tree_.extents(*backdrop);
        QVERIFY(!meterArea.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(FakeMicFeed::hasRecorder(), kTimeoutMs);
        // Nothing comes from the fake microphone until it is fed: the bars stand still.
        const QImage silent = screenArea(input_.display(), meterArea);
        QVERIFY(!silent.isNull());

        // Speech, a tenth of a second at a time and at the pace of a real microphone (the
        // pipe source passes on whatever it is given at once), until the bars have been seen.
        std::atomic<bool> stop{false};
        std::thread speaker([this, &stop] {
            const qsizetype chunk = PcmFormat::kBytesPerSecond / 10;
            auto next = std::chrono::steady_clock::now();
            for (qsizetype at = 0; !stop; at = (at + chunk) % speech_.size()) {
                if (!FakeMicFeed::write(fifo_, speech_.mid(at, chunk), kTimeoutMs).isEmpty()) {
                    return;
                }
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
        });
        const auto silence = qScopeGuard([&] {
            stop = true;
            speaker.join();
        });
        // The audio server's pipe source can take half a minute to deliver on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(screenArea(input_.display(), meterArea) != silent, 3 * kTimeoutMs);
        click(QStringLiteral("是的，继续"), AtSpiTree::pushButton);
    }

    // The other Alt key does not pass the step; a press of the chosen one does, its key cap
    // held blue while it is down.
    void hotkeyStepPassesOnARealPressOfTheChosenKey() {
        const QString cap = HotkeyChoices::displayName(HotkeyChoice::rightAlt);
        std::optional<Node> keyCap;
        QTRY_VERIFY_WITH_TIMEOUT((keyCap = find(cap, AtSpiTree::label)).has_value(), kTimeoutMs);
        const QString pass = QStringLiteral("是的，继续");
        QTRY_VERIFY_WITH_TIMEOUT(find(pass, AtSpiTree::pushButton).has_value(), kTimeoutMs);
        QVERIFY(!enabled(pass));
        const QRect capArea = tree_.extents(*keyCap);
        QCOMPARE(bluePixels(screenArea(input_.display(), capArea)), 0);

        const qsizetype from = orvel_->mark();
        hotkey(X11KeyEventSource::leftAltCode, true);
        hotkey(X11KeyEventSource::leftAltCode, false);
        hotkey(X11KeyEventSource::rightAltCode, true);
        QTRY_VERIFY_WITH_TIMEOUT(bluePixels(screenArea(input_.display(), capArea)) > 100,
                                 kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(enabled(pass), kTimeoutMs);
        hotkey(X11KeyEventSource::rightAltCode, false);
        QTRY_COMPARE_WITH_TIMEOUT(bluePixels(screenArea(input_.display(), capArea)), 0, kTimeoutMs);
        // Only the chosen key reached the hot key, and no dictation started meanwhile.
        const QString log = orvel_->log().mid(from);
        QVERIFY2(
            log.contains(QStringLiteral("hotkey down key=%1").arg(X11KeyEventSource::rightAltCode)),
            qPrintable(log));
        QVERIFY2(
            !log.contains(QStringLiteral("hotkey down key=%1").arg(X11KeyEventSource::leftAltCode)),
            qPrintable(log));
        QVERIFY(!FakeMicFeed::hasRecorder());
        click(pass, AtSpiTree::pushButton);
    }

    void setupCompletesIntoTheDashboard() {
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("设置"), AtSpiTree::pushButton).has_value(),
                                 kTimeoutMs);
        QVERIFY(!find(QStringLiteral("是的，继续")).has_value());
    }

    void audioPaneChoosesTheFakeMicrophone() {
        openAudioPane();
        // A fresh profile records from the desktop's default input.
        QVERIFY(find(QStringLiteral("自动检测"), AtSpiTree::label).has_value());
        // The menu lists "自动检测", then the inputs with the default first: the fake one.
        // Menus are windows of their own outside the accessible tree.
        const int before = openMenus();
        click(QStringLiteral("麦克风"), AtSpiTree::label);
        QTRY_VERIFY_WITH_TIMEOUT(openMenus() > before, kTimeoutMs);
        for (int i = 0; i < 2; ++i) {
            input_.key(kDownCode, true);
            input_.key(kDownCode, false);
        }
        input_.key(kReturnCode, true);
        input_.key(kReturnCode, false);
        QTRY_VERIFY_WITH_TIMEOUT(
            find(SettingsMenuRow::shorten(micName_), AtSpiTree::label).has_value(), kTimeoutMs);
    }

    void dictationIsTypedIntoAQtField() {
        desk_->workspace.activate(fieldWindow_);
        QVERIFY(desk_->waitForField(field_.pid()));
        field_.process.write("clear\n");
        QVERIFY(field_.waitForOutput("cleared"));
        dictateHolding(speech_);
        QTRY_COMPARE_WITH_TIMEOUT(field_.dump(), GoldenSpeech::text(), kTimeoutMs);
    }

    // Nothing heard: the pill goes and the overlay says why, in its own window, while the
    // field keeps the focus and gets nothing.
    void silentDictationSaysSoOnTheOverlay() {
        desk_->workspace.activate(fieldWindow_);
        QVERIFY(desk_->waitForField(field_.pid()));
        field_.process.write("clear\n");
        QVERIFY(field_.waitForOutput("cleared"));
        // The dictation before has ended: while its typing is checked the hot key is muted.
        QVERIFY(orvel_->waitForLog(QRegularExpression(QStringLiteral(R"(\[语\] insert method=)")))
                    .hasMatch());
        const qsizetype from = orvel_->mark();
        dictateHolding(QByteArray(PcmFormat::kBytesPerSecond * 3 / 2, '\0'));
        std::optional<Node> line;
        QTRY_VERIFY_WITH_TIMEOUT((line = toastLine(QStringLiteral("没有听清"))).has_value(),
                                 kTimeoutMs);
        const QRect at = tree_.extents(*line);
        QVERIFY(!at.isEmpty());
        QVERIFY(onOverlay(at));
        QVERIFY(
            orvel_->waitForLog(QRegularExpression(QStringLiteral("resetListening 没有听清")), from)
                .hasMatch());
        QCOMPARE(field_.dump(), QString());
        QVERIFY(desk_->isFront(field_.pid()));
    }

    // The choice outlives the application; the setup does not come back.
    void afterARestartTheAudioPaneNamesTheDictationsMicrophone() {
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("设置"), AtSpiTree::pushButton).has_value(),
                                 kTimeoutMs);
        QVERIFY(!find(QStringLiteral("继续"), AtSpiTree::pushButton).has_value());
        openAudioPane();
        QTRY_VERIFY_WITH_TIMEOUT(
            find(SettingsMenuRow::shorten(micName_), AtSpiTree::label).has_value(), kTimeoutMs);
        QVERIFY(!find(QStringLiteral("自动检测"), AtSpiTree::label).has_value());
    }

    // The folder picker of the personal settings is labelled in the application's language.
    void folderPickerSpeaksChinese() {
        click(QStringLiteral("个性化"), AtSpiTree::pushButton);
        click(QStringLiteral("选择文档目录"), AtSpiTree::pushButton);
        std::optional<Node> picker;
        QTRY_VERIFY_WITH_TIMEOUT(
            (picker = find(QStringLiteral("只在本机抽关键词。原文不会发给 Grok。"))).has_value(),
            kTimeoutMs);
        // The picker's cancel button reads "取消"; what it shows instead is said on failure.
        QStringList names;
        const auto showsCancel = [this, &picker, &names] {
            names.clear();
            const auto cancel =
                tree_.findShowing(*picker, AtSpiTree::pushButton, [&names](const QString& name) {
                    names << name;
                    return name == QStringLiteral("取消");
                });
            return cancel.has_value();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(showsCancel(), qPrintable(names.join(u'|')), kTimeoutMs);
        static const QStringList english{QStringLiteral("Cancel"), QStringLiteral("Look in:"),
                                         QStringLiteral("Directory:"), QStringLiteral("Back"),
                                         QStringLiteral("Detail View")};
        const std::optional<Node> untranslated =
            tree_.findShowing(*picker, AtSpiTree::anyRole,
                              [](const QString& name) { return english.contains(name); });
        QVERIFY2(!untranslated, qPrintable(untranslated ? tree_.name(*untranslated) : QString()));
        input_.key(kEscapeCode, true);
        input_.key(kEscapeCode, false);
    }
};

QTEST_MAIN(TestFirstRun)
#include "TestFirstRun.moc"

// The first-run setup on a real model over fakes, as the dashboard shows it: the three steps
// in order and one completion, "继续" held back while a grant is missing, the meter on the
// chosen microphone, the hot-key test on the chosen key only, and renders of every step.

#include <QAbstractButton>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "ui/dashboard/RootView.h"
#include "ui/setup/HotkeyStepPicker.h"
#include "ui/setup/HotkeyTestView.h"
#include "ui/setup/MicStepMeter.h"
#include "ui/setup/MicTestView.h"
#include "ui/setup/SettingsView.h"

using namespace orvel;
using namespace orvel::test;

namespace {

QByteArray loudPcm(int frames) {
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (int i = 0; i < frames; ++i) samples[i] = (i % 2) ? 12000 : -12000;
    return bytes;
}

struct Grants {
    bool accessibility = true;
    bool postEvents = true;
    bool mic = true;
};

struct Setup {
    ModelRig rig;
    AppModel* m = nullptr;
    std::unique_ptr<RootView> root;

    explicit Setup(Grants grants = {}, std::function<void(ModelRig&)> before = {}) {
        rig.permissions.trusted = grants.accessibility;
        rig.permissions.post = grants.postEvents;
        if (!grants.mic) rig.devices.list.clear();
        if (before) before(rig);
        m = &rig.start();
        root = std::make_unique<RootView>(*m, rig.scheduler);
        root->resize(root->minimumSize());
        root->show();
    }
    ~Setup() {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SettingsView* gate() const {
        return root->findChild<SettingsView*>(QStringLiteral("setupScreen"));
    }
    template <typename T = QWidget>
    T* find(const QString& name) const {
        SettingsView* g = gate();
        return g ? g->findChild<T*>(name) : nullptr;
    }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }
    QString text(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    static double opacity(QWidget* widget) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
    // A real click where the user clicks: a disabled button takes none.
    static void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void key(KeyEdge::Key which, bool down) {
        rig.keys.send({which, down, false, false, which == KeyEdge::Key::leftAlt ? 64 : 108});
    }
    bool keyCapHeld() const {
        return find<QLabel>(QStringLiteral("keyCap"))->property("held").toBool();
    }
};

}  // namespace

class TestSetupSteps : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setDesktopDark(false); }

    // Permissions, microphone, hot key, in that order, with back steps that start each step
    // afresh; confirming the hot-key test completes the setup once and the gate goes.
    void stepsInOrderAndOneCompletion() {
        Setup s;
        QSignalSpy completed(s.m, &AppModel::setupCompletedChanged);
        QCOMPARE(s.gate()->step(), SettingsView::Step::permissions);
        QVERIFY(!s.rig.levelMic.isRunning());

        Setup::click(s.button(QStringLiteral("permissionsContinue")));
        QCOMPARE(s.gate()->step(), SettingsView::Step::micTest);
        s.rig.scheduler.runUntilIdle();  // the meter's start waits off the main thread
        QVERIFY(s.rig.levelMic.isRunning());
        Setup::click(s.button(QStringLiteral("setupBack")));
        QCOMPARE(s.gate()->step(), SettingsView::Step::permissions);
        QVERIFY(!s.rig.levelMic.isRunning());
        Setup::click(s.button(QStringLiteral("permissionsContinue")));
        s.rig.scheduler.runUntilIdle();
        QCOMPARE(s.rig.levelMic.starts(), 2);

        Setup::click(s.button(QStringLiteral("micTestContinue")));
        QCOMPARE(s.gate()->step(), SettingsView::Step::hotkeyTest);
        QVERIFY(!s.rig.levelMic.isRunning());
        QVERIFY(s.m->isSetupHotkeyTest());
        s.key(KeyEdge::Key::rightAlt, true);
        s.key(KeyEdge::Key::rightAlt, false);
        Setup::click(s.button(QStringLiteral("setupBack")));
        QCOMPARE(s.gate()->step(), SettingsView::Step::micTest);
        QVERIFY(!s.m->isSetupHotkeyTest());
        Setup::click(s.button(QStringLiteral("micTestContinue")));
        // A new visit asks for a new press.
        QVERIFY(!s.button(QStringLiteral("hotkeyContinue"))->isEnabled());
        s.key(KeyEdge::Key::rightAlt, true);
        s.key(KeyEdge::Key::rightAlt, false);
        QVERIFY(!s.m->isListening());

        Setup::click(s.button(QStringLiteral("hotkeyContinue")));
        QVERIFY(s.m->setupCompleted());
        QCOMPARE(completed.count(), 1);
        QCOMPARE(s.rig.settings.value(QStringLiteral("setupCompleted")).toString(),
                 QStringLiteral("true"));
        QVERIFY(!s.gate());
        QVERIFY(!s.m->isSetupHotkeyTest());
        QVERIFY(s.root->sidebarColumn());
    }

    // "继续" waits for all three grants, dimmed to 0.35 and deaf to clicks until then; the
    // right column shows the guide until reading and sending keys are both allowed.
    void permissionsPage_data() {
        QTest::addColumn<bool>("ax");
        QTest::addColumn<bool>("post");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("relaunchShown");
        QTest::newRow("nothing") << false << false << false << false;
        QTest::newRow("microphone only") << false << false << true << true;
        QTest::newRow("reading but no key sending") << true << false << true << true;
        QTest::newRow("no microphone") << true << true << false << false;
        QTest::newRow("all three") << true << true << true << false;
    }
    void permissionsPage() {
        QFETCH(bool, ax);
        QFETCH(bool, post);
        QFETCH(bool, mic);
        QFETCH(bool, relaunchShown);
        Setup s({ax, post, mic});
        const bool ready = ax && post && mic;
        QAbstractButton* next = s.button(QStringLiteral("permissionsContinue"));
        QCOMPARE(next->isEnabled(), ready);
        QCOMPARE(Setup::opacity(next), ready ? 1.0 : 0.35);
        QCOMPARE(s.text(QStringLiteral("setupStepTitle")),
                 ready ? QStringLiteral("感谢您的信任，我们重视您的隐私")
                       : QStringLiteral("在这台电脑上设置Orvel"));
        const bool axRow = ax && post;
        QCOMPARE(s.find(QStringLiteral("privacyPanel")) != nullptr, axRow);
        QCOMPARE(s.find(QStringLiteral("accessibilityGuide")) != nullptr, !axRow);
        QCOMPARE(s.find(QStringLiteral("permissionsHint"))->isVisible(), !axRow);
        QCOMPARE(s.button(QStringLiteral("relaunchButton"))->isVisible(), relaunchShown);
        QCOMPARE(s.button(QStringLiteral("accessibilityRow"))->isEnabled(), !axRow);
        QCOMPARE(s.button(QStringLiteral("microphoneRow"))->isEnabled(), !mic);
        Setup::click(next);
        QCOMPARE(s.gate()->step(),
                 ready ? SettingsView::Step::micTest : SettingsView::Step::permissions);
    }

    // The privacy promises hold signed in as well: synced history and organised texts leave
    // this computer, so no promise says that nothing is uploaded.
    void privacyPromisesHoldWhenSignedIn() {
        Setup s;
        QStringList details;
        for (QLabel* label : s.gate()->findChildren<QLabel*>(QStringLiteral("privacyItemDetail")))
            details << label->text();
        QCOMPARE(details.size(), 3);
        for (const QString& detail : details) QVERIFY(!detail.contains(QStringLiteral("不上传")));
        QVERIFY(details.constFirst().contains(QStringLiteral("账户")));
        QVERIFY(details.constFirst().contains(QStringLiteral("Orvel 服务")));
    }

    // Allowing on the page: the switch turns on and the page follows without another click;
    // coming back from the desktop's settings reads the grants again.
    void allowingUpdatesThePage() {
        Setup s({false, true, true});
        s.rig.permissions.grantsOnRequest = true;
        Setup::click(s.button(QStringLiteral("accessibilityRow")));
        QCOMPARE(s.rig.permissions.accessibilityRequests, 1);
        QVERIFY(s.button(QStringLiteral("permissionsContinue"))->isEnabled());
        QVERIFY(s.find(QStringLiteral("privacyPanel")));
        s.rig.devices.list.clear();
        // What the application's coming forward sends, to the model and to the page.
        s.m->applicationDidBecomeActive();
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(!s.button(QStringLiteral("permissionsContinue"))->isEnabled());
    }

    // The meter listens to the microphone chosen in the settings, names it, and its bars rise
    // with that microphone's level.
    void meterOnTheChosenMicrophone() {
        Setup s({}, [](ModelRig& rig) {
            rig.devices.list = {{QStringLiteral("fake"), QStringLiteral("Fake Microphone")},
                                {QStringLiteral("usb"), QStringLiteral("USB 麦克风")}};
            rig.levelMic.setDevices({QStringLiteral("fake"), QStringLiteral("usb")});
            rig.levelMic.play({16000, 1, MicrophoneFormat::Sample::int16}, loudPcm(16000));
        });
        s.m->setMicrophoneUID(QStringLiteral("usb"));
        Setup::click(s.button(QStringLiteral("permissionsContinue")));
        QCOMPARE(s.text(QStringLiteral("micTestDevice")), QStringLiteral("正在听：USB 麦克风"));
        auto* meter = s.find<MicStepMeter>(QStringLiteral("micMeter"));
        QCOMPARE(meter->bars(), QList<double>(16, 0.14));
        s.rig.scheduler.runUntilIdle();  // the meter's start waits off the main thread
        QCOMPARE(s.rig.levelMic.lastDevice(), QStringLiteral("usb"));
        QVERIFY(s.rig.levelMic.waitUntilPlayed());
        s.rig.scheduler.runUntilIdle();
        for (double v : meter->bars()) QVERIFY(v > MicStepMeter::kBlueAbove);
        QVERIFY(!s.find<QLabel>(QStringLiteral("micTestError"))->isVisible());
    }

    // A microphone that will not start: its words in red, the buttons still work.
    void meterThatCannotStart() {
        Setup s({}, [](ModelRig& rig) {
            rig.levelMic.failNextStart(
                {MicrophoneError::Kind::openFailed, QStringLiteral("无法打开麦克风")});
        });
        Setup::click(s.button(QStringLiteral("permissionsContinue")));
        auto* error = s.find<QLabel>(QStringLiteral("micTestError"));
        QVERIFY(!error->isVisible());
        s.rig.scheduler.runUntilIdle();
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), QStringLiteral("无法打开麦克风"));
        Setup::click(s.button(QStringLiteral("micTestOther")));
        QCOMPARE(s.rig.systemSettings.opened,
                 QList<SystemSettings::Page>{SystemSettings::Page::sound});
        Setup::click(s.button(QStringLiteral("micTestContinue")));
        QCOMPARE(s.gate()->step(), SettingsView::Step::hotkeyTest);
    }

    // Only the chosen key passes the test: its press turns the cap blue until the release and
    // enables "是的，继续"; the other Alt key does nothing. Choosing a key asks for a new press.
    void hotkeyTestOnTheChosenKey_data() {
        QTest::addColumn<HotkeyChoice>("choice");
        QTest::addColumn<KeyEdge::Key>("chosen");
        QTest::addColumn<KeyEdge::Key>("other");
        QTest::newRow("right") << HotkeyChoice::rightAlt << KeyEdge::Key::rightAlt
                               << KeyEdge::Key::leftAlt;
        QTest::newRow("left") << HotkeyChoice::leftAlt << KeyEdge::Key::leftAlt
                              << KeyEdge::Key::rightAlt;
    }
    void hotkeyTestOnTheChosenKey() {
        QFETCH(HotkeyChoice, choice);
        QFETCH(KeyEdge::Key, chosen);
        QFETCH(KeyEdge::Key, other);
        Setup s;
        s.m->setHotkey(choice);
        Setup::click(s.button(QStringLiteral("permissionsContinue")));
        Setup::click(s.button(QStringLiteral("micTestContinue")));
        QAbstractButton* next = s.button(QStringLiteral("hotkeyContinue"));
        QCOMPARE(s.text(QStringLiteral("keyCap")), HotkeyChoices::displayName(choice));
        QCOMPARE(Setup::opacity(next), 0.4);

        s.key(other, true);
        QVERIFY(!s.keyCapHeld());
        s.key(other, false);
        QVERIFY(!next->isEnabled());
        QCOMPARE(Setup::opacity(next), 0.4);

        s.key(chosen, true);
        QVERIFY(s.keyCapHeld());
        QVERIFY(!s.m->isListening());
        s.key(chosen, false);
        QVERIFY(!s.keyCapHeld());
        QVERIFY(next->isEnabled());
        QCOMPARE(Setup::opacity(next), 1.0);
        QVERIFY(!s.m->isListening());
    }

    // The picker: choosing the other key switches the cap and subtitle and asks for a new
    // press; "完成" changes nothing.
    void keyPicker() {
        Setup s;
        Setup::click(s.button(QStringLiteral("permissionsContinue")));
        Setup::click(s.button(QStringLiteral("micTestContinue")));
        s.key(KeyEdge::Key::rightAlt, true);
        s.key(KeyEdge::Key::rightAlt, false);
        auto* step = s.find<HotkeyTestView>(QStringLiteral("hotkeyTestStep"));
        Setup::click(s.button(QStringLiteral("hotkeyOther")));
        QVERIFY(step->picker());
        step->picker()->findChild<QAbstractButton*>(QStringLiteral("hotkeyPickerDone"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(s.button(QStringLiteral("hotkeyContinue"))->isEnabled());
        QCOMPARE(s.m->hotkeyChoice(), HotkeyChoice::rightAlt);

        Setup::click(s.button(QStringLiteral("hotkeyOther")));
        step->picker()
            ->findChild<QAbstractButton*>(QStringLiteral("hotkeyChoice_leftOption"))
            ->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!step->picker());
        QCOMPARE(s.m->hotkeyChoice(), HotkeyChoice::leftAlt);
        QCOMPARE(s.text(QStringLiteral("keyCap")), QStringLiteral("左侧 Alt"));
        QVERIFY(
            s.text(QStringLiteral("hotkeySubtitle")).startsWith(QStringLiteral("按住左侧 Alt")));
        QVERIFY(!s.button(QStringLiteral("hotkeyContinue"))->isEnabled());
    }

    // Renders of every step in the desktop's light and dark schemes; the setup stays light.
    void renders() {
        for (int dark = 0; dark < 2; ++dark) {
            const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            setDesktopDark(dark);
            {
                Setup missing({false, false, true});
                const QImage image =
                    saveScreen(missing.root.get(),
                               QStringLiteral("setup-permissions-missing-%1.png").arg(scheme));
                QVERIFY(!isBlank(image));
            }
            Setup s({}, [](ModelRig& rig) {
                rig.levelMic.play({16000, 1, MicrophoneFormat::Sample::int16}, loudPcm(4000));
            });
            QVERIFY(!isBlank(
                saveScreen(s.root.get(), QStringLiteral("setup-permissions-%1.png").arg(scheme))));
            Setup::click(s.button(QStringLiteral("permissionsContinue")));
            s.rig.scheduler.runUntilIdle();  // the meter's start waits off the main thread
            QVERIFY(s.rig.levelMic.waitUntilPlayed());
            s.rig.scheduler.runUntilIdle();
            const QImage mic =
                saveScreen(s.root.get(), QStringLiteral("setup-microphone-%1.png").arg(scheme));
            QVERIFY(!isBlank(mic));
            // The left column is white whatever the desktop's scheme.
            QCOMPARE(QColor(mic.pixel(20, 300)), QColor(Qt::white));
            Setup::click(s.button(QStringLiteral("micTestContinue")));
            s.key(KeyEdge::Key::rightAlt, true);
            QVERIFY(!isBlank(
                saveScreen(s.root.get(), QStringLiteral("setup-hotkey-held-%1.png").arg(scheme))));
            s.key(KeyEdge::Key::rightAlt, false);
            QVERIFY(!isBlank(
                saveScreen(s.root.get(), QStringLiteral("setup-hotkey-%1.png").arg(scheme))));

            // The key picker is a window of its own in the desktop's scheme: every row's key
            // name stands out from the row it is drawn on.
            Setup::click(s.button(QStringLiteral("hotkeyOther")));
            auto* step = s.find<HotkeyTestView>(QStringLiteral("hotkeyTestStep"));
            QDialog* picker = step->picker();
            QVERIFY(picker);
            QCOMPARE(OrvelColorScheme::isDark(picker->palette()), bool(dark));
            const QImage sheet =
                saveScreen(picker, QStringLiteral("setup-hotkey-picker-%1.png").arg(scheme));
            QVERIFY(!isBlank(sheet));
            for (const char* name : {"hotkeyChoice_rightOption", "hotkeyChoice_leftOption"}) {
                auto* row = picker->findChild<QWidget*>(QLatin1String(name));
                QVERIFY(row);
                // The key name, not the whole row: the row's round corners stand out from the
                // window behind them whatever its text does.
                auto* key = row->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
                QVERIFY(key && !key->text().isEmpty());
                const QString why = illegible(key, picker, sheet);
                QVERIFY2(why.isEmpty(), qPrintable(why));
            }
            picker->findChild<QAbstractButton*>(QStringLiteral("hotkeyPickerDone"))->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

QTEST_MAIN(TestSetupSteps)
#include "TestSetupSteps.moc"

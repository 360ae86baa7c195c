// The permission, hot-key and audio panes of the settings on a real model over fakes: the grant
// rows and hints, the once-a-second re-read while the pane shows, each control's setting kept
// over a restart of the model, the microphones by id and name, the deep links, and renders.

#include <QLabel>
#include <QTest>

#include <memory>

#include "ModelRig.h"
#include "Screens.h"
#include "SettingsRender.h"
#include "SettingsScreens.h"
#include "ui/dashboard/RootView.h"
#include "ui/kit/NavigationRow.h"
#include "ui/settings/AudioSettingsPane.h"
#include "ui/settings/HotkeySettingsPane.h"
#include "ui/settings/PermissionSettingsPane.h"
#include "ui/settings/SettingsHubView.h"
#include "ui/settings/SettingsPermissionRow.h"
#include "ui/setup/MicTestView.h"

using namespace orvel;
using namespace orvel::test;

Q_DECLARE_METATYPE(orvel::SettingsPane)

namespace {

const QList<AudioInput> kTwoInputs{{QStringLiteral("fake"), QStringLiteral("Fake Microphone")},
                                   {QStringLiteral("usb"), QStringLiteral("USB 耳麦")}};

std::unique_ptr<QWidget> makePane(const QString& name, AppModel& model) {
    std::unique_ptr<QWidget> pane;
    if (name == QLatin1String("permissions")) {
        pane = std::make_unique<PermissionSettingsPane>(model);
    }
    if (name == QLatin1String("hotkey")) pane = std::make_unique<HotkeySettingsPane>(model);
    if (name == QLatin1String("audio")) pane = std::make_unique<AudioSettingsPane>(model);
    pane->resize(760, 640);
    pane->show();
    return pane;
}

// The menu's items as "value=label".
QStringList menuItems(SettingsMenuRow* row) {
    QStringList items;
    for (QAction* action : row->buildMenu()->actions()) {
        items << action->data().toString() + u'=' + action->text();
    }
    row->menu()->close();
    return items;
}

qsizetype reads(const ModelRig& rig) {
    return rig.log.lines.count(QStringLiteral("permissions.read"));
}

bool visible(QWidget* pane, const QString& name) {
    auto* widget = pane->findChild<QWidget*>(name);
    return widget && widget->isVisible();
}

}  // namespace

class TestDeviceSettingsPanes : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setDesktopDark(false); }

    // Accessibility counts only with both reading and sending keys; the relaunch hint shows
    // while it is missing, the microphone hint only once it is there and the microphone is not.
    void permissionRows_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("post");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<bool>("accessibilityRow");
        QTest::addColumn<bool>("microphoneRow");
        QTest::addColumn<bool>("accessibilityHint");
        QTest::addColumn<bool>("microphoneHint");
        QTest::newRow("all granted") << true << true << true << true << true << false << false;
        QTest::newRow("no key sending") << true << false << true << false << true << true << false;
        QTest::newRow("no reading") << false << true << true << false << true << true << false;
        QTest::newRow("no microphone") << true << true << false << true << false << false << true;
        QTest::newRow("nothing") << false << false << false << false << false << true << false;
    }
    void permissionRows() {
        QFETCH(bool, trusted);
        QFETCH(bool, post);
        QFETCH(bool, mic);
        ModelRig rig;
        rig.permissions.trusted = trusted;
        rig.permissions.post = post;
        if (!mic) rig.devices.list.clear();
        auto view = makePane(QStringLiteral("permissions"), rig.start());
        auto* accessibility = view->findChild<SettingsPermissionRow*>("accessibilityRow");
        auto* microphone = view->findChild<SettingsPermissionRow*>("microphoneRow");
        QTEST(accessibility->granted(), "accessibilityRow");
        QTEST(microphone->granted(), "microphoneRow");
        QTEST(visible(view.get(), "accessibilityHint"), "accessibilityHint");
        QTEST(visible(view.get(), "relaunchButton"), "accessibilityHint");
        QTEST(visible(view.get(), "microphoneHint"), "microphoneHint");
        QVERIFY(!visible(view.get(), "sessionNote"));
        // Accessibility is one switch for the whole desktop: the caption says so and names no
        // program to give it to.
        const QString caption = view->findChild<QLabel*>("pageCaption")->text();
        QCOMPARE(caption, PermissionSettingsPane::caption());
        QVERIFY(!caption.contains(QCoreApplication::applicationFilePath()));
        QVERIFY(caption.contains(QStringLiteral("总开关")));
        QVERIFY(caption.contains(QStringLiteral("重新启动")));
    }

    // A Wayland session is told on the pane what will not work there.
    void waylandSessionNote() {
        ModelRig rig;
        rig.permissions.wayland = true;
        auto view = makePane(QStringLiteral("permissions"), rig.start());
        QVERIFY(visible(view.get(), "sessionNote"));
        QVERIFY(view->findChild<QLabel*>("sessionNote")->text().contains(QStringLiteral("X11")));
    }

    // Each row runs its action on a click, granted or not; the hint's button relaunches.
    void permissionActions() {
        ModelRig rig;
        rig.permissions.post = false;
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("permissions"), m);
        auto* accessibility = view->findChild<SettingsPermissionRow*>("accessibilityRow");
        clickAt(accessibility, onTitle(accessibility));
        QCOMPARE(rig.systemSettings.opened,
                 QList<SystemSettings::Page>{SystemSettings::Page::accessibility});

        // Granted: the click still has the model read the grant again.
        auto* microphone = view->findChild<SettingsPermissionRow*>("microphoneRow");
        QVERIFY(microphone->granted());
        const qsizetype before = reads(rig);
        clickAt(microphone, onTitle(microphone));
        QCOMPARE(reads(rig), before + 1);
        QVERIFY(!m.lastError());

        QTest::mouseClick(view->findChild<QAbstractButton*>("relaunchButton"), Qt::LeftButton);
        QCOMPARE(rig.relauncher.relaunches, 1);
    }

    // The session's accessibility switch is on the pane on every desktop, and says what it did:
    // where the desktop has no settings page for it, the page button points to the switch,
    // and the switch turns reading on. A session that refuses the switch says so too.
    void accessibilitySwitchOnEveryDesktop_data() {
        QTest::addColumn<bool>("settingsPage");
        QTest::addColumn<bool>("switchWorks");
        QTest::newRow("no settings page (i3, openbox)") << false << true;
        QTest::newRow("settings page") << true << true;
        QTest::newRow("switch refused") << false << false;
    }
    void accessibilitySwitchOnEveryDesktop() {
        QFETCH(bool, settingsPage);
        QFETCH(bool, switchWorks);
        ModelRig rig;
        rig.systemSettings.hasPages = settingsPage;
        rig.permissions.trusted = false;
        rig.permissions.grantsOnRequest = switchWorks;
        auto view = makePane(QStringLiteral("permissions"), rig.start());
        auto* page = view->findChild<SettingsPermissionRow*>("accessibilityRow");
        auto* toggle = view->findChild<SettingsPermissionRow*>("accessibilitySwitchRow");
        QVERIFY(toggle && toggle->isVisible() && !toggle->granted());
        auto* message = view->findChild<QLabel*>("accessibilityMessage");
        QVERIFY(!message->isVisible());

        clickAt(page, onTitle(page));
        QCOMPARE(message->isVisible(), !settingsPage);
        if (!settingsPage) QVERIFY(message->text().contains(QStringLiteral("直接打开辅助功能")));
        QCOMPARE(rig.permissions.accessibilityRequests, 0);

        clickAt(toggle, onTitle(toggle));
        QCOMPARE(rig.permissions.accessibilityRequests, 1);
        QVERIFY(message->isVisible());
        QCOMPARE(message->textFormat(), Qt::PlainText);
        if (switchWorks) {
            QVERIFY(message->text().startsWith(QStringLiteral("辅助功能已打开")));
            QVERIFY(message->text().contains(QStringLiteral("重新启动")));
            QVERIFY(toggle->granted() && page->granted());
            QVERIFY(!visible(view.get(), "accessibilityHint"));
        } else {
            QVERIFY(message->text().startsWith(QStringLiteral("辅助功能没能打开")));
            QVERIFY(!toggle->granted());
        }
    }

    // The pane as the hub shows it on a desktop without an accessibility page, after both
    // accessibility buttons were used and the switch refused, light and dark.
    void rendersTheSwitchAndItsMessage() {
        for (int dark = 0; dark < 2; ++dark) {
            setDesktopDark(dark);
            ModelRig rig;
            rig.systemSettings.hasPages = false;
            rig.permissions.trusted = false;
            SettingsHubView hub(rig.start(), SettingsPane::permissions,
                                SettingsHubView::builtInPanes());
            hub.resize(1040, 680);
            hub.show();
            auto* toggle =
                hub.detail()->findChild<SettingsPermissionRow*>("accessibilitySwitchRow");
            clickAt(toggle, onTitle(toggle));
            QVERIFY(hub.detail()->findChild<QLabel*>("accessibilityMessage")->isVisible());
            const QImage image =
                saveScreen(&hub, QStringLiteral("settings-permissions-switch-%1.png")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            QVERIFY(!isBlank(image));
        }
    }

    // Shown, the pane reads the grants at once and then every second while one is missing; a
    // grant made outside shows within a second; once all are there, or once the pane is
    // gone, the ticks ask the desktop nothing.
    void rereadsEverySecondWhileShown() {
        ModelRig rig;
        rig.permissions.trusted = false;
        AppModel& m = rig.start();
        SettingsHubView hub(m, SettingsPane::general, SettingsHubView::builtInPanes());
        hub.resize(1000, 680);
        hub.show();
        rig.wait(std::chrono::seconds(3));
        qsizetype count = reads(rig);
        QTest::mouseClick(hub.row(SettingsPane::permissions), Qt::LeftButton);
        QCOMPARE(reads(rig), count + 1);
        rig.wait(std::chrono::milliseconds(1000));
        QCOMPARE(reads(rig), count + 2);
        rig.wait(std::chrono::milliseconds(2000));
        QCOMPARE(reads(rig), count + 4);

        rig.permissions.trusted = true;
        auto* row = hub.detail()->findChild<SettingsPermissionRow*>("accessibilityRow");
        QVERIFY(!row->granted());
        rig.wait(std::chrono::milliseconds(1000));
        QVERIFY(row->granted());
        QVERIFY(!visible(hub.detail(), "accessibilityHint"));
        count = reads(rig);
        rig.wait(std::chrono::seconds(5));
        QCOMPARE(reads(rig), count);

        // Missing again, but another pane is chosen: nothing ticks.
        rig.permissions.trusted = false;
        m.refreshPermissions();
        QTest::mouseClick(hub.row(SettingsPane::audio), Qt::LeftButton);
        count = reads(rig);
        rig.wait(std::chrono::seconds(5));
        QCOMPARE(reads(rig), count);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // control -> stored value, and what the control shows once the model has started again.
    void controlsReadAndWriteTheirSettings_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("left key") << "hotkey"
                                  << "hotkeyRow"
                                  << "leftOption"
                                  << "hotkey"
                                  << "leftOption"
                                  << "右侧 Alt"
                                  << "左侧 Alt";
        QTest::newRow("right key") << "hotkey"
                                   << "hotkeyRow"
                                   << "rightOption"
                                   << "hotkey"
                                   << "rightOption"
                                   << "右侧 Alt"
                                   << "右侧 Alt";
        QTest::newRow("usb microphone") << "audio"
                                        << "microphoneRow"
                                        << "usb"
                                        << "microphoneUID"
                                        << "usb"
                                        << "自动检测"
                                        << "USB 耳麦";
        QTest::newRow("named default") << "audio"
                                       << "microphoneRow"
                                       << "fake"
                                       << "microphoneUID"
                                       << "fake"
                                       << "自动检测"
                                       << "Fake Microphone";
        QTest::newRow("sounds off") << "audio"
                                    << "interactionSoundsRow"
                                    << ""
                                    << "interactionSounds"
                                    << "false"
                                    << "on"
                                    << "off";
    }
    void controlsReadAndWriteTheirSettings() {
        QFETCH(QString, pane);
        QFETCH(QString, control);
        QFETCH(QString, choice);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, before);
        QFETCH(QString, after);
        ModelRig rig;
        rig.devices.list = kTwoInputs;
        {
            auto view = makePane(pane, rig.start());
            QCOMPARE(shown(view.get(), control), before);
            QVERIFY(operate(view.get(), control, choice));
            QCOMPARE(shown(view.get(), control), after);
        }
        QCOMPARE(rig.settings.value(key).toString(), stored);
        if (key == QLatin1String("hotkey")) {
            QCOMPARE(rig.model->hotkeyChoice() == HotkeyChoice::leftAlt,
                     stored == QLatin1String("leftOption"));
        }

        rig.model.reset();
        rig.scheduler.runUntilIdle();
        auto again = makePane(pane, rig.start());
        QCOMPARE(shown(again.get(), control), after);
        if (auto* menu = again->findChild<SettingsMenuRow*>(control)) {
            QCOMPARE(checkedItems(menu), QStringList{choice});
        }
    }

    // The inputs by id and name after "自动检测", asked of the desktop each time the menu
    // opens; a stored id no connected input has reads "自动检测" with no item checked.
    void microphoneList() {
        ModelRig rig;
        rig.devices.list = kTwoInputs;
        rig.settings.setValue(QStringLiteral("microphoneUID"), QStringLiteral("gone"));
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("audio"), m);
        auto* row = view->findChild<SettingsMenuRow*>("microphoneRow");
        QCOMPARE(row->shownLabel(), QStringLiteral("自动检测"));
        QCOMPARE(menuItems(row),
                 (QStringList{"=自动检测", "fake=Fake Microphone", "usb=USB 耳麦"}));
        QCOMPARE(checkedItems(row), QStringList());

        rig.devices.list.append({QStringLiteral("gone"), QStringLiteral("蓝牙耳机")});
        QCOMPARE(menuItems(row).last(), QStringLiteral("gone=蓝牙耳机"));
        QCOMPARE(checkedItems(row), QStringList{"gone"});
        QCOMPARE(row->shownLabel(), QStringLiteral("蓝牙耳机"));

        QVERIFY(chooseFromMenu(row, QString()));
        QCOMPARE(m.microphoneUID(), QString());
        QCOMPARE(rig.settings.value(QStringLiteral("microphoneUID")).toString(), QString());
        QCOMPARE(row->shownLabel(), QStringLiteral("自动检测"));
        QCOMPARE(checkedItems(row), QStringList{QString()});
    }

    // The microphone chosen here is the one the microphone test listens to and names.
    void theMeterListensToTheChosenMicrophone() {
        ModelRig rig;
        rig.devices.list = kTwoInputs;
        rig.levelMic.setDevices({QStringLiteral("fake"), QStringLiteral("usb")});
        AppModel& m = rig.start();
        {
            auto view = makePane(QStringLiteral("audio"), m);
            QVERIFY(chooseFromMenu(view->findChild<SettingsMenuRow*>("microphoneRow"),
                                   QStringLiteral("usb")));
        }
        MicTestView step(
            m, [] {}, [] {});
        step.resize(1000, 680);
        step.show();
        rig.scheduler.runUntilIdle();  // the meter's start waits off the main thread
        QVERIFY(rig.levelMic.isRunning());
        QCOMPARE(rig.levelMic.lastDevice(), QStringLiteral("usb"));
        QCOMPARE(step.findChild<QLabel*>("micTestDevice")->text(),
                 QStringLiteral("正在听：USB 耳麦"));
    }

    // A settings link opens the hub with the linked pane built in its detail.
    void deepLinksLandOnTheirPane_data() {
        QTest::addColumn<SettingsDeepLink>("link");
        QTest::addColumn<QString>("pane");
        QTest::newRow("permissions") << SettingsDeepLink::permissions << "permissionsPane";
        QTest::newRow("sign-in") << SettingsDeepLink::signIn << "signInPane";
        QTest::newRow("engine") << SettingsDeepLink::engine << "permissionsPane";
    }
    void deepLinksLandOnTheirPane() {
        QFETCH(SettingsDeepLink, link);
        ModelRig rig;
        rig.settings.setValue(QStringLiteral("setupCompleted"), true);
        AppModel& m = rig.start();
        {
            RootView root(m, rig.scheduler);
            root.resize(root.minimumSize());
            root.show();
            m.setSettingsDeepLink(link);
            auto* hub = qobject_cast<SettingsHubView*>(root.sectionScreen());
            QVERIFY(hub && hub->detail());
            QTEST(hub->detail()->objectName(), "pane");
            QTRY_VERIFY(hub->detail()->isVisible());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void renders_data() {
        QTest::addColumn<SettingsPane>("pane");
        QTest::newRow("permissions") << SettingsPane::permissions;
        QTest::newRow("hotkey") << SettingsPane::hotkey;
        QTest::newRow("audio") << SettingsPane::audio;
    }
    // Each pane as the hub shows it, light and dark; the permissions with one grant missing.
    void renders() {
        QFETCH(SettingsPane, pane);
        for (int dark = 0; dark < 2; ++dark) {
            setDesktopDark(dark);
            ModelRig rig;
            rig.permissions.post = false;
            rig.devices.list = kTwoInputs;
            rig.settings.setValue(QStringLiteral("microphoneUID"), QStringLiteral("usb"));
            renderPane(rig.start(), pane, dark);
        }
    }
};

QTEST_MAIN(TestDeviceSettingsPanes)
#include "TestDeviceSettingsPanes.moc"

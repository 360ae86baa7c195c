// The general, personal and about panes of the settings on a real model: each control reads
// and writes its setting (and the choice survives a restart of the model), the labels for
// values the menus do not offer, the update block's states, and renders in light and dark.

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "SettingsRender.h"
#include "SettingsScreens.h"
#include "store/AccountIdentity.h"
#include "support/Brand.h"
#include "ui/settings/AboutSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/PersonalizeSettingsPane.h"
#include "ui/settings/SettingsHubView.h"

using namespace orvel;
using namespace orvel::test;

// These three types appear as data columns below, which store their values through Qt's metatype
// system.
Q_DECLARE_METATYPE(orvel::OutputMode)
Q_DECLARE_METATYPE(orvel::UpdateCheck::Status)
Q_DECLARE_METATYPE(orvel::SettingsPane)

// Stands in for the browser: keeps the addresses it is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    // Kept in the order of the requests; aboutLinks() compares the whole list, so an extra or
    // swapped request fails too.
    QList<QUrl> opened;

  public slots:
    // Called by its name, given as the string "open" to setUrlHandler(). It has to remain a slot
    // that takes one QUrl; renaming it here alone would still compile and then fail to catch
    // anything.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// The name must be "general", "personalize" or "about", since the pane is used right after the
// choice. The pane is shown because several tests ask isVisible(), which is false inside a hidden
// parent. The caller owns the pane and must drop it before the model.
std::unique_ptr<QWidget> makePane(const QString& name, AppModel& model) {
    std::unique_ptr<QWidget> pane;
    if (name == QLatin1String("general")) pane = std::make_unique<GeneralSettingsPane>(model);
    if (name == QLatin1String("personalize")) {
        pane = std::make_unique<PersonalizeSettingsPane>(model);
    }
    if (name == QLatin1String("about")) pane = std::make_unique<AboutSettingsPane>(model);
    pane->resize(760, 640);
    pane->show();
    return pane;
}

// Returns "missing" when no label has that name, so a renamed or absent label shows up as a failed
// comparison instead of a null pointer access.
QString text(QWidget* pane, const QString& name) {
    auto* label = pane->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("missing");
}

}  // namespace

// Tests that look at a pane follow one order: build a ModelRig, put stored values and the fakes'
// starting state in place, call start(), then make the pane. The pane is declared after the rig
// and so goes first, while the model is still there.
class TestSettingsPanes : public QObject {
    Q_OBJECT

  private slots:
    // Tests that switch to the dark desktop do not switch back themselves; this does it after each
    // row, even when a check failed halfway.
    void cleanup() { setDesktopDark(false); }

    // setting -> control -> stored value, and what the control shows once the model has been
    // started again over the same settings.
    void controlsReadAndWriteTheirSettings_data() {
        // Columns run from the pane and its control through the item to pick, the settings key and
        // the stored text, to what the control shows before and after. The choice is empty for
        // toggles and segments, which have nothing to pick from. Toggles show as on or off,
        // segments as checked or unchecked, menus as their label.
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("appearance dark") << "general"
                                         << "appearanceRow"
                                         << "dark"
                                         << "appearance"
                                         << "dark"
                                         << "系统"
                                         << "深色";
        QTest::newRow("appearance light") << "general"
                                          << "appearanceRow"
                                          << "light"
                                          << "appearance"
                                          << "light"
                                          << "系统"
                                          << "浅色";
        // Picks the item whose label is already showing: the label stays as it was, but the
        // setting must hold "system" afterwards.
        QTest::newRow("appearance system") << "general"
                                           << "appearanceRow"
                                           << "system"
                                           << "appearance"
                                           << "system"
                                           << "系统"
                                           << "系统";
        QTest::newRow("launch at login") << "general"
                                         << "launchAtLoginRow"
                                         << ""
                                         << "launchAtLogin"
                                         << "true"
                                         << "off"
                                         << "on";
        // This toggle is on in a fresh installation, so operating it once stores "false".
        QTest::newRow("taskbar entry") << "general"
                                       << "showInDockRow"
                                       << ""
                                       << "showInDock"
                                       << "false"
                                       << "on"
                                       << "off";
        QTest::newRow("keep 30 days") << "general"
                                      << "autoClearRow"
                                      << "30"
                                      << "autoClearDays"
                                      << "30"
                                      << "永不"
                                      << "30 天";
        // 365 days has a label of its own, one year, while 30 is shown as a number of days.
        QTest::newRow("keep a year") << "general"
                                     << "autoClearRow"
                                     << "365"
                                     << "autoClearDays"
                                     << "365"
                                     << "永不"
                                     << "1 年";
        QTest::newRow("as spoken") << "personalize"
                                   << "segment_raw"
                                   << ""
                                   << "outputMode"
                                   << "raw"
                                   << "unchecked"
                                   << "checked";
        // Organize is the mode of a fresh model, so this segment is checked from the start.
        // Operating it again must not clear it, and "organize" has to be in the settings
        // afterwards.
        QTest::newRow("organised") << "personalize"
                                   << "segment_organize"
                                   << ""
                                   << "outputMode"
                                   << "organize"
                                   << "checked"
                                   << "checked";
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
        {
            // The view lives only in this block, because the model it refers to is destroyed
            // further down.
            auto view = makePane(pane, rig.start());
            QCOMPARE(shown(view.get(), control), before);
            QVERIFY(operate(view.get(), control, choice));
            QCOMPARE(shown(view.get(), control), after);
        }
        // Comparing as text lets one column serve every type: a stored true reads as "true" and a
        // stored 30 as "30".
        QCOMPARE(rig.settings.value(key).toString(), stored);
        if (key == QLatin1String("launchAtLogin")) QVERIFY(rig.loginItem.enabled);
        if (key == QLatin1String("appearance")) QCOMPARE(rig.shell.appearance, stored);
        if (key == QLatin1String("showInDock")) QVERIFY(!rig.shell.taskbarEntry);

        // Destroys the model but keeps rig.settings, then lets the scheduler finish what is
        // queued. The second start() builds on the same settings, so the value shown afterwards
        // has to come from the store and not from the old model's memory.
        rig.model.reset();
        rig.scheduler.runUntilIdle();
        auto again = makePane(pane, rig.start());
        QCOMPARE(shown(again.get(), control), after);
    }

    // A fresh installation; then values set by hand that no menu item offers.
    void generalLabels() {
        {
            ModelRig rig;
            auto view = makePane(QStringLiteral("general"), rig.start());
            QCOMPARE(shown(view.get(), "appearanceRow"), QStringLiteral("系统"));
            QCOMPARE(shown(view.get(), "launchAtLoginRow"), QStringLiteral("off"));
            QCOMPARE(shown(view.get(), "showInDockRow"), QStringLiteral("on"));
            QCOMPARE(shown(view.get(), "autoClearRow"), QStringLiteral("永不"));
            QCOMPARE(checkedItems(view->findChild<SettingsMenuRow*>("appearanceRow")),
                     QStringList{"system"});
            // Never clearing is an ordinary menu item whose value is "0", so a fresh installation
            // does have a checked item here.
            QCOMPARE(checkedItems(view->findChild<SettingsMenuRow*>("autoClearRow")),
                     QStringList{"0"});
            QCOMPARE(text(view.get(), "pageTitle"), QStringLiteral("常规"));
        }
        ModelRig rig;
        // Both values go in before start(). Neither is offered by its menu: the unknown appearance
        // is labelled as the system one and 7 as seven days, yet no item may be checked, since
        // none of them is what is stored.
        rig.settings.setValue(QStringLiteral("appearance"), QStringLiteral("sepia"));
        rig.settings.setValue(QStringLiteral("autoClearDays"), 7);
        auto view = makePane(QStringLiteral("general"), rig.start());
        QCOMPARE(shown(view.get(), "appearanceRow"), QStringLiteral("系统"));
        QCOMPARE(shown(view.get(), "autoClearRow"), QStringLiteral("7 天"));
        QCOMPARE(checkedItems(view->findChild<SettingsMenuRow*>("appearanceRow")), QStringList());
        QCOMPARE(checkedItems(view->findChild<SettingsMenuRow*>("autoClearRow")), QStringList());
    }

    // The check mark of the chosen item stands out from the menu it is drawn in: the menu is a
    // window in the desktop's scheme, while the settings page keeps a light one.
    void menuCheckMarksReadOnTheMenu_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop") << false;
        QTest::newRow("dark desktop") << true;
    }
    void menuCheckMarksReadOnTheMenu() {
        QFETCH(bool, dark);
        // The scheme must be in place before the hub and its menu are built, because the colours
        // compared below depend on it.
        setDesktopDark(dark);
        ModelRig rig;
        // In the hub, which keeps its own light palette whatever the desktop's.
        auto view = std::make_unique<SettingsHubView>(rig.start(), SettingsPane::general,
                                                      SettingsHubView::builtInPanes());
        view->resize(760, 640);
        view->show();
        QMenu* menu = view->findChild<SettingsMenuRow*>("appearanceRow")->buildMenu();
        // popup() returns at once, where exec() would block until the menu closed. The wait that
        // follows makes sure the menu is on screen before it is grabbed.
        menu->popup(view->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shown = menu->grab().toImage();
        // Samples the menu's ground three pixels from the right edge at half height, away from the
        // check marks.
        const QRgb behind = shown.pixel(shown.width() - 3, shown.height() / 2);
        int checks = 0;
        for (QAction* action : menu->actions()) {
            // Only the chosen item carries an icon, so the others are skipped. The count after the
            // loop must be exactly one; otherwise a menu without any mark would pass with nothing
            // measured.
            if (action->icon().isNull()) continue;
            ++checks;
            // The mark's most opaque pixel, against the menu's ground.
            const QImage mark = action->icon().pixmap(14, 14).toImage();
            // Starts fully transparent, so the first pixel with any opacity replaces it. The
            // smooth edges of the mark are partly transparent and would give a misleading colour,
            // hence the search for the most opaque pixel.
            QRgb ink = 0;
            for (int y = 0; y < mark.height(); ++y) {
                for (int x = 0; x < mark.width(); ++x) {
                    if (qAlpha(mark.pixel(x, y)) > qAlpha(ink)) ink = mark.pixel(x, y);
                }
            }
            // Rebuilding the colour with qRgb() drops the alpha, so the ratio compares the mark's
            // plain colour with the ground.
            const double ratio = contrastRatio(qRgb(qRed(ink), qGreen(ink), qBlue(ink)), behind);
            QVERIFY2(ratio >= 3.0, qPrintable(QString::number(ratio)));
        }
        QCOMPARE(checks, 1);
        menu->close();
    }

    void autoClearParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("days");
        QTest::newRow("decimal") << "90" << 90;
        // Text that is no number reads as 0, the same value as the menu's "永不" item, and so does
        // empty text.
        QTest::newRow("not a number") << "x" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void autoClearParsing() {
        QFETCH(QString, text);
        QTEST(GeneralSettingsPane::autoClearDays(text), "days");
    }

    // One click on the title flips the setting once; the switch follows the model, and a
    // click right on the switch is the row's click, not a second flip.
    void aToggleRowFlipsOnce() {
        ModelRig rig;
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("general"), m);
        auto* row = view->findChild<SettingsToggleRow*>("showInDockRow");
        // Listens to the model and not to the row, so it counts real changes of the setting,
        // however many widgets saw the click.
        QSignalSpy changed(&m, &AppModel::showInDockChanged);
        clickAt(row, onTitle(row));
        QCOMPARE(changed.count(), 1);
        QVERIFY(!m.showInDock());
        QVERIFY(!row->isOn());
        QCheckBox* toggle = row->toggle();
        // The switch is a child of the row, so its centre is first mapped into the row's
        // coordinates. The setting is off at this point; if switch and row both reacted, it would
        // go on and off again, leaving a count of 3 and the setting off.
        clickAt(row, toggle->mapTo(row, toggle->rect().center()));
        QCOMPARE(changed.count(), 2);
        QVERIFY(m.showInDock());
        QVERIFY(row->isOn());
    }

    // A login item the desktop refuses to add or to remove: the toggle shows what the next
    // login will do, the setting says the same, and the desktop's reason stands under the
    // toggle and in the model's error; the next click that works takes the reason away.
    void launchAtLoginFailure_data() {
        QTest::addColumn<bool>("registered");
        QTest::newRow("cannot add") << false;
        QTest::newRow("cannot remove") << true;
    }
    void launchAtLoginFailure() {
        QFETCH(bool, registered);
        ModelRig rig;
        // The login item and the stored setting start out equal, so a difference found later can
        // only come from the refused change.
        rig.loginItem.enabled = registered;
        rig.settings.setValue(QStringLiteral("launchAtLogin"), registered);
        // While this text is set, the login item refuses changes and gives it as the reason;
        // clearing it further down lets the next attempt through.
        rig.loginItem.failure = QStringLiteral("无法写入自动启动项：磁盘已满");
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("general"), m);
        const QString real = registered ? QStringLiteral("on") : QStringLiteral("off");
        QCOMPARE(shown(view.get(), "launchAtLoginRow"), real);

        QVERIFY(operate(view.get(), QStringLiteral("launchAtLoginRow"), {}));
        // Counts from the creation of the rig: starting the model made no call of its own, and the
        // refused change was tried once, without a retry.
        QCOMPARE(rig.loginItem.log.calls.size(), 1);
        QCOMPARE(rig.loginItem.enabled, registered);
        QCOMPARE(shown(view.get(), "launchAtLoginRow"), real);
        QCOMPARE(m.launchAtLogin(), registered);
        // boolValue() returns an optional, so a setting that had gone missing would fail here as
        // well as a wrong one.
        QCOMPARE(rig.settings.boolValue(QStringLiteral("launchAtLogin")), registered);
        QCOMPARE(m.lastError(), std::optional<QString>(rig.loginItem.failure));
        auto* reason = view->findChild<QLabel*>(QStringLiteral("launchAtLoginError"));
        QVERIFY(reason && reason->isVisible());
        QCOMPARE(reason->text(), rig.loginItem.failure);
        if (!registered)
            saveScreen(view.get(), QStringLiteral("settings-general-launch-refused.png"));

        // The same click now succeeds and the state flips: a row that began unregistered ends
        // enabled and shows "on". The label found earlier must be hidden again.
        rig.loginItem.failure.clear();
        QVERIFY(operate(view.get(), QStringLiteral("launchAtLoginRow"), {}));
        QCOMPARE(rig.loginItem.enabled, !registered);
        QCOMPARE(shown(view.get(), "launchAtLoginRow"),
                 registered ? QStringLiteral("off") : QStringLiteral("on"));
        QVERIFY(!reason->isVisible());
    }

    // Modes without a segment select none and show their own description; a segment then
    // replaces it.
    void outputModes_data() {
        QTest::addColumn<OutputMode>("mode");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("organize");
        QTest::addColumn<QString>("description");
        QTest::newRow("raw") << OutputMode::raw << "checked"
                             << "unchecked"
                             << "识别结果原样插入，不做第二次 AI 处理。";
        // Clean and answer have no segment of their own, so both segments stay unchecked and only
        // the description tells the mode.
        QTest::newRow("clean") << OutputMode::clean << "unchecked"
                               << "unchecked"
                               << "纠正常错词，去口头语和重复；不改顺序和意思。";
        QTest::newRow("organize") << OutputMode::organize << "unchecked"
                                  << "checked"
                                  << "去掉口头禅和重复，把原意收短。不新增事实，不回答问题。";
        QTest::newRow("answer") << OutputMode::answer << "unchecked"
                                << "unchecked"
                                << "把口述当作问题，直接给出简短答案。";
    }
    void outputModes() {
        QFETCH(OutputMode, mode);
        ModelRig rig;
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("personalize"), m);
        // The mode is changed on the model after the pane is built, so the pane has to follow the
        // model and not just read it once.
        m.setOutputMode(mode);
        QTEST(shown(view.get(), "segment_raw"), "raw");
        QTEST(shown(view.get(), "segment_organize"), "organize");
        QTEST(text(view.get(), "modeDescription"), "description");
        // In the raw row this segment is already checked, and operating it must leave the mode at
        // raw.
        QVERIFY(operate(view.get(), QStringLiteral("segment_raw"), {}));
        QCOMPARE(m.outputMode(), OutputMode::raw);
        // The description column belongs to the mode the row began with, so the text for raw is
        // taken from the pane's own function here.
        QCOMPARE(text(view.get(), "modeDescription"),
                 PersonalizeSettingsPane::description(OutputMode::raw));
        QCOMPARE(shown(view.get(), "segment_organize"), QStringLiteral("unchecked"));
    }

    void documentsLine() {
        ModelRig rig;
        auto view = makePane(QStringLiteral("personalize"), rig.start());
        QCOMPARE(text(view.get(), "documentsLine"),
                 QStringLiteral("目录：未选择 · 中文 0 · 英文 0"));
        // The first number is the Chinese count and the second the English one; the two differ so
        // that swapping them would fail.
        QCOMPARE(PersonalizeSettingsPane::documentsLine(QStringLiteral("笔记"), 12, 3),
                 QStringLiteral("目录：笔记 · 中文 12 · 英文 3"));
    }

    // Choosing a folder starts an extraction; while one runs "重新抽词" is off and the
    // indicator shows; with no folder chosen the button still extracts from the dictations.
    void documentsButtons() {
        ModelRig rig;
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("personalize"), m);
        auto* reindex = view->findChild<QPushButton*>("reindexButton");
        auto* indicator = view->findChild<QWidget*>("indexingIndicator");
        QVERIFY(reindex->isEnabled());
        QVERIFY(indicator->isHidden());

        // Holds back the work that runs off the main thread, so that the busy state lasts long
        // enough to be checked. Otherwise the extraction could be over before the next line.
        rig.scheduler.holdOffMain = true;
        reindex->click();
        QVERIFY(!reindex->isEnabled());
        // isHidden() asks about the indicator's own state, whether or not the widgets around it
        // are on screen.
        QVERIFY(!indicator->isHidden());
        rig.scheduler.releaseOffMain();
        // The result still has to travel back to the pane, so the test waits for the button to
        // come on again instead of checking it at once.
        QVERIFY(rig.settle([&] { return reindex->isEnabled(); }));
        QVERIFY(indicator->isHidden());

        rig.scheduler.holdOffMain = true;
        QDir().mkpath(rig.dir.filePath(QStringLiteral("notes")));
        // The answer has to be ready before the click, because it is what the button gets back
        // when it asks for a folder.
        rig.filePicker.answer = rig.dir.filePath(QStringLiteral("notes"));
        view->findChild<QPushButton*>("pickFolderButton")->click();
        // The line names just the last part of the path, and it does so while the extraction is
        // still held. The counts are zero: the folder was only just created and nothing has been
        // read from it.
        QCOMPARE(text(view.get(), "documentsLine"),
                 QStringLiteral("目录：notes · 中文 0 · 英文 0"));
        QVERIFY(!reindex->isEnabled());
        QVERIFY(!indicator->isHidden());
        rig.scheduler.releaseOffMain();
        QVERIFY(rig.settle([&] { return reindex->isEnabled(); }));
        QVERIFY(indicator->isHidden());
    }

    // The installation's id always; the user's once the model publishes one.
    void aboutIdentity() {
        ModelRig rig;
        // Loading is a coroutine; waitFor() blocks until it is done and hands over the result,
        // which this test owns.
        std::unique_ptr<AccountIdentity> account = QCoro::waitFor(
            AccountIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain, &rig.cloud.settings,
                                  rig.cloud.install.get(), rig.cloud.server.url()));
        // Set before start(), so that the model is built with the identity already in place.
        rig.account = account.get();
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("about"), m);
        const QString id = rig.cloud.install->installId();
        // Makes sure there is an id at all; with an empty one the next comparison could pass
        // without showing anything.
        QVERIFY(!id.isEmpty());
        QCOMPARE(text(view.get(), "deviceLine"), QStringLiteral("设备 ID  ") + id);
        QCOMPARE(text(view.get(), "productVersion"), QStringLiteral("Orvel ") + Brand::version());
        auto* user = view->findChild<QLabel*>("userLine");
        QVERIFY(!user->isVisible());

        // The new user id reaches the pane only after accountDidChange() makes the model act on
        // it. Part of that may need the event loop, so the visibility is polled and not read once.
        rig.services.standards = {true, QStringLiteral("u-42")};
        m.accountDidChange();
        rig.scheduler.runUntilIdle();
        QTRY_VERIFY(user->isVisible());
        QCOMPARE(user->text(), QStringLiteral("用户 ID  u-42"));
        // The account was declared after the rig and would therefore be destroyed before the rig's
        // model. The view and then the model are dropped by hand, so that neither outlives the
        // identity it was given.
        view.reset();
        rig.model.reset();
    }

    void updateBlock_data() {
        QTest::addColumn<UpdateCheck::Status>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("progress");
        QTest::newRow("idle") << UpdateCheck::Status::idle()
                              << "后台会静默检测正式新版本，不弹窗、不抢输入焦点。"
                              << "检查更新" << true << false;
        // Checking is the one state here that disables the button and shows the progress bar.
        QTest::newRow("checking") << UpdateCheck::Status::checking() << "正在检查正式版本…"
                                  << "正在检查…" << false << true;
        QTest::newRow("up to date")
            << UpdateCheck::Status::upToDate()
            << "已是最新。更新只替换 App，不清除设置、密钥环、历史或安装身份。"
            << "检查更新" << true << false;
        QTest::newRow("available")
            << UpdateCheck::Status::available(QStringLiteral("2.1.0"))
            << "有新版本 2.1.0。点“安装更新”后会校验签名，完成后重启 Orvel；配置与权限保持不变。"
            << "安装更新" << true << false;
    }
    void updateBlock() {
        QFETCH(UpdateCheck::Status, status);
        QFETCH(bool, enabled);
        QFETCH(bool, progress);
        ModelRig rig;
        AppModel& m = rig.start();
        auto view = makePane(QStringLiteral("about"), m);
        // Sets the status directly, so each state can be shown without a real check for updates.
        m.updateWatch().setStatus(status);
        QTEST(text(view.get(), "updateDetail"), "detail");
        auto* button = view->findChild<QPushButton*>("updateButton");
        QTEST(button->text(), "button");
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(view->findChild<QProgressBar*>("updateProgress")->isVisible(), progress);
        // A disabled button ignores clicks, so the checking row has nothing more to test.
        if (!enabled) return;

        // Available: the interactive installation; otherwise another check.
        const int installs = rig.updater.checks;
        const qsizetype fetches =
            rig.log.lines.count(QStringLiteral("services.fetchLatestVersion"));
        QTest::mouseClick(button, Qt::LeftButton);
        rig.scheduler.runUntilIdle();
        const bool available = status.kind == UpdateCheck::Status::Kind::available;
        // An available version gives 1 installation and 0 fetches, the other enabled states 0 and
        // 1, so a button that did both, or the wrong one, fails.
        QCOMPARE(rig.updater.checks - installs, available ? 1 : 0);
        QCOMPARE(rig.log.lines.count(QStringLiteral("services.fetchLatestVersion")) - fetches,
                 available ? 0 : 1);
    }

    // The links open the privacy statement and the web site in the browser.
    void aboutLinks() {
        UrlCatcher catcher;
        // Catches only addresses with the scheme of the site, so the privacy address must use the
        // same one to arrive here.
        QDesktopServices::setUrlHandler(Brand::siteUrl().scheme(), &catcher, "open");
        ModelRig rig;
        auto view = makePane(QStringLiteral("about"), rig.start());
        QTest::mouseClick(view->findChild<QPushButton*>("privacyLink"), Qt::LeftButton);
        QTest::mouseClick(view->findChild<QPushButton*>("downloadButton"), Qt::LeftButton);
        // Removed before the comparisons, because a failed one returns at once and would leave the
        // handler registered for an object that no longer exists.
        QDesktopServices::unsetUrlHandler(Brand::siteUrl().scheme());
        QCOMPARE(catcher.opened, (QList<QUrl>{Brand::privacyUrl(), Brand::siteUrl()}));
        // The address must be a mail link inside the label's text, not just readable words.
        QVERIFY(text(view.get(), "supportAddress")
                    .contains("mailto:" + AboutSettingsPane::supportAddress));
    }

    void renders_data() {
        QTest::addColumn<SettingsPane>("pane");
        QTest::newRow("general") << SettingsPane::general;
        QTest::newRow("personalize") << SettingsPane::personalize;
        QTest::newRow("about") << SettingsPane::about;
    }
    // Each pane as the hub shows it, under the light and the dark appearance.
    void renders() {
        QFETCH(SettingsPane, pane);
        for (int dark = 0; dark < 2; ++dark) {
            // The scheme comes first and the rig is new for each pass, so that no model or widget
            // made under the light scheme is drawn again under the dark one.
            setDesktopDark(dark);
            ModelRig rig;
            renderPane(rig.start(), pane, dark);
        }
    }
};

QTEST_MAIN(TestSettingsPanes)
#include "TestSettingsPanes.moc"

// The settings hub and the row kit its panes are built from, on a real model: the pane a
// settings link opens, switching panes, hosting a pane made elsewhere, the list's fixed shape;
// the menu row's label and check mark, the permission row, the scrolling page; a render.

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "ModelRig.h"
#include "Screens.h"
#include "SettingsScreens.h"
#include "ui/dashboard/RootView.h"
#include "ui/kit/NavigationRow.h"
#include "ui/settings/AboutSettingsPane.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/settings/PermissionSettingsPane.h"
#include "ui/settings/SettingsHubView.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPermissionRow.h"

using namespace orvel;
using namespace orvel::test;

// Lets the tests below use the pane as a data column and fetch it back by type.
Q_DECLARE_METATYPE(orvel::SettingsPane)

namespace {

// Collects every selected row instead of stopping at the first, so comparing with a list of one
// pane proves both that its row is highlighted and that no other row is.
QList<SettingsPane> highlighted(const SettingsHubView& hub) {
    QList<SettingsPane> out;
    for (SettingsPane pane : SettingsPanes::all) {
        if (hub.row(pane)->isSelected()) out << pane;
    }
    return out;
}

}  // namespace

// Tests that need a model build their own ModelRig and declare the view after it, so the view is
// destroyed while the model it refers to still exists. Keep that order when adding a test.
class TestSettingsHub : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each test and each data row, also after a failed one. Without it the dark scheme
    // that renders() ends on would carry over into whatever runs next.
    void cleanup() { setDesktopDark(false); }

    void panes_data() {
        QTest::addColumn<SettingsPane>("pane");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::newRow("signIn") << SettingsPane::signIn << "signIn"
                                << "账号";
        QTest::newRow("personalize") << SettingsPane::personalize << "personalize"
                                     << "个性化";
        QTest::newRow("permissions") << SettingsPane::permissions << "permissions"
                                     << "权限";
        QTest::newRow("hotkey") << SettingsPane::hotkey << "hotkey"
                                << "快捷键";
        QTest::newRow("audio") << SettingsPane::audio << "audio"
                               << "音频";
        QTest::newRow("general") << SettingsPane::general << "general"
                                 << "常规";
        QTest::newRow("about") << SettingsPane::about << "about"
                               << "关于";
    }
    void panes() {
        QFETCH(SettingsPane, pane);
        QFETCH(QString, raw);
        QCOMPARE(rawValue(pane), raw);
        QCOMPARE(fromRaw<SettingsPane>(raw), pane);
        // The raw names are case-sensitive: "signIn" is recognised, "SIGNIN" gives no pane.
        QVERIFY(!fromRaw<SettingsPane>(raw.toUpper()));
        QTEST(SettingsPanes::title(pane), "title");
        QVERIFY(!SettingsPanes::symbol(pane).isEmpty());
    }

    // The settings section opens the hub on the page its link asks for; a new link builds a
    // new hub, and a choice made in the old one is gone.
    void theLinkChoosesTheFirstPane_data() {
        QTest::addColumn<std::optional<SettingsDeepLink>>("link");
        QTest::addColumn<SettingsPane>("pane");
        QTest::newRow("no link") << std::optional<SettingsDeepLink>() << SettingsPane::permissions;
        QTest::newRow("permissions")
            << std::optional(SettingsDeepLink::permissions) << SettingsPane::permissions;
        QTest::newRow("sign-in") << std::optional(SettingsDeepLink::signIn) << SettingsPane::signIn;
        // An engine link opens the same pane as no link at all.
        QTest::newRow("engine") << std::optional(SettingsDeepLink::engine)
                                << SettingsPane::permissions;
    }
    void theLinkChoosesTheFirstPane() {
        QFETCH(std::optional<SettingsDeepLink>, link);
        QFETCH(SettingsPane, pane);
        ModelRig rig;
        // Stored before start(), so that the model starts with setup already marked as completed.
        rig.settings.setValue(QStringLiteral("setupCompleted"), true);
        AppModel& m = rig.start();
        {
            RootView root(m, rig.scheduler);
            // With a link, the test does not call setSection(): setting the link has to bring up
            // the settings section by itself.
            if (link) {
                m.setSettingsDeepLink(link);
            } else {
                root.setSection(AppSection::settings);
            }
            auto* hub = qobject_cast<SettingsHubView*>(root.sectionScreen());
            QVERIFY(hub);
            QCOMPARE(hub->pane(), pane);
            QCOMPARE(highlighted(*hub), QList<SettingsPane>{pane});

            QTest::mouseClick(hub->row(SettingsPane::about), Qt::LeftButton);
            QCOMPARE(hub->pane(), SettingsPane::about);
            // Picks a link that differs from the row's own: the sign-in row goes on to
            // permissions, the other rows to sign-in. Neither leads to the about pane, so finding
            // about still open would mean that the earlier click had survived.
            m.setSettingsDeepLink(link == SettingsDeepLink::signIn ? SettingsDeepLink::permissions
                                                                   : SettingsDeepLink::signIn);
            auto* rebuilt = qobject_cast<SettingsHubView*>(root.sectionScreen());
            // The second link has replaced the old screen, so hub serves only as an address to
            // compare and must not be dereferenced any more.
            QVERIFY(rebuilt && rebuilt != hub);
            QVERIFY(rebuilt->pane() != SettingsPane::about);
        }
        // Deferred deletions wait for an event loop, which this test does not run. Sending them by
        // hand destroys what the root view gave up while the rig is still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A click anywhere on a row, right of its title too, switches the detail at once to a
    // freshly built pane; a pane made elsewhere is hosted through its factory, and a pane
    // without one shows nothing.
    void switchingPanes() {
        ModelRig rig;
        AppModel& m = rig.start();
        SettingsHubView::PaneFactories panes = SettingsHubView::builtInPanes();
        QStringList made;
        // Replaces any factory already registered for this pane. The lambda notes each call in
        // made, so the test can tell that one click built exactly one widget.
        panes.insert(SettingsPane::signIn, [&made](AppModel&, QWidget* parent) -> QWidget* {
            made << "signIn";
            return new QLabel(QStringLiteral("hosted"), parent);
        });
        panes.remove(SettingsPane::hotkey);
        SettingsHubView hub(m, SettingsPane::permissions, panes);
        hub.resize(1000, 700);
        hub.show();
        QVERIFY(qobject_cast<PermissionSettingsPane*>(hub.detail()));

        NavigationRow* general = hub.row(SettingsPane::general);
        // Aims three pixels inside the right edge, clear of the title, to show that the whole row
        // takes the click.
        QTest::mouseClick(general, Qt::LeftButton, {}, QPoint(general->width() - 3, 4));
        QCOMPARE(hub.pane(), SettingsPane::general);
        QCOMPARE(highlighted(hub), QList<SettingsPane>{SettingsPane::general});
        // A QPointer turns null when its widget is destroyed, which is how the test later sees the
        // old pane go.
        QPointer<QWidget> first = hub.detail();
        QVERIFY(qobject_cast<GeneralSettingsPane*>(first));

        QTest::mouseClick(hub.row(SettingsPane::about), Qt::LeftButton);
        QVERIFY(qobject_cast<AboutSettingsPane*>(hub.detail()));
        QTest::mouseClick(general, Qt::LeftButton);
        // Returning to a pane must build a new widget. Sending the deferred deletions then shows
        // that the earlier one was really destroyed and not kept hidden for reuse.
        QVERIFY(hub.detail() != first);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);

        QTest::mouseClick(hub.row(SettingsPane::signIn), Qt::LeftButton);
        QCOMPARE(made, QStringList{"signIn"});
        QCOMPARE(qobject_cast<QLabel*>(hub.detail())->text(), QStringLiteral("hosted"));
        QVERIFY(hub.isAncestorOf(hub.detail()));
        QTest::mouseClick(hub.row(SettingsPane::hotkey), Qt::LeftButton);
        // The row without a factory still takes the click, but the previous detail must not stay
        // behind.
        QVERIFY(!hub.detail());
    }

    // However wide the window, the list keeps 200 pixels and its order.
    void theListKeepsItsShape() {
        ModelRig rig;
        SettingsHubView hub(rig.start(), SettingsPane::general, SettingsHubView::builtInPanes());
        // Two widths are needed: a list that grew with its window could match 200 at one of them,
        // but not at both.
        for (int width : {800, 1800}) {
            hub.resize(width, 700);
            hub.show();
            QCoreApplication::processEvents();
            QCOMPARE(hub.findChild<QWidget*>("paneList")->width(), 200);
            // Starts at -1 so that a first row at y = 0 passes; after that each row must lie
            // strictly below the one before it, in the order of SettingsPanes::all.
            int last = -1;
            for (SettingsPane pane : SettingsPanes::all) {
                QVERIFY(hub.row(pane)->y() > last);
                last = hub.row(pane)->y();
            }
        }
    }

    void menuLabels_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("18 whole") << "一二三四五六七八九十一二三四五六七八"
                                  << "一二三四五六七八九十一二三四五六七八";
        // The limit is 18 characters. A label of 19 is cut to its first 16 plus the ellipsis, so a
        // cut label is shorter than the longest one shown whole.
        QTest::newRow("19 cut") << "一二三四五六七八九十一二三四五六七八九"
                                << "一二三四五六七八九十一二三四五六…";
        // A flag is one visible character but four UTF-16 units, so 18 flags have a QString size
        // of 72 and must still pass uncut. Counting units would shorten them, and could split a
        // flag in half.
        QTest::newRow("flags count once")
            << QString("🇨🇳").repeated(18) << QString("🇨🇳").repeated(18);
        QTest::newRow("flags cut whole")
            << QString("🇨🇳").repeated(19) << QString("🇨🇳").repeated(16) + "…";
    }
    void menuLabels() {
        QFETCH(QString, label);
        SettingsMenuRow row(QStringLiteral("麦克风"), QStringLiteral("说明"));
        row.setTrailingLabel(label);
        QTEST(row.shownLabel(), "shown");
    }

    // The row announces a choice and changes nothing itself; the check mark sits on the
    // selected value, or on none when the value is no option.
    void menuRowChoices() {
        SettingsMenuRow row(QStringLiteral("外观"), QStringLiteral("说明"));
        row.setOptions({{"a", "甲"}, {"b", "乙"}});
        row.resize(600, 60);
        row.show();
        row.setSelection(QStringLiteral("b"));
        QCOMPARE(checkedItems(&row), QStringList{"b"});
        QSignalSpy chosen(&row, &SettingsMenuRow::chosen);
        QVERIFY(chooseFromMenu(&row, QStringLiteral("a")));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("a"));
        // The pick was "a", yet the row stays on "b": whoever listens to chosen has to call
        // setSelection() for the new value to show.
        QCOMPARE(row.selection(), QStringLiteral("b"));
        // A value outside the options must clear the old mark, not leave it on "b".
        row.setSelection(QStringLiteral("gone"));
        QCOMPARE(checkedItems(&row), QStringList());
    }

    // Granted or not, a click runs the action; the trailing side shows which.
    void permissionRow_data() {
        QTest::addColumn<bool>("granted");
        QTest::newRow("granted") << true;
        QTest::newRow("missing") << false;
    }
    void permissionRow() {
        QFETCH(bool, granted);
        SettingsPermissionRow row(QStringLiteral("辅助功能"), QStringLiteral("说明"),
                                  QStringLiteral("打开系统设置"));
        row.resize(600, 80);
        // isVisible() is false for children of a hidden widget, so the row has to be shown before
        // the checks below mean anything.
        row.show();
        row.setGranted(granted);
        QCOMPARE(row.findChild<QLabel*>("grantedMark")->isVisible(), granted);
        QLabel* action = row.findChild<QLabel*>("permissionAction");
        QCOMPARE(action->isVisible(), !granted);
        QCOMPARE(action->text(), QStringLiteral("打开系统设置"));
        QSignalSpy clicked(&row, &QAbstractButton::clicked);
        // The click lands on the title and not on the action label, so the row itself has to
        // react, in the granted state as well.
        clickAt(&row, onTitle(&row));
        QCOMPARE(clicked.count(), 1);
    }

    // A page taller than its window scrolls, title and caption with it; on a wide window the
    // column keeps to the left at no more than 720 pixels.
    void pageScrollsAndKeepsLeft() {
        SettingsPage page(QStringLiteral("标题"), QStringLiteral("说明"));
        // Twelve rows are meant to be taller than the 300 pixels given below, so that there is
        // something to scroll.
        for (int i = 0; i < 12; ++i) {
            page.addRow(new SettingsToggleRow(QStringLiteral("行"), QStringLiteral("说明")));
        }
        page.resize(1400, 300);
        page.show();
        QCoreApplication::processEvents();
        QVERIFY(page.verticalScrollBar()->maximum() > 0);
        QWidget* column = page.column();
        // A centred column would start at (1400 - 720) / 2 = 340; zero shows that it keeps to the
        // left.
        QCOMPARE(column->x(), 0);
        QCOMPARE(column->width(), 720);
        QVERIFY(column->isAncestorOf(page.findChild<QLabel*>("pageTitle")));
    }

    void renders() {
        for (int dark = 0; dark < 2; ++dark) {
            // Set before the rig and the hub are made, so that both start under this scheme.
            setDesktopDark(dark);
            ModelRig rig;
            SettingsHubView hub(rig.start(), SettingsPane::general,
                                SettingsHubView::builtInPanes());
            hub.resize(1000, 680);
            hub.show();
            // Asks only that something was drawn; there is no comparison with a reference picture.
            // The two file names keep the dark picture from replacing the light one.
            QVERIFY(!isBlank(saveScreen(&hub, dark ? QStringLiteral("settings-hub-dark.png")
                                                   : QStringLiteral("settings-hub-light.png"))));
        }
    }
};

// Widgets need a QApplication, which this macro creates when the test is built with Qt Widgets.
QTEST_MAIN(TestSettingsHub)
#include "TestSettingsHub.moc"

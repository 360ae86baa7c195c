// The dashboard's sidebar on a real model inside the real root: each row sets its section (the
// settings row asks the model to complete the setup first), the power button puts the window
// away, the appearance setting reaches every open window and the tray, and renders.

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "ModelRig.h"
#include "Screens.h"
#include "SettingsScreens.h"
#include "platform/linux/QtAppShell.h"
#include "support/Brand.h"
#include "ui/dashboard/RootView.h"
#include "ui/dashboard/SidebarView.h"
#include "ui/kit/NavigationRow.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/StatusLine.h"
#include "ui/settings/GeneralSettingsPane.h"
#include "ui/shell/DashboardWindow.h"
#include "ui/tray/TrayItem.h"
#include "ui/tray/TrayPopupWindow.h"

using namespace orvel;
using namespace orvel::test;

Q_DECLARE_METATYPE(orvel::AppSection)

namespace {

struct Dashboard {
    ModelRig rig;
    AppModel* m = nullptr;
    DashboardWindow* window = nullptr;
    RootView* root = nullptr;

    Dashboard() {
        rig.settings.setValue(QStringLiteral("setupCompleted"), true);
        m = &rig.start();
        window = new DashboardWindow(*m);
        root = new RootView(*m, rig.scheduler);
        window->setContent(root);
        window->resize(root->minimumSize());
        // The sidebar is made when the window first shows it.
        QVERIFY(!root->findChild<SidebarView*>());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    ~Dashboard() {
        window->closeForGood();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SidebarView* sidebar() const { return root->findChild<SidebarView*>(); }
    NavigationRow* row(AppSection section) const { return sidebar()->row(section); }
    QList<AppSection> highlighted() const {
        QList<AppSection> out;
        for (AppSection s : AppSections::all) {
            if (row(s)->isSelected()) out << s;
        }
        return out;
    }
};

// The icon as pixels, to compare one drawing with another.
QImage pixelsOf(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage();
}

}  // namespace

class TestSidebarView : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setDesktopDark(false); }

    void rows_data() {
        QTest::addColumn<AppSection>("section");
        QTest::addColumn<QString>("title");
        QTest::newRow("home") << AppSection::home << "首页";
        QTest::newRow("history") << AppSection::history << "历史记录";
        QTest::newRow("dictionary") << AppSection::dictionary << "词典";
        QTest::newRow("requests") << AppSection::requests << "AI 提需求";
        QTest::newRow("settings") << AppSection::settings << "设置";
    }
    // A click anywhere on the row, also right of its title, selects the section; the
    // highlight follows the root's selection whoever changes it.
    void rows() {
        QFETCH(AppSection, section);
        Dashboard d;
        NavigationRow* row = d.row(section);
        QTEST(row->text(), "title");
        QCOMPARE(d.highlighted(), QList<AppSection>{AppSection::home});
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
        QCOMPARE(d.root->section(), section);
        QCOMPARE(d.highlighted(), QList<AppSection>{section});
        d.root->setSection(AppSection::home);
        QCOMPARE(d.highlighted(), QList<AppSection>{AppSection::home});
    }

    // The rows in the sections' order, one above the other, the column 220 wide.
    void layout() {
        Dashboard d;
        d.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.window));
        int last = -1;
        for (AppSection s : AppSections::all) {
            QVERIFY(d.row(s)->y() > last);
            last = d.row(s)->y();
        }
        QCOMPARE(d.sidebar()->width(), 220);
        auto text = [&](const char* name) {
            return d.sidebar()->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(text("productName"), QStringLiteral("Orvel"));
        QCOMPARE(text("localBadge"), QStringLiteral("本机"));
        QCOMPARE(text("versionLine"), QStringLiteral("Orvel v") + Brand::version());
        // Signed in, the history is synced: the note may not say it stays only here.
        QCOMPARE(text("localNote"), QStringLiteral("转写保存在本机"));
    }

    // The header's slot holds the application's icon, 28 square in a rounded rectangle: the
    // dark disc drawn, the corners clear.
    void theHeaderShowsTheApplicationsIcon() {
        Dashboard d;
        auto* slot = d.sidebar()->findChild<QLabel*>(QStringLiteral("appIcon"));
        QVERIFY(slot);
        QCOMPARE(slot->size(), QSize(28, 28));
        const QImage image = slot->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QColor disc = image.pixelColor(QPoint(14, 3) * ratio);
        QVERIFY2(disc.lightness() < 60, qPrintable(disc.name()));
        const QColor corner = image.pixelColor(QPoint(0, 0));
        QVERIFY2(corner.lightness() > 128, qPrintable(corner.name()));  // the sidebar behind it
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(!d.window->windowIcon().isNull());
    }

    // The settings row asks the model to complete the setup before it switches. A setup done
    // in an earlier run stays done: the hot-key test's press, seen only in the run that made
    // it, is not asked for again, and no status line says the setup is missing.
    void theSettingsRowCompletesTheSetupFirst_data() {
        QTest::addColumn<bool>("hotkeyTested");
        QTest::newRow("done in an earlier run") << false;
        QTest::newRow("hot key tested in this run") << true;
    }
    void theSettingsRowCompletesTheSetupFirst() {
        QFETCH(bool, hotkeyTested);
        Dashboard d;
        if (hotkeyTested) {
            d.m->setIsSetupHotkeyTest(true);
            d.rig.alt(true);
            d.rig.alt(false);
            d.m->setIsSetupHotkeyTest(false);
        }
        QStringList order;
        QObject::connect(d.m, &AppModel::statusChanged, d.root, [&] { order << "status"; });
        QObject::connect(d.root, &RootView::sectionChanged, d.root, [&] { order << "section"; });
        const QString statusBefore = d.m->status();
        const qsizetype reads = d.rig.log.lines.count(QStringLiteral("permissions.read"));
        QTest::mouseClick(d.row(AppSection::settings), Qt::LeftButton);
        QCOMPARE(d.root->section(), AppSection::settings);
        // The completion checks the permissions again before anything else happens.
        QVERIFY(d.rig.log.lines.count(QStringLiteral("permissions.read")) > reads);
        QCOMPARE(order, QStringList{"section"});
        QCOMPARE(d.m->status(), statusBefore);
        QVERIFY(d.m->setupCompleted());
        QVERIFY(!d.root->statusLine()->isVisible());
        // Chosen again: the model is asked again, nothing visible changes.
        QWidget* screen = d.root->sectionScreen();
        const qsizetype again = d.rig.log.lines.count(QStringLiteral("permissions.read"));
        QTest::mouseClick(d.row(AppSection::settings), Qt::LeftButton);
        QCOMPARE(d.root->sectionScreen(), screen);
        QCOMPARE(d.root->section(), AppSection::settings);
        QVERIFY(d.rig.log.lines.count(QStringLiteral("permissions.read")) > again);
        QCOMPARE(d.m->status(), statusBefore);
    }

    void thePressedRowIsDimmed() {
        Dashboard d;
        NavigationRow* row = d.row(AppSection::history);
        QCOMPARE(row->labelOpacity(), 1.0);
        QTest::mousePress(row, Qt::LeftButton);
        QCOMPARE(row->labelOpacity(), 0.72);
        QTest::mouseRelease(row, Qt::LeftButton);
        QCOMPARE(row->labelOpacity(), 1.0);
    }

    void thePowerButtonPutsTheWindowAway_data() {
        QTest::addColumn<bool>("showInDock");
        QTest::newRow("taskbar entry: minimised") << true;
        QTest::newRow("tray only: hidden") << false;
    }
    void thePowerButtonPutsTheWindowAway() {
        QFETCH(bool, showInDock);
        Dashboard d;
        d.m->setShowInDock(showInDock);
        d.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.window));
        QTest::mouseClick(d.sidebar()->findChild<QToolButton*>("powerButton"), Qt::LeftButton);
        QCOMPARE(d.window->isMinimized(), showInDock);
        QCOMPARE(d.window->isVisible(), showInDock);
        QCOMPARE(DashboardWindow::windows(), QList<DashboardWindow*>{d.window});
    }

    // The appearance chosen in the settings reaches the open dashboard's sidebar, the tray
    // popup and the tray item; "system" gives the desktop's look back.
    void theAppearanceReachesEveryWindow() {
        Dashboard d;
        QtAppShell shell;
        d.rig.shell.log.onCall = [&shell](const QString& call) {
            const QString prefix = QStringLiteral("shell.applyAppearance ");
            if (call.startsWith(prefix)) shell.applyAppearance(call.mid(prefix.size()));
        };
        d.window->show();
        TrayPopupWindow popup;
        popup.show();
        TrayItem item(*d.m);
        d.root->setSection(AppSection::settings);
        auto* general = new GeneralSettingsPane(*d.m);
        general->show();
        auto* appearance = general->findChild<SettingsMenuRow*>("appearanceRow");

        const bool startsDark = OrvelColorScheme::isDark(QApplication::palette());
        const QImage lightItem = pixelsOf(item.icon());
        QVERIFY(!startsDark);
        for (const QString& mode :
             {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("system")}) {
            QVERIFY(chooseFromMenu(appearance, mode));
            QCoreApplication::processEvents();
            const bool dark = mode == QLatin1String("system") ? startsDark : mode == "dark";
            QCOMPARE(OrvelColorScheme::isDark(d.sidebar()->palette()), dark);
            QCOMPARE(OrvelColorScheme::isDark(d.window->palette()), dark);
            QCOMPARE(OrvelColorScheme::isDark(popup.palette()), dark);
            // The tray item is drawn again in the new palette's ink.
            QCOMPARE(pixelsOf(item.icon()), pixelsOf(TrayItem::label(false)));
            QCOMPARE(pixelsOf(item.icon()) == lightItem, !dark);
            // The sidebar's texts are redrawn in the new ink.
            const QColor name = d.sidebar()
                                    ->findChild<QLabel*>("productName")
                                    ->palette()
                                    .color(QPalette::WindowText);
            QCOMPARE(name.lightness() > 128, dark);
        }
        delete general;
    }

    void renders() {
        QImage images[2];
        for (int dark = 0; dark < 2; ++dark) {
            setDesktopDark(dark);
            Dashboard d;
            d.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.window));
            images[dark] = saveScreen(d.sidebar(), dark ? QStringLiteral("sidebar-dark.png")
                                                        : QStringLiteral("sidebar-light.png"));
            QVERIFY(!isBlank(images[dark]));
        }
        QVERIFY(images[0] != images[1]);
    }
};

QTEST_MAIN(TestSidebarView)
#include "TestSidebarView.moc"

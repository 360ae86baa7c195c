// The shell counts the dashboard as hidden only when a dictation hid it: it was open as the
// dictation started and is not shown now. A dashboard the user closed to the tray, or never
// opened, stays closed when the dictation ends. The "system" appearance follows the desktop's
// light or dark preference, live, and the portal's answer is read whatever its wrapping.

#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QTest>
#include <QWindow>

#include "platform/fake/FakeDesktopColorScheme.h"
#include "platform/linux/PortalColorScheme.h"
#include "platform/linux/QtAppShell.h"

using namespace orvel;

namespace {

// A dashboard window in the shell's care, not shown yet.
struct Desk {
    QWindow dashboard;
    QtAppShell shell;
    Desk() {
        dashboard.resize(400, 300);
        shell.setDashboard(&dashboard);
    }
};

bool paletteIsDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

using Preference = DesktopColorScheme::Preference;

}  // namespace

Q_DECLARE_METATYPE(orvel::DesktopColorScheme::Preference)

class TestQtAppShell : public QObject {
    Q_OBJECT

  private slots:
    // What the dashboard was as the dictation started, what happened to it during the
    // dictation, and whether the dictation's end shows it again.
    void hiddenMeansHiddenByTheDictation_data() {
        QTest::addColumn<QString>("atStart");
        QTest::addColumn<QString>("during");
        QTest::addColumn<bool>("hidden");
        QTest::addRow("open, hidden by the dictation") << "open"
                                                       << "hide" << true;
        QTest::addRow("open, stepped aside and given back") << "open"
                                                            << "hide show" << false;
        QTest::addRow("open throughout") << "open"
                                         << "" << false;
        QTest::addRow("closed to the tray") << "closed"
                                            << "" << false;
        QTest::addRow("never opened") << "never"
                                      << "" << false;
        QTest::addRow("closed to the tray, opened by the user during") << "closed"
                                                                       << "show" << false;
    }
    void hiddenMeansHiddenByTheDictation() {
        QFETCH(QString, atStart);
        QFETCH(QString, during);
        QFETCH(bool, hidden);
        Desk desk;
        QWindow& dashboard = desk.dashboard;
        QtAppShell& shell = desk.shell;
        if (atStart != QLatin1String("never")) dashboard.show();
        if (atStart == QLatin1String("closed")) dashboard.hide();
        QVERIFY(!shell.isHidden());  // no dictation yet

        shell.dictationStarts();
        for (const QString& step : during.split(u' ', Qt::SkipEmptyParts)) {
            dashboard.setVisible(step == QLatin1String("show"));
        }
        const bool visibleBefore = dashboard.isVisible();
        QCOMPARE(shell.isHidden(), hidden);
        shell.unhideWithoutActivating();
        QCOMPARE(dashboard.isVisible(), visibleBefore || hidden);
        QVERIFY(!shell.isHidden());
    }

    // Each dictation decides afresh: after the dashboard came back, the user closing it to the
    // tray keeps it closed through the next dictations.
    void eachDictationLooksAgain() {
        Desk desk;
        QWindow& dashboard = desk.dashboard;
        QtAppShell& shell = desk.shell;
        dashboard.show();
        shell.dictationStarts();
        dashboard.hide();
        QVERIFY(shell.isHidden());
        shell.unhideWithoutActivating();
        QVERIFY(dashboard.isVisible());

        dashboard.hide();  // the user closes it to the tray
        QVERIFY(!shell.isHidden());
        for (int i = 0; i < 2; ++i) {
            shell.dictationStarts();
            QVERIFY(!shell.isHidden());
            shell.unhideWithoutActivating();
            QVERIFY(!dashboard.isVisible());
        }
    }

    // The chosen appearance against the desktop's preference: light and dark are forced,
    // anything else follows the desktop, and a change on the desktop applies at once.
    void appearanceFollowsTheDesktop_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Preference>("desktop");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("darkAfterTheDesktopFlips");
        QTest::addRow("system on a dark desktop") << "system" << Preference::dark << true << false;
        QTest::addRow("system on a light desktop")
            << "system" << Preference::light << false << true;
        QTest::addRow("hand-edited value follows too")
            << "sepia" << Preference::dark << true << false;
        QTest::addRow("forced light") << "light" << Preference::dark << false << false;
        QTest::addRow("forced dark") << "dark" << Preference::light << true << true;
    }
    void appearanceFollowsTheDesktop() {
        QFETCH(QString, mode);
        QFETCH(Preference, desktop);
        FakeDesktopColorScheme scheme;
        scheme.change(desktop);
        {
            QtAppShell shell;
            shell.setColorScheme(&scheme);
            shell.applyAppearance(mode);
            QTEST(paletteIsDark(), "dark");
            scheme.change(desktop == Preference::dark ? Preference::light : Preference::dark);
            QTEST(paletteIsDark(), "darkAfterTheDesktopFlips");
            shell.applyAppearance(QStringLiteral("light"));
        }
        // A shell gone no longer answers the desktop.
        scheme.change(Preference::dark);
        QVERIFY(!paletteIsDark());
    }

    void portalValues_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<Preference>("preference");
        const auto wrapped = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
        QTest::addRow("dark") << QVariant(1u) << Preference::dark;
        QTest::addRow("light") << QVariant(2u) << Preference::light;
        QTest::addRow("no preference") << QVariant(0u) << Preference::none;
        QTest::addRow("unknown number") << QVariant(7u) << Preference::none;
        QTest::addRow("not a number") << QVariant(QStringLiteral("dark")) << Preference::none;
        QTest::addRow("read's double wrapping")
            << wrapped(wrapped(QVariant(1u))) << Preference::dark;
        QTest::addRow("once wrapped") << wrapped(QVariant(2u)) << Preference::light;
    }
    void portalValues() {
        QFETCH(QVariant, value);
        QTEST(PortalColorScheme::preferenceOf(value), "preference");
    }
};

QTEST_MAIN(TestQtAppShell)
#include "TestQtAppShell.moc"

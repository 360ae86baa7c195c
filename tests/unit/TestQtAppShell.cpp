// The shell counts the dashboard as hidden only when a dictation hid it: it was open as the
// dictation started and is not shown now. A dashboard the user closed to the tray, or never
// opened, stays closed when the dictation ends.

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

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

}  // namespace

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
};

QTEST_MAIN(TestQtAppShell)
#include "TestQtAppShell.moc"

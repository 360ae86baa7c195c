// The name a real window's application is given on the test desktop, as the status after
// typing says it: a GTK 3 field application, whose window class is its script's file name, is
// named by the desktop entry that claims its class, and by nothing without one.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;

namespace {

constexpr int kTimeoutMs = 15000;

}  // namespace

class TestAppNameDesktop : public QObject {
    Q_OBJECT

  private slots:
    void namesTheWindowsApplication_data() {
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("name");
        QTest::newRow("a desktop entry claims the class") << true << "测试输入框";
        QTest::newRow("no entry: a script's name is no name") << false << "";
    }
    void namesTheWindowsApplication() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        QFETCH(bool, entry);
        QFETCH(QString, name);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QVERIFY(QDir(data.path()).mkpath(QStringLiteral("home/applications")));
        QVERIFY(QDir(data.path()).mkpath(QStringLiteral("system/applications")));
        if (entry) {
            QFile file(data.filePath(QStringLiteral("home/applications/orvel-test-field.desktop")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "[Desktop Entry]\nType=Application\nName=测试输入框\n"
                "StartupWMClass=Gtk_field.py\n");
        }
        // Read when the workspace is made: only the test's own entries count.
        qputenv("XDG_DATA_HOME", data.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", data.filePath(QStringLiteral("system")).toUtf8());
        RealDesktop d;
        DesktopApp app;
        QVERIFY(app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)}));
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(app.pid()), kTimeoutMs);
        const std::optional<RunningApp> front = d.workspace.frontmostApplication();
        QVERIFY(front);
        QCOMPARE(front->pid, app.pid());
        QCOMPARE(front->bundleId, QStringLiteral("Gtk_field.py"));
        QCOMPARE(front->name, name);
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestAppNameDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAppNameDesktop.moc"

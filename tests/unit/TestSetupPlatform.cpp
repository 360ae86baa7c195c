// The setup's Linux ports without a desktop: the relaunch starts our program by path with an
// argument list once the lock is given up, and a failed start keeps this instance; the
// settings page of each desktop and its start through the tool found on PATH.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/linux/DesktopSystemSettings.h"
#include "platform/linux/ProcessRelauncher.h"

using namespace orvel;

Q_DECLARE_METATYPE(orvel::SystemSettings::Page)
Q_DECLARE_METATYPE(std::optional<orvel::DesktopSystemSettings::Command>)

namespace {

// A program that writes whether the lock was given up before it started, then its own path
// and each argument on a line of their own, into out.
QString writeRecorder(const QString& path, const QString& out, const QString& lockMark) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(
        QStringLiteral("#!/bin/sh\n"
                       "if [ -e \"%2\" ]; then echo released; else echo held; fi > \"%1.tmp\"\n"
                       "printf '%s\\n' \"$0\" \"$@\" >> \"%1.tmp\"\n"
                       "/bin/mv \"%1.tmp\" \"%1\"\n")
            .arg(out, lockMark)
            .toUtf8());
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

QStringList waitForLines(const QString& path) {
    QFile file(path);
    // The detached program runs on its own; give it generous time on a loaded machine.
    if (!QTest::qWaitFor([&] { return file.exists(); }, 20000)) return {};
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class TestSetupPlatform : public QObject {
    Q_OBJECT

  private slots:
    // A path with a quote and spaces stays one argument, program and arguments alike, and the
    // program starts only after the lock was given up; then this instance quits.
    void relaunchStartsByPathAfterTheLock() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("it's a dir"));
        QVERIFY(QDir().mkpath(folder));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        const QString mark = dir.filePath(QStringLiteral("released"));
        const QString program =
            writeRecorder(folder + QStringLiteral("/Orvel 'beta' app"), out, mark);
        QVERIFY(!program.isEmpty());
        const QString argument = folder + QStringLiteral("/a \"b\" c'd");
        int quits = 0;
        int retakes = 0;
        ProcessRelauncher relauncher({
            .program = program,
            .arguments = {argument, QStringLiteral("; touch pwned")},
            .releaseLock = [&] { QFile(mark).open(QIODevice::WriteOnly); },
            .retakeLock =
                [&] {
                    ++retakes;
                    return true;
                },
            .quit = [&] { ++quits; },
        });
        QCOMPARE(relauncher.relaunch(), std::nullopt);
        QCOMPARE(waitForLines(out), QStringList({QStringLiteral("released"), program, argument,
                                                 QStringLiteral("; touch pwned")}));
        QCOMPARE(quits, 1);
        QCOMPARE(retakes, 0);
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    // A program that cannot start: the lock is taken back, nothing quits, the answer says so.
    void failedRelaunchKeepsThisInstance() {
        QTemporaryDir dir;
        QStringList calls;
        ProcessRelauncher relauncher({
            .program = dir.filePath(QStringLiteral("gone/orvel")),
            .arguments = {},
            .releaseLock = [&] { calls << QStringLiteral("release"); },
            .retakeLock =
                [&] {
                    calls << QStringLiteral("retake");
                    return true;
                },
            .quit = [&] { calls << QStringLiteral("quit"); },
        });
        const std::optional<QString> failure = relauncher.relaunch();
        QVERIFY(failure);
        QVERIFY(failure->contains(QStringLiteral("Orvel 继续运行")));
        QVERIFY(failure->contains(QStringLiteral("orvel")));
        QCOMPARE(calls, QStringList({QStringLiteral("release"), QStringLiteral("retake")}));
    }

    void desktopPages_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<SystemSettings::Page>("page");
        QTest::addColumn<std::optional<DesktopSystemSettings::Command>>("command");
        using C = DesktopSystemSettings::Command;
        const auto ax = SystemSettings::Page::accessibility;
        const auto sound = SystemSettings::Page::sound;
        QTest::newRow("gnome ax") << "GNOME" << ax
                                  << std::optional(C{"gnome-control-center", {"universal-access"}});
        QTest::newRow("ubuntu sound")
            << "ubuntu:GNOME" << sound << std::optional(C{"gnome-control-center", {"sound"}});
        QTest::newRow("kde ax") << "KDE" << ax
                                << std::optional(C{"systemsettings", {"kcm_access"}});
        QTest::newRow("kde sound")
            << "KDE" << sound << std::optional(C{"systemsettings", {"kcm_pulseaudio"}});
        QTest::newRow("xfce ax") << "XFCE" << ax
                                 << std::optional(C{"xfce4-accessibility-settings", {}});
        QTest::newRow("xfce sound")
            << "XFCE" << sound << std::optional(C{"pavucontrol", {"--tab=4"}});
        QTest::newRow("openbox") << "openbox" << ax << std::optional<C>();
        QTest::newRow("none") << "" << sound << std::optional<C>();
    }
    void desktopPages() {
        QFETCH(QString, desktop);
        QFETCH(SystemSettings::Page, page);
        QFETCH(std::optional<DesktopSystemSettings::Command>, command);
        QCOMPARE(DesktopSystemSettings::commandFor(desktop, page), command);
    }

    // The tool is found on PATH and started with its page; a desktop whose tool is missing,
    // or that has none, answers false so the caller shows its own guide.
    void opensThroughTheToolOnPath() {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        writeRecorder(dir.filePath(QStringLiteral("gnome-control-center")), out,
                      dir.filePath(QStringLiteral("none")));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8());
        DesktopSystemSettings gnome(QStringLiteral("GNOME"));
        const bool opened = gnome.open(SystemSettings::Page::sound);
        DesktopSystemSettings kde(QStringLiteral("KDE"));
        const bool kdeOpened = kde.open(SystemSettings::Page::sound);
        DesktopSystemSettings bare(QStringLiteral("i3"));
        const bool bareOpened = bare.open(SystemSettings::Page::accessibility);
        qputenv("PATH", path);
        QVERIFY(opened);
        QCOMPARE(waitForLines(out).mid(2), QStringList({QStringLiteral("sound")}));
        QVERIFY(!kdeOpened);
        QVERIFY(!bareOpened);
    }
};

QTEST_GUILESS_MAIN(TestSetupPlatform)
#include "TestSetupPlatform.moc"

// Launch at login from the general settings down to the desktop's autostart entry: the row's
// click writes an entry that desktop-file-validate accepts, for an executable whose path has
// spaces and quotes, and the next click removes it; an entry the desktop refuses leaves the
// toggle off with the reason under it.

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ModelRig.h"
#include "SettingsScreens.h"
#include "platform/linux/XdgLoginItem.h"
#include "ui/settings/GeneralSettingsPane.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// desktop-file-validate's verdict on the file: empty when it is valid.
QString validate(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (tool.isEmpty())
        return QStringLiteral("desktop-file-validate is missing (scripts/install-deps)");
    QProcess p;
    p.start(tool, {path});
    if (!p.waitForFinished(30000)) return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitCode() == 0 && output.trimmed().isEmpty() ? QString() : output;
}

// The general pane on a model whose login-item port hands each change on to the desktop's
// entry, and the entry's refusal back as the port's.
struct Pane {
    explicit Pane(XdgLoginItem& entry) {
        rig.loginItem.log.onCall = [this, &entry](const QString& call) {
            const QString prefix = QStringLiteral("loginItem.setEnabled ");
            if (!call.startsWith(prefix)) return;
            const auto done = entry.setEnabled(call.mid(prefix.size()) == "1");
            rig.loginItem.failure = done ? QString() : done.error();
        };
        m = &rig.start();
        pane = std::make_unique<GeneralSettingsPane>(*m);
        pane->resize(760, 600);
        pane->show();
        row = pane->findChild<SettingsToggleRow*>(QStringLiteral("launchAtLoginRow"));
    }
    void clickRow() { clickAt(row, onTitle(row)); }
    QString stored() { return rig.settings.value(QStringLiteral("launchAtLogin")).toString(); }

    ModelRig rig;
    AppModel* m = nullptr;
    std::unique_ptr<GeneralSettingsPane> pane;
    SettingsToggleRow* row = nullptr;
};

}  // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT

  private slots:
    void theRowWritesAndRemovesAValidEntry_data() {
        QTest::addColumn<QString>("executable");
        QTest::newRow("plain") << "/usr/bin/orvel";
        QTest::newRow("spaces and quotes") << "/opt/my apps/or\"vel\" $x`y`";
        QTest::newRow("percent and backslash") << "/home/u/100% \\tools/orvel";
    }
    void theRowWritesAndRemovesAValidEntry() {
        QFETCH(QString, executable);
        QTemporaryDir autostart;
        XdgLoginItem entry(executable, autostart.path());
        Pane p(entry);

        p.clickRow();
        QCOMPARE(p.rig.loginItem.failure, QString());
        QVERIFY(QFile::exists(entry.entryPath()));
        const QString verdict = validate(entry.entryPath());
        QVERIFY2(verdict.isEmpty(), qPrintable(verdict));
        QVERIFY(p.row->isOn());

        p.clickRow();
        QCOMPARE(p.rig.loginItem.failure, QString());
        QVERIFY(!QFile::exists(entry.entryPath()));
        QVERIFY(!p.row->isOn());
        QCOMPARE(p.stored(), QStringLiteral("false"));
    }

    // An autostart folder that cannot be made (a file stands where it should be): the toggle
    // stays off and the pane says why, with the desktop's own reason.
    void aRefusedEntryLeavesTheToggleOffAndSaysWhy() {
        QTemporaryDir root;
        QFile blocker(root.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        XdgLoginItem entry(QStringLiteral("/usr/bin/orvel"),
                           root.filePath(QStringLiteral("config/autostart")));
        Pane p(entry);

        p.clickRow();
        QVERIFY(!entry.isEnabled());
        QVERIFY(!p.row->isOn());
        QCOMPARE(p.stored(), QStringLiteral("false"));
        auto* reason = p.pane->findChild<QLabel*>(QStringLiteral("launchAtLoginError"));
        QVERIFY(reason && reason->isVisible());
        QVERIFY2(reason->text().startsWith(QStringLiteral("无法创建自动启动文件夹：")),
                 qPrintable(reason->text()));
        QCOMPARE(p.m->lastError(), std::optional(reason->text()));
    }
};

QTEST_MAIN(TestLaunchAtLogin)
#include "TestLaunchAtLogin.moc"

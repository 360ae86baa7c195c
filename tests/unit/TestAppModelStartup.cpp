// The model's start-up on real stores in a temporary folder: the order of its port calls, the
// settings it reads and writes back, the rescue of an interrupted dictation's audio, and the
// update loop on virtual time.

#include <QSignalSpy>
#include <QTest>

#include "ModelRig.h"
#include "audio/Wav.h"
#include "platform/linux/XdgLoginItem.h"

using namespace orvel;
using namespace orvel::test;

// Checks what the model does between its start and its first idle moments, and how later setter
// calls reach the stores and the shell. The tests that use the model build their own ModelRig, put
// in place what the start has to find (stored settings, permissions, files on disk), and only then
// call rig.start(), because the start reads them. Results are read back through the rig's fakes,
// its call log and its real stores. Time moves only when a test drives the rig's scheduler. A
// function ending in _data feeds its rows to the test of the same name, which fetches each column
// by name.
class TestAppModelStartup : public QObject {
    Q_OBJECT

  private slots:
    // The recorded port calls against the start-up's order: the overlay, the settings in
    // their order, the first loads, the refreshes (permissions may arm the hot key already),
    // the auto-clear, the live-file rescue, appearance and taskbar, the account task, the
    // arming, the update loop.
    void startupOrder_data() {
        QTest::addColumn<bool>("listenAllowed");
        QTest::addColumn<bool>("liveFile");
        QTest::addColumn<QStringList>("expected");
        QStringList head{"overlay.create"};
        // One expected read per key, in the order of kSettingKeys, so reordering that list changes
        // what this test demands.
        for (const QString& key : kSettingKeys) head << "settings.read " + key;
        head << "permissions.read";
        // autoClearDays is read a second time here: once with the other settings and once more
        // when the auto-clear decides whether to run.
        const QStringList afterRefresh{"settings.read autoClearDays"};
        const QStringList tail{"shell.applyAppearance system", "shell.setTaskbarEntry 1",
                               "services.refreshAccount", "services.accountStandards"};
        // Last, once the dictionary read at the start is published, the wait before its memory
        // goes back.
        const QStringList settled{"scheduler.after 2000ms"};
        // With listening allowed, keys.start follows permissions.read directly and must not appear
        // again in the tail: the arming step finds the key already armed.
        QTest::addRow("permissions arm early")
            << true << false
            << head + QStringList{"keys.start"} + afterRefresh + tail +
                   QStringList{"scheduler.after 2500ms"} + settled;
        QTest::addRow("armed at its own step")
            << false << false
            << head + afterRefresh + tail + QStringList{"keys.start", "scheduler.after 2500ms"} +
                   settled;
        // The expected list equals that of the row above, so the rescue must add no port call of
        // its own to the log.
        QTest::addRow("live file rescued")
            << false << true
            << head + afterRefresh + tail + QStringList{"keys.start", "scheduler.after 2500ms"} +
                   settled;
    }
    void startupOrder() {
        QFETCH(bool, listenAllowed);
        QFETCH(bool, liveFile);
        ModelRig rig;
        rig.permissions.trusted = listenAllowed;
        rig.permissions.listen = listenAllowed;
        if (liveFile) writeLiveFile(rig, pcmOf(8000));
        rig.start();
        QStringList calls;
        // The prefix "settings.read " is 14 characters long, so mid(14) leaves the bare key:
        // "settings.read hotkey" gives "hotkey". Lines that are not setting reads pass through
        // untouched, which keeps the comparison exact for the other ports.
        for (const QString& line : rig.log.lines) {
            // The stores' own setting reads are theirs, not the start-up's.
            if (line.startsWith(QLatin1String("settings.read ")) &&
                !kSettingKeys.contains(line.mid(14)))
                continue;
            calls.append(line);
        }
        QTEST(calls, "expected");
    }

    // A live file left by a crash becomes a failed row that keeps its audio; a failed history
    // write leaves the live file for the next start; nothing to rescue writes nothing.
    void liveFileRescue_data() {
        QTest::addColumn<bool>("liveFile");
        QTest::addColumn<bool>("corpusWritable");
        QTest::addRow("rescued") << true << true;
        QTest::addRow("history write fails") << true << false;
        QTest::addRow("nothing to rescue") << false << true;
    }
    void liveFileRescue() {
        QFETCH(bool, liveFile);
        QFETCH(bool, corpusWritable);
        ModelRig rig;
        const QByteArray pcm = pcmOf(16000);
        if (liveFile) writeLiveFile(rig, pcm);
        // A folder under the database's name makes the store unable to open its file, which is how
        // the history write is made to fail.
        if (!corpusWritable) QDir(rig.root()).mkpath(QStringLiteral("corpus.sqlite"));
        AppModel& m = rig.start();
        const QList<Dictation> rows = rig.rows();
        if (liveFile && corpusWritable) {
            // QCOMPARE leaves the test on a mismatch, so rows[0] is reached only when there is
            // exactly one row.
            QCOMPARE(rows.size(), 1);
            QVERIFY(rows[0].isFailed());
            QCOMPARE(rows[0].engine, QStringLiteral("grok"));
            QCOMPARE(m.archive().loadPcm16(*rows[0].audioFile), pcm);
            QVERIFY(rows[0].audioFile->endsWith(QLatin1String("-RECOVERED.wav")));
            QVERIFY(!rig.liveFileExists());
            QCOMPARE(m.recents().size(), 1);
        } else if (liveFile) {
            // The file must survive with its samples unchanged, not merely exist, or the next
            // start would have nothing whole to rescue.
            QVERIFY(rows.isEmpty());
            QVERIFY(rig.liveFileExists());
            QFile live(rig.audioDir() + QStringLiteral("/") + AudioArchive::liveFileName());
            QVERIFY(live.open(QIODevice::ReadOnly));
            QCOMPARE(Wav::pcmOf(live.readAll()), pcm);
        } else {
            QVERIFY(rows.isEmpty());
            QVERIFY(rig.wavFiles().isEmpty());
        }
    }

    // An empty key means that nothing is stored before the start, so the row shows the default.
    // The field is the name of a model property, and the expected value must match what that
    // property returns.
    void settingsRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::addRow("outputMode raw") << "outputMode" << QVariant("raw") << "outputMode"
                                        << QVariant::fromValue(OutputMode::raw);
        // The stored words and the enumerators differ: "clean" is read as organize, and so are
        // "answer" and an absent value. Of these rows only "raw" gives raw.
        QTest::addRow("outputMode clean") << "outputMode" << QVariant("clean") << "outputMode"
                                          << QVariant::fromValue(OutputMode::organize);
        QTest::addRow("outputMode answer") << "outputMode" << QVariant("answer") << "outputMode"
                                           << QVariant::fromValue(OutputMode::organize);
        QTest::addRow("outputMode absent")
            << "" << QVariant() << "outputMode" << QVariant::fromValue(OutputMode::organize);
        // Text where a switch is expected counts as no value, so the default of true applies
        // instead of a conversion to false.
        QTest::addRow("sounds as text")
            << "interactionSounds" << QVariant("nope") << "interactionSounds" << QVariant(true);
        QTest::addRow("sounds off")
            << "interactionSounds" << QVariant(false) << "interactionSounds" << QVariant(false);
        QTest::addRow("dock as text")
            << "showInDock" << QVariant("no") << "showInDock" << QVariant(true);
        // The stored word for the left key is "leftOption", the same word settingsAreWrittenBack
        // expects on the way out. An unknown word falls back to the right key.
        QTest::addRow("hotkey left") << "hotkey" << QVariant("leftOption") << "hotkeyChoice"
                                     << QVariant::fromValue(HotkeyChoice::leftAlt);
        QTest::addRow("hotkey garbage") << "hotkey" << QVariant("capsLock") << "hotkeyChoice"
                                        << QVariant::fromValue(HotkeyChoice::rightAlt);
        QTest::addRow("appearance")
            << "appearance" << QVariant("dark") << "appearanceMode" << QVariant("dark");
        QTest::addRow("microphone")
            << "microphoneUID" << QVariant("usb-1") << "microphoneUID" << QVariant("usb-1");
        QTest::addRow("auto clear")
            << "autoClearDays" << QVariant(90) << "autoClearDays" << QVariant(90);
        QTest::addRow("setup done")
            << "setupCompleted" << QVariant(true) << "setupCompleted" << QVariant(true);
    }
    void settingsRead() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        ModelRig rig;
        if (!key.isEmpty()) rig.settings.setRaw(key, stored);
        AppModel& m = rig.start();
        // A misspelt property name gives an invalid QVariant, which fails this comparison rather
        // than passing unnoticed.
        QCOMPARE(m.property(field.toLatin1().constData()), expected);
    }

    // The counterpart of the "shell.setTaskbarEntry 1" that startupOrder expects without a stored
    // value: a stored false must reach the shell during the start.
    void showInDockStoredFalseStartsInTheTray() {
        ModelRig rig;
        rig.settings.setValue(QStringLiteral("showInDock"), false);
        rig.start();
        QVERIFY(!rig.shell.taskbarEntry);
    }

    void settingsAreWrittenBack() {
        ModelRig rig;
        AppModel& m = rig.start();
        // The spy records only signals emitted after it is made, so it has to exist before the
        // setter runs.
        QSignalSpy changed(&m, &AppModel::microphoneUIDChanged);
        m.setMicrophoneUID(QStringLiteral("usb-2"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.settings.stringValue(QStringLiteral("microphoneUID")),
                 QStringLiteral("usb-2"));
        m.setInteractionSounds(false);
        QCOMPARE(rig.settings.boolValue(QStringLiteral("interactionSounds")), false);
        m.setOutputMode(OutputMode::raw);
        QCOMPARE(rig.settings.stringValue(QStringLiteral("outputMode")), QStringLiteral("raw"));
        m.setAppearanceMode(QStringLiteral("light"));
        QCOMPARE(rig.shell.appearance, QStringLiteral("light"));
        QCOMPARE(rig.settings.stringValue(QStringLiteral("appearance")), QStringLiteral("light"));
        m.setHotkey(HotkeyChoice::leftAlt);
        QCOMPARE(rig.settings.stringValue(QStringLiteral("hotkey")), QStringLiteral("leftOption"));
        QCOMPARE(
            m.status(),
            QStringLiteral(
                "热键已就绪：按住左侧 Alt 说话，松开出字。点一下开始、再点一下或点对勾也可以。"));
        // The choice must also reach the live hot key, not just the settings and the status text.
        QCOMPARE(rig.hotkey().choice(), HotkeyChoice::leftAlt);
    }

    // The setting is stored at once even during a dictation, but the taskbar entry stays until the
    // recording is over.
    void showInDockWaitsWhileDictating() {
        ModelRig rig;
        rig.stallBackend();
        AppModel& m = rig.start();
        rig.alt(true);
        QVERIFY(m.isRecording());
        m.setShowInDock(false);
        QCOMPARE(rig.settings.boolValue(QStringLiteral("showInDock")), false);
        QVERIFY(rig.shell.taskbarEntry);
        m.cancel();
        // The stored value is already false here, so the setter must still pass it to the shell
        // when nothing has changed in the settings.
        m.setShowInDock(false);
        QVERIFY(!rig.shell.taskbarEntry);
    }

    void autoClearDeletesOldRowsAndAudio() {
        ModelRig rig;
        // Both stores and the model count from the scheduler's clock, so the ages come out the
        // same on each run. The inner block closes the two stores before the model opens the same
        // folder.
        const Date now = rig.scheduler.now();
        {
            // Written 40 days ago, by a store on that day's clock.
            CorpusStore old(rig.root(), [now] { return now - 40 * 86400.0; });
            AudioArchive archive(rig.audioDir());
            const QString file = *archive.saveAttempt(pcmOf(8000));
            QFile f(rig.audioDir() + QStringLiteral("/") + file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The store's shifted clock dates the row but not the file, so the file's own time is
            // set back separately. Qt requires the file to be open for this.
            f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(now.secondsSince1970) - 40 * 86400),
                          QFileDevice::FileModificationTime);
            old.insertDictation({{QStringLiteral("旧的"), QStringLiteral("grok")}, false, file});
            CorpusStore fresh(rig.root(), [now] { return now; });
            fresh.insertDictation({{QStringLiteral("新的"), QStringLiteral("grok")}});
        }
        AppModel& m = rig.start();
        QCOMPARE(rig.rows().size(), 2);
        // Zero days means keep everything, so the row of 40 days must survive this call.
        m.setAutoClearDays(0);
        QCOMPARE(rig.rows().size(), 2);
        QCOMPARE(rig.settings.integerValue(QStringLiteral("autoClearDays")), 0);
        // With a limit of 30 days the row aged 40 days goes and the one written now stays. The
        // scheduler runs before the checks so that work the setter has queued is finished.
        m.setAutoClearDays(30);
        rig.scheduler.runUntilIdle();
        QCOMPARE(rig.rows().size(), 1);
        QCOMPARE(rig.rows()[0].text, QStringLiteral("新的"));
        QCOMPARE(m.recents().size(), 1);
        QVERIFY(rig.wavFiles().isEmpty());
    }

    void launchAtLogin() {
        ModelRig rig;
        AppModel& m = rig.start();
        // The setter and the apply call go together: the checks on the login item and the stored
        // value come after both.
        m.setLaunchAtLogin(true);
        m.applyLaunchAtLogin();
        QVERIFY(rig.loginItem.enabled);
        QCOMPARE(rig.settings.boolValue(QStringLiteral("launchAtLogin")), true);
        // From here the fake login item refuses changes with this message, which must arrive
        // unchanged in lastError().
        rig.loginItem.failure = QStringLiteral("无法写入自动启动项");
        m.setLaunchAtLogin(false);
        m.applyLaunchAtLogin();
        QCOMPARE(m.lastError(), QStringLiteral("无法写入自动启动项"));
        // The entry is still there, so the next login still starts the application.
        QVERIFY(m.launchAtLogin());
        QCOMPARE(rig.settings.boolValue(QStringLiteral("launchAtLogin")), true);
    }

    void xdgAutostartEntry() {
        QTemporaryDir dir;
        // The path holds a space, quotes and a dollar sign, the characters that need quoting or
        // escaping in an Exec line.
        XdgLoginItem item(QStringLiteral("/opt/my apps/or\"vel\"$x"), dir.path());
        QVERIFY(!item.isEnabled());
        QVERIFY(item.setEnabled(true));
        QVERIFY(item.isEnabled());
        QFile f(item.entryPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Type=Application\n"));
        QVERIFY(text.contains("X-GNOME-Autostart-enabled=true\n"));
        // Two layers of escaping apply. Quoting the argument turns or"vel"$x into or\"vel\"\$x,
        // and the string rules of a desktop entry then double each backslash, giving
        // or\\"vel\\"\\$x. The raw literal shows the bytes exactly as they stand in the file.
        QVERIFY2(text.contains(R"(Exec="/opt/my apps/or\\"vel\\"\\$x")"), text.constData());
        QVERIFY(item.setEnabled(false));
        QVERIFY(!item.isEnabled());
        QVERIFY(item.setEnabled(false));  // twice is fine
    }

    // The first check falls at 2500 ms and the next six hours after it. Each edge is tested from
    // both sides: 2499 ms gives none and 1 ms more gives one, then six hours less 1 ms still gives
    // one and the last 1 ms gives two.
    void updateLoopTiming() {
        ModelRig rig;
        rig.start();
        const auto checks = [&] {
            return rig.log.lines.count(QStringLiteral("services.fetchLatestVersion"));
        };
        rig.wait(2499ms);
        QCOMPARE(checks(), 0);
        rig.wait(1ms);
        QCOMPARE(checks(), 1);
        rig.wait(std::chrono::hours(6) - 1ms);
        QCOMPARE(checks(), 1);
        rig.wait(1ms);
        QCOMPARE(checks(), 2);
    }

    void checkForUpdateAsksTheUpdater() {
        ModelRig rig;
        rig.start();
        emit rig.hud().onInstallUpdate();
        // Exactly one check also shows that the start itself did not ask the updater.
        QCOMPARE(rig.updater.checks, 1);
    }

  private:
    // Must run before rig.start(), which looks for the file. The folder is made first because
    // QFile does not create missing folders, and the file is closed on return, so its bytes are
    // written out by then.
    static void writeLiveFile(ModelRig& rig, const QByteArray& pcm) {
        QDir().mkpath(rig.audioDir());
        QFile live(rig.audioDir() + QStringLiteral("/") + AudioArchive::liveFileName());
        QVERIFY(live.open(QIODevice::WriteOnly));
        live.write(Wav::encode(pcm));
    }

    // Both the expected reads and the filter in startupOrder use this list. A further setting read
    // at the start belongs here at its place in the reading order; otherwise the filter drops its
    // line and its order goes unchecked.
    const QStringList kSettingKeys{"hotkey",     "microphoneUID", "interactionSounds",
                                   "appearance", "autoClearDays", "launchAtLogin",
                                   "showInDock", "outputMode",    "setupCompleted"};
};

QTEST_MAIN(TestAppModelStartup)
#include "TestAppModelStartup.moc"

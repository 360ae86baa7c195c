// The back half of a dictation on virtual time: the row written before anything is typed, the
// typing and its outcome, typing a stored dictation again; the model is real over real stores.

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

#include "ModelRig.h"
#include "audio/Wav.h"
#include "store/AtomicFile.h"
#include "store/SqliteDatabase.h"
#include "ui/overlay/OverlayPanel.h"

using namespace orvel;
using namespace orvel::test;

namespace {

void refuseInserts(AppModel& m) {
    QVERIFY(
        m.corpus().database()->exec("CREATE TRIGGER refuse BEFORE INSERT ON dictations "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
}

int reports(const ModelRig& rig, const QString& word) {
    return int(rig.log.lines.count(QStringLiteral("services.reportPipelineResult ") + word));
}

ResultTexts textsOf(const QString& text) {
    ResultTexts t;
    t.text = text;
    t.engine = QStringLiteral("grok");
    t.rawText = text;
    t.normalizedText = text;
    t.processedText = text;
    t.polishState = QStringLiteral("raw");
    t.outputMode = QStringLiteral("raw");
    return t;
}

// An archived recording and the failed history row that keeps it.
std::optional<Dictation> failedRecording(AppModel& m) {
    const auto file = m.archive().saveAttempt(pcmOf(32000));
    if (!file) return std::nullopt;
    return m.corpus().appendFailed("grok", *file);
}

}  // namespace

class TestAppModelInsert : public QObject {
    Q_OBJECT

  private slots:
    // The first read of the target field comes before any typing: the row is already there,
    // with its audio archived and the live file gone.
    void rowIsWrittenBeforeTyping() {
        ModelRig rig;
        rig.willHear("先存再打");
        int rowsAtFirstRead = -1;
        QString typedAtFirstRead;
        rig.ax.setTextSource([&](qint64) {
            const QString t = rig.synth.typed();
            if (rowsAtFirstRead < 0 && !rig.cloud.server.requests().isEmpty()) {
                rowsAtFirstRead = int(rig.rows().size());
                typedAtFirstRead = t;
            }
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        AppModel& m = rig.start();
        rig.dictate();
        const QString inserted = rig.inserted();
        QVERIFY(rig.settle([&] { return m.status() == inserted; }));
        QCOMPARE(rowsAtFirstRead, 1);
        QVERIFY(typedAtFirstRead.isEmpty());
        QCOMPARE(rig.synth.typed(), QStringLiteral("先存再打"));
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].status, QStringLiteral("ok"));
        QVERIFY(rows[0].telemetryAllowed);
        QCOMPARE(rig.wavFiles(), QStringList{rows[0].audioFile.value()});
        QVERIFY(!rig.liveFileExists());
        QCOMPARE(m.corpus().insertMethod(rows[0].id), QStringLiteral("verified_success"));
        QCOMPARE(reports(rig, QStringLiteral("verified_success")), 1);
        QVERIFY(!m.pendingManualCopy());
        QCOMPARE(rig.toastText(), QStringLiteral("已插入"));  // "听错了" is offered
    }

    // At the release the live file gets the rest of the recording appended to what the live
    // saver wrote, never a whole new file: here the disk takes no new file, and the release
    // still leaves every sample in the live file. Killed before its row is written, the
    // dictation comes back whole at the next start.
    void releaseAppendsTheRestToTheLiveFile() {
        ModelRig rig;
        rig.stallBackend();  // recognition never answers: no row is written
        AppModel& m = rig.start();
        rig.tapToStart();
        rig.wait(3s);  // the live saver writes the first second
        QCOMPARE(m.archive().loadLivePcm16().value_or(QByteArray()).size(), 32000);
        const QByteArray more = pcmOf(32002).mid(2);  // not a repeat of the first second
        rig.mic.speak(more);
        QVERIFY(rig.mic.waitUntilPlayed());
        const QString live = rig.audioDir() + QStringLiteral("/") + AudioArchive::liveFileName();
        AtomicFile::setFaultHook([live](AtomicFile::Step step, const QString& path) {
            return step == AtomicFile::Step::create && path == live ? ENOSPC : 0;
        });
        const auto noHook = qScopeGuard([] { AtomicFile::setFaultHook({}); });
        rig.tap();  // finishes
        QVERIFY(m.isFinishing());
        const QByteArray whole = pcmOf(32000) + more;
        QVERIFY(rig.settle([&] { return m.archive().loadLivePcm16() == whole; }));
        QVERIFY(!m.lastError());
        QVERIFY(rig.rows().isEmpty());
        // Kept aside before this dictation is cancelled, which deletes it.
        const QString crashed = rig.root() + QStringLiteral("/crashed.partial");
        QVERIFY(QFile::copy(live, crashed));
        rig.escape();
        QVERIFY(rig.settle([&] { return !m.isListening(); }));

        // The process dies here: the next start finds the live file as it is on disk.
        ModelRig next;
        QVERIFY(QDir().mkpath(next.audioDir()));
        QVERIFY(QFile::copy(crashed,
                            next.audioDir() + QStringLiteral("/") + AudioArchive::liveFileName()));
        AppModel& restarted = next.start();
        const QList<Dictation> rows = next.rows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].isFailed());
        QCOMPARE(restarted.archive().loadPcm16(rows[0].audioFile.value()), whole);
    }

    // The stage timings go into the row's own insert, so the row costs one write before the
    // typing: a database that refuses later changes of those columns still has them.
    void stageTimingsAreWrittenWithTheRow() {
        ModelRig rig;
        rig.willHear("一次写完");
        AppModel& m = rig.start();
        QVERIFY(m.corpus().database()->exec(
            "CREATE TRIGGER refuse_timing BEFORE UPDATE OF capture_ms, stt_ms ON dictations "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        rig.dictate();
        QVERIFY(rig.settle([&] { return m.status() == rig.inserted(); }));
        const QList<Dictation> rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].stageTiming.captureMs);
        QVERIFY(rows[0].stageTiming.sttMs);
    }

    // No row, no typing: the recording goes back into the live file for the next start.
    void nothingIsTypedWhenTheRowCannotBeWritten() {
        ModelRig rig;
        rig.willHear("存不下的话");
        AppModel& m = rig.start();
        refuseInserts(m);
        rig.dictate();
        rig.settle([&] { return m.status() == QLatin1String("本机存档失败 · 未输入"); });
        QCOMPARE(m.status(), QStringLiteral("本机存档失败 · 未输入"));
        rig.settle([&] { return false; }, 40);
        QVERIFY(rig.synth.typed().isEmpty());
        QVERIFY(rig.rows().isEmpty());
        QVERIFY(rig.wavFiles().isEmpty());
        QVERIFY(rig.liveFileExists());
        QVERIFY(m.lastError()->startsWith(QStringLiteral("本机存档失败")));
    }

    // A failed row that cannot be written keeps the archived recording when the live file
    // cannot take it back either.
    void failedRowWriteNeverDeletesTheOnlyCopy() {
        ModelRig rig;
        rig.willHear("", true);
        AppModel& m = rig.start();
        refuseInserts(m);
        rig.dictate();
        QVERIFY(rig.settle([&] { return rig.liveFileExists(); }));  // written after the release
        const QString live = rig.audioDir() + QStringLiteral("/") + AudioArchive::liveFileName();
        QFile::remove(live);
        QVERIFY(QDir().mkpath(live));  // the live file cannot be written
        QVERIFY(rig.releaseReply());
        rig.settle([&] { return m.status() == QLatin1String("没有听清"); });
        QCOMPARE(m.status(), QStringLiteral("没有听清"));
        QCOMPARE(rig.wavFiles().size(), 1);
        const auto pcm = m.archive().loadPcm16(rig.wavFiles()[0]);
        QVERIFY(pcm && pcm->size() > 3200);
        QVERIFY(rig.synth.typed().isEmpty());
    }

    // The fourth unverified insertion into one application in a row stays quiet.
    void fourthUnverifiedInsertionIsQuiet() {
        ModelRig rig;
        rig.ax.setTextSource([](qint64) { return TextSnapshot{}; });  // the field is unreadable
        AppModel& m = rig.start();
        const std::optional<Dictation> row = m.corpus().insertDictation(
            {{QStringLiteral("再打一次"), QStringLiteral("grok")}, true});
        QVERIFY(row);
        const QString unknown = QStringLiteral("unknown_after_injection");
        for (int i = 1; i <= 4; ++i) {
            m.insertAgain(*row);
            QVERIFY(rig.settle([&] { return reports(rig, unknown) == i; }));
            const QString where = rig.tracker->targetName().value();
            if (i < 4) {
                QCOMPARE(m.status(),
                         QStringLiteral("已尝试输入，但无法验证。如未出现，请点此复制。"));
                QCOMPARE(rig.toastText(), QStringLiteral("字出现了吗？"));
            } else {
                QCOMPARE(m.status(),
                         QStringLiteral("已输入 ") + where + QStringLiteral("（未验证）"));
                QCOMPARE(rig.toastText(), QStringLiteral("已输入"));
            }
            QCOMPARE(m.pendingManualCopy(), QStringLiteral("再打一次"));
            QVERIFY(m.pendingCanConfirm());
        }
        QCOMPARE(rig.synth.typed(), QStringLiteral("再打一次").repeated(4));
        QCOMPARE(m.corpus().insertMethod(row->id), unknown);
        QCOMPARE(m.unverifiedInsertId(), row->id);
        QCOMPARE(rig.rows().size(), 1);
        QVERIFY(!m.hotkey().edges().muted);
    }

    // Confirming an unverified insertion records it and brings the usage numbers the home
    // screen and the tray show up to date with the history, as every recorded insertion does.
    void confirmedInsertionRefreshesUsage() {
        ModelRig rig;
        AppModel& m = rig.start();
        const std::optional<Dictation> row =
            m.corpus().insertDictation({{QStringLiteral("确认"), QStringLiteral("grok")}, true});
        QVERIFY(row);
        // The field cannot be read back: the insertion stays unverified until confirmed.
        rig.ax.setTextSource([](qint64) { return TextSnapshot{}; });
        m.insertAgain(*row);
        QVERIFY(rig.settle([&] { return m.pendingCanConfirm(); }));
        QCOMPARE(m.usage().sessionCount, 1);
        // A row the model has not counted yet: only a refresh shows it.
        QVERIFY(
            m.corpus().insertDictation({{QStringLiteral("另一条"), QStringLiteral("grok")}, true}));
        QSignalSpy changed(&m, &AppModel::usageChanged);
        m.confirmUnverifiedSuccess();
        QCOMPARE(m.corpus().insertMethod(row->id), QStringLiteral("user_confirmed"));
        QCOMPARE(m.status(), QStringLiteral("已确认输入"));
        QCOMPARE(changed.count(), 1);
        const UsageStats stored = m.corpus().usageStats();
        QCOMPARE(m.usage().sessionCount, 2);
        QCOMPARE(m.usage().totalChars, stored.totalChars);
        QCOMPARE(m.usage().charsByDay, stored.charsByDay);
        QVERIFY(!m.unverifiedInsertId());
        QVERIFY(!m.pendingCanConfirm());
    }

    void outcomes_data() {
        QTest::addColumn<bool>("inserted");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("manualCopy");
        QTest::addColumn<bool>("canConfirm");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("missing");
        const QString tried = QStringLiteral("已尝试输入，但无法验证。如未出现，请点此复制。");
        QTest::addRow("verified") << false << "verified_success"
                                  << ""
                                  << "已插入 Gedit"
                                  << "" << false << false << "verified_success"
                                  << "";
        QTest::addRow("inserted wins over the method") << true << "unknown_after_injection"
                                                       << ""
                                                       << "已插入 Gedit"
                                                       << "" << false << false << "verified_success"
                                                       << "";
        // The typing names what the field does not hold: here all of it.
        QTest::addRow("likely failed offers only copying")
            << false << "likely_failed"
            << "" << tried << "" << true << false << "likely_failed"
            << "文字";
        // The field holds every character (a word processor reordered an emoji's parts): there
        // is nothing to copy, and pasting would double the text.
        QTest::addRow("likely failed holding everything offers nothing")
            << false << "likely_failed"
            << "partial"
            << "已输入 Gedit（未验证）"
            << "" << false << false << "likely_failed"
            << "";
        // Only the beginning arrived: the offer holds the rest, so pasting never doubles it.
        QTest::addRow("partial offers the rest") << false << "likely_failed"
                                                 << "partial"
                                                 << "只输入了一部分。其余的请点此复制，粘贴在后面。"
                                                 << "" << true << false << "likely_failed"
                                                 << "字";
        QTest::addRow("unknown is unverified")
            << false << "unknown"
            << "" << tried << "" << true << true << "unknown_after_injection"
            << "";
        QTest::addRow("secure input") << false << "known_preflight_failure"
                                      << "secure-input"
                                      << "密码框不能听写。"
                                      << "密码框不能听写。" << false << false << "preflight_secure"
                                      << "";
        QTest::addRow("cancelled copied nothing") << false << "cancelled"
                                                  << "user-cancel"
                                                  << "没有输入，也没有复制。文字在历史里。"
                                                  << "" << false << false << "preflight_focus"
                                                  << "";
    }
    void outcomes() {
        QFETCH(bool, inserted);
        QFETCH(QString, method);
        QFETCH(QString, reason);
        QFETCH(QString, lastError);
        QFETCH(bool, manualCopy);
        QFETCH(bool, canConfirm);
        QFETCH(QString, result);
        QFETCH(QString, missing);
        ModelRig rig;
        AppModel& m = rig.start();
        m.applyInsertOutcome({inserted, method, reason, missing}, QStringLiteral("文字"),
                             QStringLiteral("Gedit"), false, true);
        QTEST(m.status(), "status");
        QCOMPARE(m.lastError().value_or(QString()), lastError);
        QCOMPARE(m.pendingManualCopy().has_value(), manualCopy);
        if (manualCopy) {
            QCOMPARE(*m.pendingManualCopy(), missing.isEmpty() ? QStringLiteral("文字") : missing);
        }
        QCOMPARE(m.pendingCanConfirm(), canConfirm);
        QCOMPARE(reports(rig, result), 1);
        QVERIFY(rig.pasteboard.text.isEmpty());
    }

    // The status names the application as its user knows it: a name in Latin letters or digits
    // set apart from the Chinese, a Chinese one run on; with no name, the field.
    void statusNamesTheApplication_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::newRow("latin") << "Gedit"
                               << "已插入 Gedit";
        QTest::newRow("digits first") << "3D 查看器"
                                      << "已插入 3D 查看器";
        QTest::newRow("chinese") << "文本编辑器"
                                 << "已插入文本编辑器";
        QTest::newRow("the field") << "输入框"
                                   << "已插入输入框";
    }
    void statusNamesTheApplication() {
        QFETCH(QString, name);
        ModelRig rig;
        AppModel& m = rig.start();
        m.applyInsertOutcome({true, QStringLiteral("verified_success"), {}, {}},
                             QStringLiteral("文字"), name, false, false);
        QTEST(m.status(), "status");
    }

    // A refusal that put the text on the clipboard says so and tells why.
    void refusedInsertAgainIsCopied() {
        ModelRig rig;
        rig.permissions.post = false;
        AppModel& m = rig.start();
        const std::optional<Dictation> row =
            m.corpus().insertDictation({{QStringLiteral("贴上去"), QStringLiteral("grok")}, true});
        m.insertAgain(*row);
        QVERIFY(rig.settle([&] { return reports(rig, QStringLiteral("preflight_permission")); }));
        QCOMPARE(rig.pasteboard.text, QStringLiteral("贴上去"));
        QCOMPARE(m.status(), QStringLiteral("已复制。请点回输入框后按 Ctrl+V"));
        QCOMPARE(m.lastError(),
                 QStringLiteral("辅助功能没开，字只在剪贴板。系统设置里打开 Orvel。"));
        QVERIFY(rig.synth.typed().isEmpty());
    }

    // "已复制" only when the clipboard really took the text, after a refused typing as after
    // the copy action of an unverified insertion.
    void copyIsClaimedOnlyWhenItHappened_data() {
        QTest::addColumn<bool>("copyAction");
        QTest::addColumn<bool>("clipboardWorks");
        QTest::addColumn<QString>("status");
        const QString copied = QStringLiteral("已复制。请点回输入框后按 Ctrl+V");
        QTest::addRow("refused typing, copied") << false << true << copied;
        QTest::addRow("refused typing, clipboard refused")
            << false << false << "没有输入，也没有复制。文字在历史里。";
        QTest::addRow("copy action, copied") << true << true << copied;
        QTest::addRow("copy action, clipboard refused")
            << true << false << "没能复制到剪贴板。文字在历史里。";
    }
    void copyIsClaimedOnlyWhenItHappened() {
        QFETCH(bool, copyAction);
        QFETCH(bool, clipboardWorks);
        ModelRig rig;
        if (copyAction) {
            rig.ax.setTextSource([](qint64) { return TextSnapshot{}; });  // unverifiable
        } else {
            rig.permissions.post = false;
            rig.pasteboard.refuseWrites = !clipboardWorks;
        }
        AppModel& m = rig.start();
        const std::optional<Dictation> row =
            m.corpus().insertDictation({{QStringLiteral("贴上去"), QStringLiteral("grok")}, true});
        m.insertAgain(*row);
        QVERIFY(rig.settle([&] { return rig.log.lines.filter("reportPipelineResult").size(); }));
        if (copyAction) {
            QCOMPARE(m.pendingManualCopy(), QStringLiteral("贴上去"));
            rig.pasteboard.refuseWrites = !clipboardWorks;
            m.copyUnverified();
            QVERIFY(!m.pendingManualCopy());
        }
        QTEST(m.status(), "status");
        QCOMPARE(rig.pasteboard.text, clipboardWorks ? QStringLiteral("贴上去") : QString());
    }

    // The failed row of a reused file is looked up by the file's name, never taken on trust:
    // a row deleted since is not written over, and a file a stored dictation already names
    // gets no second row.
    void reusedFileRowIsResolvedByName_data() {
        QTest::addColumn<bool>("failedRowDeleted");
        QTest::addColumn<bool>("storedRowNamesFile");
        QTest::addRow("failed row deleted since") << true << false;
        QTest::addRow("file already stored") << false << true;
    }
    void reusedFileRowIsResolvedByName() {
        QFETCH(bool, failedRowDeleted);
        QFETCH(bool, storedRowNamesFile);
        ModelRig rig;
        AppModel& m = rig.start();
        const std::optional<Dictation> failed = failedRecording(m);
        QVERIFY(failed);
        const QString file = failed->audioFile.value();
        if (failedRowDeleted) m.corpus().deleteDictation(*failed);
        if (storedRowNamesFile) {
            QVERIFY(m.corpus().insertDictation(
                {{QStringLiteral("早就存好"), QStringLiteral("grok")}, true, file}));
        }
        const QList<Dictation> before = m.corpus().rowsWithAudio(file);
        m.setReuseArchived(file, failed);
        const std::optional<PersistedInjection> persisted =
            m.persistBeforeInjection(textsOf(QStringLiteral("本机转写")));
        const QList<Dictation> named = m.corpus().rowsWithAudio(file);
        if (storedRowNamesFile) {
            QVERIFY(!persisted);
            QCOMPARE(named, before);
        } else {
            QVERIFY(persisted);
            QVERIFY(!persisted->priorFailed);
            QVERIFY(persisted->item.id != failed->id);
            QCOMPARE(named.size(), 1);
            QCOMPARE(named[0].text, QStringLiteral("本机转写"));
        }
        QVERIFY(m.archive().exists(file));
    }

    // The failed row of a reused file is found by its name, however old: it is taken over,
    // never joined by a second row, and a cancel gives it back with its audio.
    void failedRowOfTheFileIsTakenOver() {
        ModelRig rig;
        AppModel& m = rig.start();
        const std::optional<Dictation> failed = failedRecording(m);
        QVERIFY(failed);
        const QString file = failed->audioFile.value();
        for (int i = 0; i < 25; ++i)
            QVERIFY(m.corpus().insertDictation({{QStringLiteral("别的"), QStringLiteral("grok")}}));
        m.setReuseArchived(file, std::nullopt);
        const std::optional<PersistedInjection> persisted =
            m.persistBeforeInjection(textsOf(QStringLiteral("重试成功")));
        QVERIFY(persisted);
        QCOMPARE(persisted->item.id, failed->id);
        QVERIFY(persisted->priorFailed && persisted->priorFailed->isFailed());
        QCOMPARE(persisted->priorFailed->id, failed->id);
        QList<Dictation> named = m.corpus().rowsWithAudio(file);
        QCOMPARE(named.size(), 1);
        QCOMPARE(named[0].text, QStringLiteral("重试成功"));
        QCOMPARE(named[0].createdAt, failed->createdAt);
        QVERIFY(!named[0].isFailed());

        m.discardPersisted(*persisted);
        QVERIFY(m.archive().exists(file));
        named = m.corpus().rowsWithAudio(file);
        QCOMPARE(named.size(), 1);
        QVERIFY(named[0].isFailed());
    }

    // Undoing a new row deletes its audio, unless another live row still names the file.
    void discardKeepsAFileAnotherRowNames_data() {
        QTest::addColumn<bool>("shared");
        QTest::addRow("own file") << false;
        QTest::addRow("file another row names") << true;
    }
    void discardKeepsAFileAnotherRowNames() {
        QFETCH(bool, shared);
        ModelRig rig;
        AppModel& m = rig.start();
        const auto file = m.archive().saveAttempt(pcmOf(32000));
        QVERIFY(file);
        if (shared) QVERIFY(m.corpus().appendFailed("grok", *file));
        const std::optional<Dictation> row = m.corpus().insertDictation(
            {{QStringLiteral("撤回"), QStringLiteral("grok")}, true, *file});
        QVERIFY(row);
        m.discardPersisted({*row, std::nullopt});
        QCOMPARE(m.archive().exists(*file), shared);
        QCOMPARE(m.corpus().rowsWithAudio(*file).size(), shared ? 1 : 0);
        QCOMPARE(m.recents().size(), shared ? 1 : 0);
    }

    // A reused file that has gone answers nothing and forgets the reuse.
    void vanishedReusedFileAnswersNothing() {
        ModelRig rig;
        AppModel& m = rig.start();
        m.setReuseArchived(QStringLiteral("gone.wav"), std::nullopt);
        QVERIFY(!m.persistBeforeInjection(textsOf(QStringLiteral("无处可存"))));
        QVERIFY(rig.rows().isEmpty());
    }
};

QTEST_MAIN(TestAppModelInsert)
#include "TestAppModelInsert.moc"

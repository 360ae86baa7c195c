// The plain actions on history rows: delete, copy, clear every recording, listening back to a
// row or one word of it, and problem reports. A real model over real stores in a temporary
// folder; the report inbox is a loopback server.

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "HistoryRig.h"
#include "app/history/HistoryOperations.h"
#include "app/history/HistoryReprocessing.h"
#include "app/requests/ProblemReports.h"

using namespace orvel;
using namespace orvel::test;

class TestHistoryOperations : public QObject {
    Q_OBJECT

  private slots:
    // Everything that can refer to a row is opened on it first: playback, the report editor and a
    // correction draft. One deleteRow must then release them all, or the model would keep pointing
    // at a row that has left the list.
    void deletingARowStopsItsPlayingRemovesItsFileAndClosesItsEditors() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation keep = rig.addRow(QStringLiteral("留下"));
        const Dictation row = rig.addRow(QStringLiteral("删掉这一条"), 2);
        model.historyOperations().loadHistory(true, false);
        HistoryOperations& ops = model.historyOperations();
        ops.togglePlayback(row);
        QCOMPARE(model.playingAudioId(), std::optional<qint64>(row.id));
        ops.setReportingId(row.id);
        model.beginCorrection(row);
        // The path and the old change time are taken while the row still stands, so that the
        // checks after the deletion have something to compare with.
        const QString file = rig.filePath(row);
        QVERIFY(QFile::exists(file));
        const double before = rig.changeTime(row.id);
        // Waiting 1250 ms leaves a fraction in the elapsed time, so the exact comparison of change
        // times below would notice a deletion stamped in whole seconds.
        rig.wait(std::chrono::milliseconds(1250));

        ops.deleteRow(row);

        QVERIFY(!rig.player.playing);
        QCOMPARE(model.playingAudioId(), std::nullopt);
        QVERIFY(!QFile::exists(file));
        // Deletion is a mark, not a removal: the record stays in the store with its change time,
        // which is how a later sync can still learn of it.
        QVERIFY(rig.isDeleted(row.id));
        // The deletion's change time is the model's clock, fraction and all.
        QCOMPARE(rig.changeTime(row.id), rig.scheduler.now().secondsSince1970);
        QVERIFY(rig.changeTime(row.id) > before);
        // The row without a recording must be untouched, which shows that the deletion goes by id.
        QCOMPARE(model.historyRows().size(), 1);
        QCOMPARE(model.historyRows().first().id, keep.id);
        QCOMPARE(ops.reportingId(), std::nullopt);
        QVERIFY(!model.correctionDraft());
        QVERIFY(!model.isListening());
    }

    // Sync asks for records changed after a cursor made of a time and an id. A deletion must
    // therefore get a change time past that cursor, or other devices would never hear of it.
    void aDeletionIsPushedByTheNextSync() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("同步删掉"));
        // The push cursor sits just after the row's last change.
        const double cursor = rig.changeTime(row.id);
        // The step is shorter than a second on purpose. With a cursor at 100.5 the deletion falls
        // at 100.8; cut to whole seconds it would be 100, before the cursor, and the query would
        // return nothing.
        rig.wait(std::chrono::milliseconds(300));
        model.historyOperations().deleteRow(row);
        const QList<CorpusStore::Change> changes =
            model.corpus().changedRecords(cursor, row.id, 100);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().id, row.id);
        QVERIFY(changes.first().record.deleted);
    }

    // After a deletion the list must keep the length the user had scrolled to, not fall back to
    // its first page. Three loads bring in all 260 rows, so removing one leaves 259 and there is
    // still nothing more to load.
    void deletingKeepsTheLoadedLength() {
        HistoryRig rig;
        AppModel& model = rig.start();
        QList<Dictation> rows;
        for (int i = 0; i < 260; ++i) rows.append(rig.addRow(QStringLiteral("第%1条").arg(i)));
        model.historyOperations().loadHistory(true, false);
        model.historyOperations().loadHistory(false, false);
        model.historyOperations().loadHistory(false, false);
        QCOMPARE(model.historyRows().size(), 260);
        // The row comes from the middle of the list, not from an end.
        model.historyOperations().deleteRow(rows[5]);
        QCOMPARE(model.historyRows().size(), 259);
        QVERIFY(!model.historyHasMore());
    }

    // A viewed mode reaches copyText in two ways: passed as an argument, or remembered by the
    // model for that row when viewedInModel is true. Either way a stored mode text wins, and a
    // mode with nothing stored falls back to the final text. The final text is trimmed, so one
    // made of blanks counts as nothing to copy.
    void copyingTakesTheViewedModeOrTheFinalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("viewing");  // -1 none
        QTest::addColumn<bool>("viewedInModel");
        QTest::addColumn<QString>("copied");  // empty: nothing copied
        QTest::newRow("final text")
            << QStringLiteral("  最终文字\n") << -1 << false << QStringLiteral("最终文字");
        QTest::newRow("only blanks") << QStringLiteral(" \n\t ") << -1 << false << QString();
        QTest::newRow("mode stored") << QStringLiteral("最终") << int(OutputMode::answer) << false
                                     << QStringLiteral("回答的结果");
        QTest::newRow("mode not stored, final text")
            << QStringLiteral("最终") << int(OutputMode::organize) << false
            << QStringLiteral("最终");
        QTest::newRow("mode the row shows") << QStringLiteral("最终") << int(OutputMode::answer)
                                            << true << QStringLiteral("回答的结果");
    }
    void copyingTakesTheViewedModeOrTheFinalText() {
        QFETCH(QString, text);
        QFETCH(int, viewing);
        QFETCH(bool, viewedInModel);
        QFETCH(QString, copied);
        HistoryRig rig;
        AppModel& model = rig.start();
        Dictation row = rig.addRow(text, 0, false,
                                   {.text = text,
                                    .rawText = QStringLiteral("原话"),
                                    .polishState = QStringLiteral("changed"),
                                    .outputMode = QStringLiteral("clean")});
        // Answer is the one mode that gets a stored text here, which is what makes the organize
        // case fall back to the final text.
        model.corpus().updateModeText(row.id, OutputMode::answer, QStringLiteral("回答的结果"));
        // The row is read again because the copy returned by addRow was made before the mode text
        // was stored.
        row = rig.stored(row.id).value();
        // In the viewedInModel case this stays empty, so copyText has to find the mode from the
        // model's own record of what the row shows.
        std::optional<OutputMode> mode;
        if (viewing >= 0 && viewedInModel)
            model.historyReprocessing().selectHistoryMode(row, OutputMode(viewing));
        else if (viewing >= 0)
            mode = OutputMode(viewing);
        // The counts and the status are taken after the mode was selected, so whatever selecting
        // did is not mistaken for an effect of copying.
        const qint64 count = rig.pasteboard.count;
        const int writes = rig.injector->pasteboardWrites();
        const QString status = model.status();

        model.historyOperations().copyText(row, mode);

        // With nothing to copy, the user's pasteboard and the status line must both stay as they
        // were; clearing the pasteboard would lose what the user had there.
        if (copied.isEmpty()) {
            QCOMPARE(rig.pasteboard.count, count);
            QCOMPARE(rig.injector->pasteboardWrites(), writes);
            QCOMPARE(model.status(), status);
            return;
        }
        QCOMPARE(rig.pasteboard.text, copied);
        QCOMPARE(rig.injector->pasteboardWrites(), writes + 1);
        QCOMPARE(model.status(), QStringLiteral("已拷贝"));
    }

    // Clearing treats two kinds of row differently. A row with text loses its recording but stays
    // in the history; a failed row has nothing but its recording, so it is deleted with it. The
    // row with text is playing at the time, which shows that playback stops before its file goes.
    void clearingRecordingsDeletesFailedRowsWithAFractionalChangeTime() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation ok = rig.addRow(QStringLiteral("好的"), 1);
        const Dictation failed = rig.addRow(QString(), 1, true);
        model.historyOperations().loadHistory(true, false);
        model.historyOperations().togglePlayback(ok);
        // 437 ms puts a fraction in the clock, so a deletion time rounded to a second would fail
        // the comparison below.
        rig.wait(std::chrono::milliseconds(437));

        model.historyOperations().clearAudioArchive();
        // The clearing finishes through the scheduler, so the list, the status and the files are
        // checked after it has run dry.
        rig.scheduler.runUntilIdle();

        QVERIFY(!rig.player.playing);
        QCOMPARE(model.playingAudioId(), std::nullopt);
        QVERIFY(rig.wavFiles().isEmpty());
        QVERIFY(rig.isDeleted(failed.id));
        QVERIFY(!rig.isDeleted(ok.id));
        // Not a whole second that could fall below the sync's push cursor.
        QCOMPARE(rig.changeTime(failed.id), rig.scheduler.now().secondsSince1970);
        QCOMPARE(model.historyRows().size(), 1);
        // The reloaded row no longer names a file. The next step passes this fresh row, not the
        // older copy, which still carries the name.
        QCOMPARE(model.historyRows().first().audioFile, std::nullopt);
        QCOMPARE(model.status(), QStringLiteral("已清空全部录音"));
        // Its play action then says the recording was cleared.
        model.historyOperations().togglePlayback(model.historyRows().first());
        QCOMPARE(model.status(), QStringLiteral("录音已清理，无法播放"));
    }

    // Clearing thousands of rows and recordings runs off the main thread: the database and the
    // folder are done while this thread still turns and the lists are untouched; then each list
    // is reloaded once.
    void bulkClearsRunOffTheMainThreadAndReloadOnce_data() {
        // The flag chooses between the two ways in: clearing by hand, or setting a limit of 30
        // days that old rows and files have already passed.
        QTest::addColumn<bool>("automatic");
        QTest::newRow("every recording") << false;
        QTest::newRow("older than 30 days") << true;
    }
    // The database and the files are watched directly while the model's signals are counted. That
    // separates the two halves of the work: the clearing itself, and the single publishing of its
    // result back on this thread.
    void bulkClearsRunOffTheMainThreadAndReloadOnce() {
        QFETCH(bool, automatic);
        constexpr int kRows = 4000;
        HistoryRig rig;
        AppModel& model = rig.start();
        const Date now = rig.scheduler.now();
        {
            // Half of them failed; the automatic case writes them 40 days ago, but for the last.
            CorpusStore writer(rig.root(), [&] { return automatic ? now - 40 * 86400.0 : now; });
            QVERIFY(QDir().mkpath(rig.audioDir()));
            // One transaction covers all the inserts, since committing 4000 times would be slow.
            // The lambda answers with false on failure because QVERIFY does a bare return, which a
            // function returning bool cannot contain.
            QVERIFY(writer.database()->transaction([&] {
                for (int i = 0; i < kRows; ++i) {
                    const QString file = QStringLiteral("a%1.wav").arg(i);
                    QFile wav(QDir(rig.audioDir()).filePath(file));
                    // The flush has to come before the file time is set: bytes written out later
                    // would move the modification time back to the present.
                    if (!wav.open(QIODevice::WriteOnly) || wav.write("RIFF") != 4 || !wav.flush())
                        return false;
                    // The file is aged along with its row, so both the record and the recording
                    // are 40 days old.
                    if (automatic &&
                        !wav.setFileTime(QDateTime::fromSecsSinceEpoch(
                                             qint64(now.secondsSince1970) - 40 * 86400),
                                         QFileDevice::FileModificationTime))
                        return false;
                    // Odd rows fail, which gives 2000 failed rows with empty text and 2000 good
                    // ones.
                    const bool failed = i % 2 == 1;
                    if (!writer.insertDictation(
                            {.texts = {failed ? QString() : QStringLiteral("话"),
                                       QStringLiteral("grok")},
                             .audioFile = file,
                             .status = failed ? QStringLiteral("failed") : QStringLiteral("ok")}))
                        return false;
                }
                return true;
            }));
            CorpusStore fresh(rig.root(), [&] { return now; });
            // One row of today without a recording must survive both cases.
            QVERIFY(fresh.insertDictation({{QStringLiteral("新的"), QStringLiteral("grok")}}));
        }
        model.historyOperations().loadHistory(true, false);
        QSignalSpy recents(&model, &AppModel::recentsChanged);
        QSignalSpy rows(&model, &AppModel::historyRowsChanged);
        QSignalSpy usage(&model, &AppModel::usageChanged);
        // By hand, the 2000 failed rows go and 2000 good ones stay with the new row, 2001 in all.
        // Automatically, all 4000 old rows go, whether they failed or not, and 1 is left.
        const int liveAfter = automatic ? 1 : 1 + kRows / 2;
        SqliteDatabase* db = model.corpus().database();
        // A query that yields no row gives -1, which can never equal the expected count, so a
        // failed read cannot pass for a finished clearing.
        const auto live = [db] {
            SqliteStatement s = db->prepare("SELECT COUNT(*) FROM dictations WHERE deleted = 0;");
            return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
        };
        // Deleted rows are counted here too, because the question is whether the file name is
        // still in the record.
        const auto withFile = [db] {
            SqliteStatement s =
                db->prepare("SELECT COUNT(*) FROM dictations WHERE audio_file IS NOT NULL;");
            return s.step() == SqliteStatement::Step::row ? int(s.int64(0)) : -1;
        };

        if (automatic)
            model.setAutoClearDays(30);
        else
            model.historyOperations().clearAudioArchive();

        // QTRY keeps this thread's event loop turning while it polls, but does not run the rig's
        // scheduler. The database and folder can therefore be done while the model's own finishing
        // step is still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(live() == liveAfter && rig.wavFiles().isEmpty(), 60000);
        // The operation still counts as running, and no list has announced a change, until that
        // finishing step is allowed to run.
        QVERIFY(model.historyOperations().isClearing());
        QCOMPARE(recents.count() + rows.count() + usage.count(), 0);

        // Now the finishing step runs and each list is reloaded for the whole batch, not once per
        // row.
        rig.scheduler.runUntilIdle();
        QVERIFY(!model.historyOperations().isClearing());
        QCOMPARE(recents.count(), 1);
        QVERIFY(rows.count() <= 1);
        QCOMPARE(usage.count(), 1);
        // The recent list stops at 20 entries, so 2001 live rows show 20 and a single live row
        // shows 1.
        QCOMPARE(model.recents().size(), std::min(liveAfter, 20));
        QCOMPARE(model.usage(), model.corpus().usageStats());
        // Clearing by hand removes the file name from every record, deleted ones included. The
        // automatic way deletes the rows and leaves the names in all 4000 records.
        QCOMPARE(withFile(), automatic ? kRows : 0);
        if (!automatic) QCOMPARE(model.status(), QStringLiteral("已清空全部录音"));
    }

    // One player serves all rows, so the playing id has to follow it through a start, a switch, a
    // stop and a natural end. Toggling another row switches at once without a stop in between;
    // toggling the same row stops it.
    void playbackTogglesSwitchesAndFinishesOnce() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation a = rig.addRow(QStringLiteral("甲"), 1);
        const Dictation b = rig.addRow(QStringLiteral("乙"), 1);
        HistoryOperations& ops = model.historyOperations();
        int changes = 0;
        connect(&model, &AppModel::playingAudioIdChanged, &model, [&] { ++changes; });

        ops.togglePlayback(a);
        QCOMPARE(model.playingAudioId(), std::optional<qint64>(a.id));
        QCOMPARE(rig.player.startedAt, 0.0);
        ops.togglePlayback(b);  // switches
        QCOMPARE(model.playingAudioId(), std::optional<qint64>(b.id));
        QCOMPARE(rig.player.opened, rig.filePath(b));
        ops.togglePlayback(b);  // stops
        QCOMPARE(model.playingAudioId(), std::nullopt);
        QVERIFY(!rig.player.playing);

        ops.togglePlayback(a);
        // The counter is reset after the start, so it holds just the changes made by reaching the
        // end.
        changes = 0;
        rig.player.reachEnd();
        QCOMPARE(model.playingAudioId(), std::nullopt);
        QCOMPARE(changes, 1);
        rig.player.reachEnd();  // nothing plays: no second finish
        QCOMPARE(changes, 1);
    }

    // A missing name and a missing file read the same to the user, while a file that is there but
    // cannot be opened gets a different line. Rows and words differ in the wording of the first
    // case and share the second.
    void playbackOfAMissingOrUnreadableRecordingSaysSo_data() {
        QTest::addColumn<int>("kind");  // 0 no file name, 1 file gone, 2 unreadable
        QTest::addColumn<bool>("word");
        QTest::addColumn<QString>("status");
        QTest::newRow("row, no name") << 0 << false << QStringLiteral("录音已清理，无法播放");
        QTest::newRow("row, file gone") << 1 << false << QStringLiteral("录音已清理，无法播放");
        QTest::newRow("row, unreadable") << 2 << false << QStringLiteral("录音读不回来");
        QTest::newRow("word, no name") << 0 << true << QStringLiteral("录音已清理，听不了了");
        QTest::newRow("word, file gone") << 1 << true << QStringLiteral("录音已清理，听不了了");
        QTest::newRow("word, unreadable") << 2 << true << QStringLiteral("录音读不回来");
    }
    void playbackOfAMissingOrUnreadableRecordingSaysSo() {
        QFETCH(int, kind);
        QFETCH(bool, word);
        QFETCH(QString, status);
        HistoryRig rig;
        AppModel& model = rig.start();
        // A length of 0 seconds gives the row no recording at all. In the file-gone case the row
        // still names its file, so the check has to look at the disk too.
        const Dictation row = rig.addRow(QStringLiteral("听"), kind == 0 ? 0 : 1);
        if (kind == 1) QFile::remove(rig.filePath(row));
        rig.player.refuseOpen = kind == 2;
        if (word)
            model.historyOperations().playWord({QStringLiteral("听"), 0.1, 0.3}, row);
        else
            model.historyOperations().togglePlayback(row);
        QCOMPARE(model.status(), status);
        QCOMPARE(model.playingAudioId(), std::nullopt);
        QVERIFY(!rig.player.playing);
    }

    // The expected windows open a quarter of a second before the word and close a quarter after
    // it, last at least 0.9 s, and are cut at both ends of the recording. A word from 2.0 to 4.0
    // gives 1.75 to 4.25, so 2.5 s. One from 9.5 to 9.9 would want 0.9 s from 9.25, but a 10 s
    // recording leaves 0.75.
    void aWordsWindow_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("length");
        QTest::newRow("short word gets 0.9 s") << 1.0 << 1.1 << 10.0 << 0.75 << 0.9;
        QTest::newRow("near the end: the rest") << 9.5 << 9.9 << 10.0 << 9.25 << 0.75;
        QTest::newRow("at the start: from 0") << 0.1 << 0.5 << 10.0 << 0.0 << 0.9;
        QTest::newRow("long word: its span") << 2.0 << 4.0 << 10.0 << 1.75 << 2.5;
        QTest::newRow("zero times") << 0.0 << 0.0 << 10.0 << 0.0 << 0.9;
        QTest::newRow("negative times") << -2.0 << -1.0 << 10.0 << 0.0 << 0.9;
        QTest::newRow("beyond the end: nothing") << 12.0 << 12.5 << 10.0 << 11.75 << 0.0;
        QTest::newRow("empty file: nothing") << 0.0 << 0.2 << 0.0 << 0.0 << 0.0;
    }
    void aWordsWindow() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, duration);
        QFETCH(double, from);
        QFETCH(double, length);
        const HistoryOperations::Window w = HistoryOperations::wordWindow(start, end, duration);
        QVERIFY2(qAbs(w.start - from) < 1e-9, qPrintable(QString::number(w.start)));
        // The length may come out negative when the word lies past the end, so it is raised to 0
        // before comparing; callers have to take zero or less as nothing to play. The tolerance is
        // absolute because sums of decimal fractions are not exact.
        QVERIFY2(qAbs(std::max(w.length, 0.0) - length) < 1e-9,
                 qPrintable(QString::number(w.length)));
    }

    // The stretch is 0.75 to 1.65 s, so the stop is due 900 ms after the start. Looking at 880 ms
    // and again at 920 ms brackets it from both sides.
    void aWordPlaysItsStretchThenStops() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("预算"), 10);
        model.historyOperations().playWord({QStringLiteral("预算"), 1.0, 1.1}, row);
        QCOMPARE(rig.player.startedAt, 0.75);
        QCOMPARE(model.playingAudioId(), std::optional<qint64>(row.id));
        QCOMPARE(model.status(), QStringLiteral("正在听「预算」"));
        rig.wait(std::chrono::milliseconds(880));
        QVERIFY(rig.player.playing);
        rig.wait(std::chrono::milliseconds(40));
        QVERIFY(!rig.player.playing);
        QCOMPARE(model.playingAudioId(), std::nullopt);

        // A word beyond the end plays nothing and says nothing.
        const QString status = model.status();
        // In a 10 s recording this window would open at 11.75 s, so nothing is left to play and
        // the previous status must stand.
        model.historyOperations().playWord({QStringLiteral("后"), 12.0, 12.5}, row);
        QVERIFY(!rig.player.playing);
        QCOMPARE(model.status(), status);
        QCOMPARE(model.playingAudioId(), std::nullopt);
    }

    // The word's stop would be due at 900 ms, and the wait runs well past that. The second
    // recording lasts 10 s, so if it has stopped by then, the first word's timer cut it off.
    void aWordsTimerDoesNotStopTheNextPlaying() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation a = rig.addRow(QStringLiteral("甲"), 10);
        const Dictation b = rig.addRow(QStringLiteral("乙"), 10);
        model.historyOperations().playWord({QStringLiteral("甲"), 1.0, 1.1}, a);
        model.historyOperations().togglePlayback(b);
        rig.wait(std::chrono::milliseconds(1500));
        QVERIFY(rig.player.playing);
        QCOMPARE(model.playingAudioId(), std::optional<qint64>(b.id));
    }

    // A report is kept locally first and then sent, so it exists before the server has answered.
    // Its evidence is gathered from the row and from the user's correction.
    void aReportIsStoredThenDelivered() {
        HistoryRig rig;
        AppModel& model = rig.start();
        Dictation row = rig.addRow(QStringLiteral("最终"), 0, false,
                                   {.text = QStringLiteral("最终"),
                                    .rawText = QStringLiteral("原始"),
                                    .polishState = QStringLiteral("changed"),
                                    .outputMode = QStringLiteral("organize")});
        // The correction is written straight to the store, behind the model's back, so the model
        // has to refresh its reviews before the report can include it.
        model.corpus().applyCorrection(row, QStringLiteral("纠正后"), 2, {});
        model.refreshReviews();
        // The report editor is open on the row so that the test can see submitting close it.
        model.historyOperations().setReportingId(row.id);
        rig.cloud.server.enqueue({200, R"({"ok":true,"id":"r-1"})"});

        model.problemReports().submitReport(row, QStringLiteral("  没有整理 \n"));
        QCOMPARE(model.status(), QStringLiteral("报告已记下，正在送到官方…"));
        // Checked before the event loop turns: the report is already recorded, whatever becomes of
        // the delivery.
        QVERIFY(model.reports().contains(row.id));
        QVERIFY(rig.settle([&] { return model.reports().value(row.id).isSubmitted(); }));
        const FeedbackReport report = model.reports().value(row.id);
        QCOMPARE(report.note, QStringLiteral("没有整理"));
        QCOMPARE(report.remoteId, std::optional<QString>(QStringLiteral("r-1")));
        QCOMPARE(report.evidence->userCorrection, std::optional<QString>(QStringLiteral("纠正后")));
        QCOMPARE(report.evidence->rawText, std::optional<QString>(QStringLiteral("原始")));
        QCOMPARE(model.status(), QStringLiteral("报告已送到 Orvel 官方"));
        QCOMPARE(model.historyOperations().reportingId(), std::nullopt);
        const auto requests = rig.cloud.server.requests();
        QCOMPARE(requests.last().path, QByteArray("/api/reports"));
        QVERIFY(requests.last().body.contains("没有整理"));
    }

    // The server answers with status 200 but ok false, so success must be read from the body and
    // not from the HTTP status. The refused report stays with its note and error and can be sent
    // again without typing it anew.
    void aRefusedReportKeepsItsErrorAndIsSentAgain() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("最终"));
        rig.cloud.server.enqueue({200, R"({"ok":false,"error":"busy"})"});
        model.problemReports().submitReport(row, QStringLiteral("错了"));
        QVERIFY(rig.settle(
            [&] { return model.status() == QStringLiteral("报告已记下，还没送到官方"); }));
        const FeedbackReport refused = model.reports().value(row.id);
        QVERIFY(!refused.isSubmitted());
        QVERIFY(refused.lastError && !refused.lastError->isEmpty());
        QCOMPARE(model.lastError(), refused.lastError);

        rig.cloud.server.enqueue({200, R"({"ok":true,"id":"r-2"})"});
        model.problemReports().retryReport(row);
        QCOMPARE(model.status(), QStringLiteral("正在再送到官方…"));
        QVERIFY(rig.settle([&] { return model.reports().value(row.id).isSubmitted(); }));
        // A successful retry clears the error in both places, the model's general one and the
        // report's own.
        QCOMPARE(model.lastError(), std::nullopt);
        QCOMPARE(model.reports().value(row.id).lastError, std::nullopt);
        QCOMPARE(model.reports().value(row.id).note, QStringLiteral("错了"));
    }

    // A note of blanks is empty after trimming, and a retry needs a report that was stored before.
    // Neither may leave a trace in the status, the published reports, the feedback store or the
    // server.
    void aBlankNoteOrAMissingReportDoesNothing() {
        HistoryRig rig;
        AppModel& model = rig.start();
        const Dictation row = rig.addRow(QStringLiteral("最终"));
        const QString status = model.status();
        model.problemReports().submitReport(row, QStringLiteral(" \n \t"));
        model.problemReports().retryReport(row);
        QCOMPARE(model.status(), status);
        QVERIFY(model.reports().isEmpty());
        QVERIFY(model.feedback().all().isEmpty());
        QVERIFY(rig.cloud.server.requests().isEmpty());
    }
};

// QTEST_MAIN creates the application object, whose event loop the signals and timers need, and
// runs the slots. The moc file is included below because a Q_OBJECT class declared in a .cpp needs
// its generated code in the same file.
QTEST_MAIN(TestHistoryOperations)
#include "TestHistoryOperations.moc"

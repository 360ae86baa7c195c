/*
 * Pins how StageTiming adds up the milliseconds of each stage and how it prints them. Rows give a
 * stored value plus an addition or an elapsed time, and the tests read back the field or the
 * Chinese text. Sealing and live lines are checked at a fixed base date plus an offset, so the
 * results do not depend on when they run. An absent value and a stored 0 stay different: the first
 * prints as not run, the second as 0.0 seconds.
 */
#include <QTest>

#include <limits>

#include "support/StageTiming.h"

using namespace orvel;
using Stage = StageTiming::Stage;
using OptMs = std::optional<std::int64_t>;

namespace {

const Date kBase = Date::fromSeconds(1'700'000'000.0);

QString show(const OptMs& ms) {
    return ms ? QString::number(*ms) : QStringLiteral("absent");
}

}  // namespace

class TestStageTiming : public QObject {
    Q_OBJECT

  private slots:
    // The raw names are collected in the order of allStages, so the test fixes that order too.
    // Lookup is case-sensitive and gives nothing for a null name.
    void rawValuesRoundTrip() {
        QStringList raws;
        for (Stage stage : StageTiming::allStages) {
            raws << rawValue(stage);
            QCOMPARE(fromRaw<Stage>(rawValue(stage)), stage);
        }
        QCOMPARE(raws, QStringList({"capture", "stt", "clean", "organize", "answer"}));
        QVERIFY(!fromRaw<Stage>(QStringLiteral("Capture")));
        QVERIFY(!fromRaw<Stage>(QString()));
    }

    // Two clamps are pinned: a negative addition counts as 0, and the sum is held at 0 or above.
    // For -50 and 20 the sum is -30, which gives 0; clamping the old value first would give 20.
    void add_data() {
        QTest::addColumn<OptMs>("before");
        QTest::addColumn<qint64>("added");
        QTest::addColumn<OptMs>("after");
        const qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("negative makes an absent stage 0") << OptMs{} << qint64{-5} << OptMs{0};
        QTest::newRow("zero makes an absent stage present") << OptMs{} << qint64{0} << OptMs{0};
        QTest::newRow("adds to the present value") << OptMs{100} << qint64{250} << OptMs{350};
        QTest::newRow("negative adds nothing") << OptMs{100} << qint64{-40} << OptMs{100};
        QTest::newRow("never below 0") << OptMs{-50} << qint64{20} << OptMs{0};
        QTest::newRow("saturates instead of overflowing")
            << OptMs{max - 1} << qint64{10} << OptMs{max};
    }
    void add() {
        QFETCH(OptMs, before);
        QFETCH(qint64, added);
        QFETCH(OptMs, after);
        StageTiming timing;
        timing.sttMs = before;
        timing.add(Stage::stt, added);
        QCOMPARE(show(timing.sttMs), show(after));
        // With stt cleared the rest must equal a fresh timing, so the addition has touched no
        // other field.
        StageTiming others = timing;
        others.sttMs.reset();
        QCOMPARE(others, StageTiming{});
    }

    void sealRunning_data() {
        QTest::addColumn<OptMs>("before");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<OptMs>("after");
        QTest::newRow("adds the rounded elapsed time") << OptMs{100} << 1.2344 << OptMs{1334};
        // 0.0625 s is exactly 62.5 ms and has an exact binary form, so this is a true tie;
        // rounding halves to even would give 62.
        QTest::newRow("rounds halves away from zero") << OptMs{} << 0.0625 << OptMs{63};
        QTest::newRow("start after the seal adds 0") << OptMs{100} << -2.0 << OptMs{100};
        QTest::newRow("start after the seal, absent") << OptMs{} << -2.0 << OptMs{0};
        QTest::newRow("not a number adds 0") << OptMs{7} << std::nan("") << OptMs{7};
    }
    void sealRunning() {
        QFETCH(OptMs, before);
        QFETCH(double, elapsed);
        QFETCH(OptMs, after);
        StageTiming timing;
        timing.captureMs = before;
        timing.running = Stage::capture;
        timing.runningSince = kBase;
        timing.sealRunning(kBase + elapsed);
        QCOMPARE(show(timing.captureMs), show(after));
        QVERIFY(!timing.running);
        QVERIFY(!timing.runningSince);

        // The first seal cleared the running stage and its start, so a second one 100 s later
        // finds nothing to add and no time is counted twice.
        const StageTiming sealed = timing;
        timing.sealRunning(kBase + 100);
        QCOMPARE(timing, sealed);
    }

    // Without a start there is no elapsed time to add, so the timing stays as it was and the stage
    // remains marked as running.
    void sealRunningNeedsAStartTime() {
        StageTiming timing;
        timing.running = Stage::organize;
        const StageTiming before = timing;
        timing.sealRunning(kBase);
        QCOMPARE(timing, before);
    }

    // Below 60000 ms the whole value prints as seconds. From there the minutes are ms / 60000
    // truncated and only the remainder is rounded, with no carry: 119999 gives 1 minute and 59.999
    // s, which prints as 60.0.
    void format_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64{0} << "0.0 秒";
        QTest::newRow("negative") << qint64{-300} << "0.0 秒";
        QTest::newRow("one decimal") << qint64{1234} << "1.2 秒";
        // 0.25 and 0.75 are exact in binary, so this row and the next are real ties: one goes down
        // to 0.2, the other up to 0.8.
        QTest::newRow("binary tie rounds to even") << qint64{250} << "0.2 秒";
        QTest::newRow("binary tie rounds to even, up") << qint64{750} << "0.8 秒";
        QTest::newRow("just under a minute rounds up") << qint64{59999} << "60.0 秒";
        QTest::newRow("one minute") << qint64{60000} << "1 分 0.0 秒";
        QTest::newRow("minutes and seconds") << qint64{125500} << "2 分 5.5 秒";
        QTest::newRow("minutes from truncated seconds") << qint64{119999} << "1 分 60.0 秒";
        QTest::newRow("an hour") << qint64{3600000} << "60 分 0.0 秒";
    }
    void format() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(StageTiming::format(ms), text);
    }

    void storedSummary_data() {
        QTest::addColumn<StageTiming>("timing");
        QTest::addColumn<QString>("summary");
        // A null summary stands for no summary at all; the test derives the expected hasStored()
        // from it.
        QTest::newRow("empty") << StageTiming{} << QString();
        StageTiming running;
        running.running = Stage::stt;
        running.runningSince = kBase;
        QTest::newRow("a running stage is not stored") << running << QString();
        StageTiming two;
        two.captureMs = 1200;
        two.sttMs = 800;
        QTest::newRow("missing stages did not run")
            << two
            << "语音获取 1.2 秒 · 语音转文字 0.8 秒 · 去啰嗦 没走 · 整理 没走 · 最后回答 没走";
        StageTiming all;
        all.captureMs = 0;
        all.sttMs = 61000;
        all.cleanMs = 100;
        all.organizeMs = 200;
        all.answerMs = 300;
        QTest::newRow("all five") << all
                                  << "语音获取 0.0 秒 · 语音转文字 1 分 1.0 秒 · 去啰嗦 0.1 秒 · "
                                     "整理 0.2 秒 · 最后回答 0.3 秒";
    }
    void storedSummary() {
        QFETCH(StageTiming, timing);
        QFETCH(QString, summary);
        QCOMPARE(timing.hasStored(), !summary.isNull());
        QCOMPARE(timing.storedSummary().value_or(QString()), summary);
    }

    // A live line adds the time since the start to the stored value and cuts the sum down to whole
    // tenths before printing. 59950 + 100 is 60050, cut to 60000, which prints as 1 minute 0.0;
    // rounding the 50 ms left over would show 0.1.
    void formattedLines_data() {
        QTest::addColumn<OptMs>("sttMs");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("hasStart");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("sttLine");
        QTest::newRow("running under 100 ms") << OptMs{} << true << true << 0.05 << "语音转文字  …";
        QTest::newRow("running counts in tenths")
            << OptMs{} << true << true << 0.37 << "语音转文字  0.3 秒";
        QTest::newRow("running adds to the stored value")
            << OptMs{1000} << true << true << 0.25 << "语音转文字  1.2 秒";
        // A start later than now counts as no elapsed time, so the stored 150 ms remains and is
        // cut to 0.1.
        QTest::newRow("running, clock behind the start")
            << OptMs{150} << true << true << -1.0 << "语音转文字  0.1 秒";
        QTest::newRow("running past a minute")
            << OptMs{59950} << true << true << 0.1 << "语音转文字  1 分 0.0 秒";
        QTest::newRow("running without start, no value")
            << OptMs{} << true << false << 0.0 << "语音转文字  …";
        QTest::newRow("running without start, stored")
            << OptMs{500} << true << false << 0.0 << "语音转文字  0.5 秒";
        QTest::newRow("idle, stored")
            << OptMs{830} << false << false << 0.0 << "语音转文字  0.8 秒";
        QTest::newRow("idle, not run") << OptMs{} << false << false << 0.0 << "语音转文字  没走";
    }
    void formattedLines() {
        QFETCH(OptMs, sttMs);
        QFETCH(bool, running);
        QFETCH(bool, hasStart);
        QFETCH(double, elapsed);
        QFETCH(QString, sttLine);
        StageTiming timing;
        timing.captureMs = 1200;
        timing.sttMs = sttMs;
        if (running) timing.running = Stage::stt;
        if (hasStart) timing.runningSince = kBase;
        const QStringList lines = StageTiming::formattedLines(
            {Stage::capture, Stage::stt, Stage::answer}, kBase + elapsed, timing);
        QCOMPARE(lines, QStringList({"语音获取  1.2 秒", sttLine, "最后回答  没走"}));
    }

    // The caller's list decides which lines appear and in what order, here clean before capture;
    // an empty list gives no lines.
    void formattedLinesFollowTheGivenStages() {
        StageTiming timing;
        timing.cleanMs = 100;
        QCOMPARE(StageTiming::formattedLines({}, kBase, timing), QStringList());
        QCOMPARE(StageTiming::formattedLines({Stage::clean, Stage::capture}, kBase, timing),
                 QStringList({"去啰嗦  0.1 秒", "语音获取  没走"}));
    }

    // The add and seal tests compare whole timings, so they depend on equality noticing a single
    // changed field, here a start 1 ms later.
    void equalityComparesEveryField() {
        StageTiming a;
        a.running = Stage::stt;
        a.runningSince = kBase;
        StageTiming b = a;
        QCOMPARE(a, b);
        b.runningSince = kBase + 0.001;
        QVERIFY(a != b);
    }
};

QTEST_APPLESS_MAIN(TestStageTiming)
#include "TestStageTiming.moc"

/*
 * Table tests for three pure functions: a duration as text, the summary line that combines a
 * duration with a character count, and the progress fraction computed from elapsed and estimated
 * time. Much of each table is edge input, such as negative, missing, infinite or NaN values, for
 * which a defined result is expected. The summary rows build on the rounding that the duration
 * rows fix.
 */
#include <QTest>

#include <cmath>
#include <limits>

#include "support/ConvertProgress.h"
#include "support/DictationStats.h"

using namespace orvel;
using OptSeconds = std::optional<double>;

// The history row's duration and size texts, and the overlay's conversion progress.
class TestDictationStats : public QObject {
    Q_OBJECT

  private slots:
    void formatDuration_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 秒";
        QTest::newRow("negative") << -3.0 << "0 秒";
        QTest::newRow("rounds down") << 4.49 << "4 秒";
        QTest::newRow("halves away from zero") << 4.5 << "5 秒";
        QTest::newRow("59") << 59.0 << "59 秒";
        // Rounding comes before the split into minutes: 59.5 becomes 60, which is 1 minute and 0
        // seconds, and a zero seconds part is left out. Splitting first would give 60 seconds.
        QTest::newRow("59.5 rounds to a minute") << 59.5 << "1 分钟";
        QTest::newRow("minute and a second") << 61.0 << "1 分 1 秒";
        QTest::newRow("whole minutes") << 180.0 << "3 分钟";
        // There is no hours part: 3725 seconds are 62 × 60 + 5.
        QTest::newRow("long") << 3725.2 << "62 分 5 秒";
        QTest::newRow("not a number") << std::nan("") << "0 秒";
    }
    void formatDuration() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(DictationStats::formatDuration(seconds), text);
    }

    void summary_data() {
        QTest::addColumn<OptSeconds>("duration");
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("summary");  // null = absent
        QTest::newRow("duration and characters")
            << OptSeconds{65} << qint64{120} << false << "1 分 5 秒 · 120 字";
        // 0.4 would round to 0 seconds, so the duration is dropped; 0.5 rounds to 1 and is shown.
        QTest::newRow("short duration left out")
            << OptSeconds{0.4} << qint64{12} << false << "12 字";
        QTest::newRow("half a second shown")
            << OptSeconds{0.5} << qint64{3} << false << "1 秒 · 3 字";
        QTest::newRow("no duration") << OptSeconds{} << qint64{5} << false << "5 字";
        QTest::newRow("negative count") << OptSeconds{} << qint64{-2} << false << "0 字";
        QTest::newRow("failed shows the duration only")
            << OptSeconds{3} << qint64{9} << true << "3 秒";
        // With the count hidden by the failure and no duration to show, nothing is left, so the
        // result is absent rather than an empty text.
        QTest::newRow("failed without duration") << OptSeconds{} << qint64{0} << true << QString();
        QTest::newRow("failed and too short") << OptSeconds{0.2} << qint64{4} << true << QString();
    }
    void summary() {
        QFETCH(OptSeconds, duration);
        QFETCH(qint64, characters);
        QFETCH(bool, failed);
        QFETCH(QString, summary);
        const auto result = DictationStats::summary(duration, characters, failed);
        // A null QString in the table stands for an absent result, so presence is compared before
        // the value is read.
        QCOMPARE(result.has_value(), !summary.isNull());
        if (result) QCOMPARE(*result, summary);
    }

    void fraction_data() {
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("estimate");
        QTest::addColumn<double>("fraction");
        QTest::newRow("start") << 0.0 << 10.0 << 0.0;
        QTest::newRow("negative elapsed") << -1.0 << 10.0 << 0.0;
        // The bar runs fast, then slow: 0.1 of the estimate gives 0.2 and 0.25 gives 0.5, but the
        // next 0.375 adds only 0.25.
        QTest::newRow("within the first quarter") << 1.0 << 10.0 << 0.2;
        QTest::newRow("first quarter fills half") << 2.5 << 10.0 << 0.5;
        QTest::newRow("slower after the quarter") << 6.25 << 10.0 << 0.75;
        QTest::newRow("capped at the estimate") << 10.0 << 10.0 << 0.96;
        QTest::newRow("past the estimate") << 30.0 << 10.0 << 0.96;
        // With no usable estimate the bar goes straight to its cap, whereas an unusable elapsed
        // time leaves it at 0.
        QTest::newRow("zero estimate") << 1.0 << 0.0 << 0.96;
        QTest::newRow("negative estimate") << 1.0 << -5.0 << 0.96;
        QTest::newRow("elapsed not a number") << std::nan("") << 10.0 << 0.0;
        QTest::newRow("estimate not a number") << 1.0 << std::nan("") << 0.96;
        // Infinity divided by infinity is NaN, which must not reach the bar.
        QTest::newRow("both infinite") << inf << inf << 0.0;
    }
    void fraction() {
        QFETCH(double, elapsed);
        QFETCH(double, estimate);
        QFETCH(double, fraction);
        const double result = ConvertProgress::fraction(elapsed, estimate);
        // An absolute tolerance also works for the rows that expect 0, and a NaN result fails
        // because the comparison is then false.
        QVERIFY2(std::abs(result - fraction) < 1e-12, qPrintable(QString::number(result)));
    }
};

QTEST_APPLESS_MAIN(TestDictationStats)
#include "TestDictationStats.moc"

// The activity heatmap: its days for an injected today and time zone, its three figures, how
// strongly each day is drawn, and the one painted grid with its weekday labels whole.

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimeZone>

#include "ui/home/HeatmapData.h"
#include "ui/home/HeatmapGrid.h"
#include "ui/kit/OrvelPalette.h"

using namespace orvel;

using Days = QMap<QString, qint64>;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QTimeZone newYork("America/New_York");

QDateTime noon(QDate day, const QTimeZone& zone = utc) {
    return QDateTime(day, QTime(12, 0), zone);
}

// Active days with 10 characters each, `n` of them ending on `last`.
Days run(QDate last, int n) {
    Days days;
    for (int i = 0; i < n; ++i) days[HeatmapData::key(last.addDays(-i))] = 10;
    return days;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// How much darker than white the rectangle is, summed over its pixels.
qint64 ink(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    qint64 sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) sum += 255 - qGray(image.pixel(x, y));
    }
    return sum;
}

Days merged(Days a, const Days& b) {
    a.insert(b);
    return a;
}

}  // namespace

class TestHeatmap : public QObject {
    Q_OBJECT

  private slots:
    // Which days the grid holds: Sunday-first columns, ending with the current week.
    void cells_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("today");
        QTest::addColumn<int>("todayIndex");
        QTest::newRow("today is Sunday") << noon({2025, 3, 2}) << utc << "2024-11-10"
                                         << "2025-03-02" << 112;
        QTest::newRow("today is Saturday") << noon({2025, 3, 8}) << utc << "2024-11-10"
                                           << "2025-03-08" << 118;
        QTest::newRow("still Saturday in Los Angeles")
            << QDateTime(QDate(2025, 3, 2), QTime(3, 0), utc) << QTimeZone("America/Los_Angeles")
            << "2024-11-03"
            << "2025-03-01" << 118;
        QTest::newRow("already Sunday in Shanghai")
            << QDateTime(QDate(2025, 3, 1), QTime(17, 0), utc) << QTimeZone("Asia/Shanghai")
            << "2024-11-10"
            << "2025-03-02" << 112;
        QTest::newRow("the week clocks move forward")
            << noon({2025, 3, 12}, newYork) << newYork << "2024-11-17"
            << "2025-03-12" << 115;
        QTest::newRow("the week clocks move back")
            << noon({2024, 11, 3}, newYork) << newYork << "2024-07-14"
            << "2024-11-03" << 112;
    }
    void cells() {
        QFETCH(QDateTime, now);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, first);
        QFETCH(QString, today);
        QFETCH(int, todayIndex);
        const HeatmapData data({{today, 7}}, 17, now, zone);
        const QList<HeatmapData::Cell>& cells = data.cells();
        QCOMPARE(data.weeks(), 17);
        QCOMPARE(cells.size(), 119);
        QCOMPARE(cells.first().id, first);
        QCOMPARE(cells[todayIndex].id, today);
        QCOMPARE(cells[todayIndex].chars, 7);
        for (int i = 0; i < cells.size(); ++i) {
            const QDate day = QDate::fromString(cells[i].id, QStringLiteral("yyyy-MM-dd"));
            // One calendar day after another, each column starting on a Sunday, every cell at
            // the start of its own day in the zone (23 or 25 hours apart across a change).
            QCOMPARE(day, QDate::fromString(first, QStringLiteral("yyyy-MM-dd")).addDays(i));
            if (i % 7 == 0) QCOMPARE(day.dayOfWeek(), 7);
            QCOMPARE(cells[i].date, day.startOfDay(zone));
            QCOMPARE(cells[i].inRange, i <= todayIndex);
            if (i != todayIndex) QCOMPARE(cells[i].chars, 0);
        }
    }

    void emptyWeeks() {
        const HeatmapData data({{"2025-03-01", 5}}, 0, noon({2025, 3, 2}), utc);
        QVERIFY(data.cells().isEmpty());
        QCOMPARE(data.activeDays(), 1);
        QCOMPARE(data.currentStreak(), 1);
        QCOMPARE(data.longestStreak(), 0);
    }

    // Active days and the two streaks, for a Wednesday today (2025-03-12, New York).
    void figures_data() {
        QTest::addColumn<Days>("days");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("longest");
        const QDate today(2025, 3, 12);
        QTest::newRow("empty") << Days{} << 0 << 0 << 0;
        QTest::newRow("a streak that starts yesterday") << run(today.addDays(-1), 2) << 2 << 2 << 2;
        QTest::newRow("neither today nor yesterday") << run(today.addDays(-2), 5) << 5 << 0 << 5;
        QTest::newRow("a streak ending today") << run(today, 3) << 3 << 3 << 3;
        QTest::newRow("a day of 0 is inactive")
            << merged(run(today, 2), Days{{"2025-03-10", 0}, {"2025-03-09", 4}}) << 3 << 2 << 2;
        // 2025-03-09 has 23 hours in New York: the run goes through it.
        QTest::newRow("through the daylight-saving change") << run(today, 6) << 6 << 6 << 6;
        QTest::newRow("older than the grid: current, never longest")
            << run(today, 200) << 200 << 200 << 115 + 1;
        QTest::newRow("longest of two runs")
            << merged(run(today.addDays(-20), 9), run(today, 4)) << 13 << 4 << 9;
        QTest::newRow("days after today are not counted in the grid")
            << merged(run(today.addDays(3), 3), run(today.addDays(-1), 1)) << 4 << 1 << 1;
    }
    void figures() {
        QFETCH(Days, days);
        const HeatmapData data(days, 17, noon({2025, 3, 12}, newYork), newYork);
        QTEST(data.activeDays(), "active");
        QTEST(data.currentStreak(), "current");
        QTEST(data.longestStreak(), "longest");
    }

    // How strongly a day is drawn.
    void levels_data() {
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<qint64>("maxChars");
        QTest::addColumn<double>("opacity");
        QTest::newRow("busiest") << qint64(5000) << qint64(5000) << 1.0;
        QTest::newRow("a fiftieth") << qint64(50) << qint64(5000) << 0.2575;
        QTest::newRow("faintest") << qint64(1) << qint64(1'000'000'000) << 0.25000000075;
        QTest::newRow("half") << qint64(3) << qint64(6) << 0.625;
        QTest::newRow("above the largest") << qint64(9) << qint64(6) << 1.0;
    }
    void levels() {
        QFETCH(qint64, chars);
        QFETCH(qint64, maxChars);
        QFETCH(double, opacity);
        QCOMPARE(HeatmapGrid::opacity(chars, maxChars), opacity);
    }

    void largestDay() {
        QCOMPARE(HeatmapGrid::maxCharsOf({}), 1);
        QCOMPARE(HeatmapGrid::maxCharsOf({{"2025-03-01", {}, 0, true}}), 1);
        // A day after today still counts.
        QCOMPARE(
            HeatmapGrid::maxCharsOf({{"2025-03-01", {}, 40, true}, {"2025-03-05", {}, 90, false}}),
            90);
        QCOMPARE(HeatmapGrid::toolTipOf({"2025-03-02", {}, 1234, true}),
                 QString("2025-03-02 · 1234 字"));
    }

    // One painted widget: squares in week columns, Sunday on top, each as strong as its day.
    void paintedGrid() {
        const Days days{{"2025-03-02", 5000}, {"2025-03-03", 50}};
        const HeatmapData data(days, 17, noon({2025, 3, 4}), utc);  // a Tuesday
        HeatmapGrid grid;
        QPalette palette = grid.palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Window, Qt::white);
        grid.setPalette(palette);
        grid.setCells(data.cells(), data.weeks());
        grid.resize(grid.sizeHint());
        QVERIFY(grid.findChildren<QWidget*>().isEmpty());

        // The Sunday of this week is row 0 of the last column; Monday is below it.
        const int sunday = 16 * 7;
        QCOMPARE(grid.cellRect(sunday).x(), grid.cellRect(sunday + 1).x());
        QCOMPARE(grid.cellRect(sunday + 1).y() - grid.cellRect(sunday).y(), 14);
        QCOMPARE(grid.cellRect(sunday).x() - grid.cellRect(sunday - 7).x(), 14);
        QCOMPARE(grid.cellAt(grid.cellRect(sunday + 1).center()), sunday + 1);
        QCOMPARE(grid.cellAt(grid.cellRect(sunday).bottomRight() + QPoint(1, 1)), -1);
        QVERIFY(grid.cellRect(119).isEmpty());

        QImage image(grid.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        grid.render(&image);
        const QColor busiest = image.pixelColor(grid.cellRect(sunday).center());
        const QColor faint = image.pixelColor(grid.cellRect(sunday + 1).center());
        const QColor idle = image.pixelColor(grid.cellRect(0).center());
        const QColor future = image.pixelColor(grid.cellRect(sunday + 3).center());
        QVERIFY2(near(busiest, QColor::fromRgbF(0.13f, 0.42f, 0.96f), 1),
                 qPrintable(busiest.name()));
        // About a quarter of the blue over white.
        QVERIFY2(near(faint, QColor(198, 218, 252), 3), qPrintable(faint.name()));
        QVERIFY2(idle.red() < 255 && idle.red() > 235 && idle.red() == idle.blue(),
                 qPrintable(idle.name()));
        QCOMPARE(future, QColor(Qt::white));
    }

    // Each weekday label shows whole, in the grid's own font and in a larger one (a desktop
    // font whose characters are taller than a square): a label is drawn over its square's
    // edges rather than cut to them, its ink as tall as the same label's drawn with room to
    // spare.
    void weekdayLabelsWhole_data() {
        QTest::addColumn<int>("pixels");
        QTest::newRow("grid's font") << 0;
        QTest::newRow("taller than a square") << 13;
    }

    void weekdayLabelsWhole() {
        QFETCH(int, pixels);
        const HeatmapData data({}, 17, noon({2025, 3, 4}), utc);
        HeatmapGrid grid;
        QPalette palette = grid.palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Window, Qt::white);
        grid.setPalette(palette);
        if (pixels > 0) {
            QFont font = grid.font();
            font.setPixelSize(pixels);
            grid.setFont(font);
        }
        grid.setCells(data.cells(), data.weeks());
        grid.resize(grid.sizeHint());
        QImage image(grid.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        grid.render(&image);

        // The ink of the labels' column against the seven labels drawn one by one, each in a
        // square's height at the same place in a pixel, with room to spare.
        const int labelsRight = grid.cellRect(0).left() - HeatmapGrid::labelSpacing;
        const qint64 shown = ink(image, QRect(0, 0, labelsRight, image.height()));
        qint64 whole = 0;
        for (const char* label : {"日", "一", "二", "三", "四", "五", "六"}) {
            QImage free(labelsRight + 20, 60, QImage::Format_ARGB32);
            free.fill(Qt::white);
            QPainter p(&free);
            p.setFont(grid.font());
            p.setPen(OrvelPalette::light().color(PaletteRole::tertiaryInk));
            p.drawText(QRect(10, 25, labelsRight, HeatmapGrid::cellSize),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                       QString::fromUtf8(label));
            p.end();
            whole += ink(free, free.rect());
        }
        QVERIFY(whole > 0);
        QVERIFY2(std::abs(shown - whole) * 100 <= whole,
                 qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(whole)));
    }
};

QTEST_MAIN(TestHeatmap)
#include "TestHeatmap.moc"

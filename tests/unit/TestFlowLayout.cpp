// The wrapping layout: rows cut exactly at the available width with the gaps between
// neighbours and rows, measured and placed alike, on sizes and on real chips.

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "ui/kit/FlowLayout.h"
#include "ui/kit/OrvelTypography.h"

using namespace orvel;

using Sizes = QList<QSize>;
using Rects = QList<QRect>;

// The static measure and place functions are checked first on bare sizes with expected numbers,
// then the same rules are checked on a shown widget, where sizes depend on the font and are
// compared with each other instead.
class TestFlowLayout : public QObject {
    Q_OBJECT

  private slots:
    void measuresAndPlaces_data() {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Rects>("rects");
        // With a gap of 8, one row of these takes 40 + 8 + 30 + 8 + 50 = 136 across and is as tall
        // as its tallest member, 24.
        const Sizes three{{40, 20}, {30, 24}, {50, 20}};
        QTest::newRow("no children") << Sizes() << 100 << QSize(0, 0) << Rects();
        QTest::newRow("no width: one row")
            << three << FlowLayout::kUnbounded << QSize(136, 24)
            << Rects{{0, 0, 40, 20}, {48, 0, 30, 24}, {86, 0, 50, 20}};
        QTest::newRow("exactly full: no wrap")
            << three << 136 << QSize(136, 24)
            << Rects{{0, 0, 40, 20}, {48, 0, 30, 24}, {86, 0, 50, 20}};
        // The first two take 78, and the third would end at 78 + 8 + 50 = 136, one too many. It
        // starts a row at y = 24 + 8 = 32, so the height is 32 + 20 = 52 and the width is that of
        // the wider row, 78.
        QTest::newRow("one point less: wraps")
            << three << 135 << QSize(78, 52)
            << Rects{{0, 0, 40, 20}, {48, 0, 30, 24}, {0, 32, 50, 20}};
        // The last child is 50 wide, yet the measured width stops at the available 45. The rows
        // start at 0, 20 + 8 = 28 and 28 + 24 + 8 = 60.
        QTest::newRow("one per row") << three << 45 << QSize(45, 80)
                                     << Rects{{0, 0, 40, 20}, {0, 28, 30, 24}, {0, 60, 50, 20}};
        // The child keeps its full 200 in the placement, while the measured width is capped at
        // 100. Being first in its row, it is placed there even though it does not fit.
        QTest::newRow("wider than the width stands alone")
            << Sizes{{200, 10}, {20, 10}} << 100 << QSize(100, 28)
            << Rects{{0, 0, 200, 10}, {0, 18, 20, 10}};
    }
    void measuresAndPlaces() {
        QFETCH(Sizes, sizes);
        QFETCH(int, width);
        QFETCH(QSize, size);
        QFETCH(Rects, rects);
        QCOMPARE(FlowLayout::measure(sizes, 8, width), size);
        // place takes a rectangle and needs a real width, so the unbounded case uses one far wider
        // than the 136 the children need.
        const int boundsWidth = width == FlowLayout::kUnbounded ? 100000 : width;
        QCOMPARE(FlowLayout::place(sizes, 8, QRect(0, 0, boundsWidth, 1000)), rects);
    }

    // Chips of Chinese and English terms in a widget: each row ends before the width, the next
    // chip would not have fitted, and the gaps are the layout's.
    void wrapsChipsAtTheWidth_data() {
        QTest::addColumn<int>("width");
        for (const int w : {120, 200, 333, 640}) QTest::addRow("%d", w) << w;
    }
    void wrapsChipsAtTheWidth() {
        QFETCH(int, width);
        QWidget host;
        auto* flow = new FlowLayout(8, &host);
        const QStringList terms{"北京开会", "README", "把PPT发我",    "Kubernetes",
                                "语音输入", "a",      "同步引擎测试", "snake_case"};
        QList<QPushButton*> chips;
        for (const QString& t : terms) {
            auto* chip = new QPushButton(t, &host);
            // The font is set before any measuring, because a button's size hint depends on it.
            chip->setFont(OrvelTypography::supportingMedium());
            flow->addWidget(chip);
            chips << chip;
        }
        host.setFixedWidth(width);
        // The height is asked for once all chips are in the layout. The last check compares it
        // with where the chips really end, which ties measuring to placing.
        host.setFixedHeight(flow->heightForWidth(width));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int lastBottom = 0;
        for (qsizetype i = 0; i < chips.size(); ++i) {
            const QRect r = chips[i]->geometry();
            QCOMPARE(r.size(), chips[i]->sizeHint());
            // A chip at x = 0 is taken as the start of a row.
            if (i == 0 || r.x() == 0) {
                if (i > 0) {
                    // A new row: the chip did not fit after the one before.
                    const QRect prev = chips[i - 1]->geometry();
                    // QRect::right() is the last pixel inside, hence the + 1: a chip at 0 that is
                    // 40 wide has right() 39, and its neighbour would start at 39 + 1 + 8 = 48.
                    QVERIFY(prev.right() + 1 + 8 + r.width() > width);
                    QCOMPARE(r.y(), lastBottom + 8);
                }
            } else {
                const QRect prev = chips[i - 1]->geometry();
                QCOMPARE(r.x(), prev.right() + 1 + 8);
                QCOMPARE(r.y(), prev.y());
                QVERIFY(r.right() < width || r.x() == 0);
            }
            // The maximum is kept because a chip may be shorter than others in its row, and the
            // next row starts below the tallest.
            lastBottom = std::max(lastBottom, r.bottom() + 1);
        }
        QCOMPARE(lastBottom, host.height());
    }
};

QTEST_MAIN(TestFlowLayout)
#include "TestFlowLayout.moc"

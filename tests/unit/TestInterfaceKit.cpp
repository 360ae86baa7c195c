// The fonts, the Chinese date texts and the drawn symbols every screen shares; the dates in a
// fixed time zone (UTC+8) so that day boundaries are known.

#include <QApplication>
#include <QDateTime>
#include <QTest>

#include <time.h>

#include "ui/kit/ElidingLabel.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"

using namespace orvel;

namespace {

using FontFn = QFont (*)();

// The share of pixels the symbol covers, at 32 pixels.
double coverage(const QString& name) {
    // The colour does not matter here, because only the alpha of each pixel is looked at.
    const QImage image = SymbolIcon::icon(name, Qt::black, 32)
                             .pixmap(32, 32)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // An unknown name gives a null icon and so a null image; returning 0 also avoids dividing by
    // an area of zero.
    if (image.isNull()) return 0;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The comparison adds 0 or 1. Alpha runs to 255, so the limit of 64 leaves out the
        // faintest edge pixels.
        for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 64;
    }
    // The image's real size is used, not 32 × 32, so the share holds if the pixmap comes back
    // larger. With 1024 pixels, 256 covered ones give 0.25.
    return double(covered) / (image.width() * image.height());
}

// A local wall-clock time in the test's zone.
Date at(const QString& local) {
    // A text without a zone is read as local time, so "1970-01-01 08:00:00" gives second 0 in this
    // zone.
    const QDateTime t = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return Date::fromSeconds(double(t.toSecsSinceEpoch()));
}

}  // namespace

// Test columns store their values in QVariant, which needs both types registered. The macro
// specialises a global Qt template, so it stands outside the namespace.
Q_DECLARE_METATYPE(FontFn)
Q_DECLARE_METATYPE(orvel::Date)

class TestInterfaceKit : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before all other tests and skips them if it fails, so a wrong zone shows
    // up here and not as a series of wrong dates.
    void initTestCase() {
        // The zone really is the one set before the application started.
        QCOMPARE(QDateTime::fromSecsSinceEpoch(0).offsetFromUtc(), 8 * 3600);
    }

    // Given the room it asks for, an eliding label shows its whole text: a short word in a wide
    // row is never cut.
    void elidingLabelAtItsOwnSize() {
        for (const QFont& font : {OrvelTypography::body(), OrvelTypography::sectionTitle(),
                                  OrvelTypography::supportingSemibold()}) {
            for (const QString& word : {QStringLiteral("Pomiq"), QStringLiteral("Kubernetes"),
                                        QStringLiteral("read me"), QStringLiteral("北京开会")}) {
                ElidingLabel label;
                label.setFont(font);
                // The margin makes the text area one pixel narrower than the label. A size hint
                // that left the margin out would be too small, and the word would be cut.
                label.setContentsMargins(0, 0, 1, 0);
                label.setFullText(word);
                // Shown before resizing, because Qt holds back the resize event of a hidden widget
                // until it is shown.
                label.show();
                label.resize(label.sizeHint());
                QVERIFY2(!label.isElided(), qPrintable(word + u' ' + label.text()));
                // Half the asked width forces a cut, and the tooltip then has to carry the whole
                // word.
                label.resize(label.sizeHint().width() / 2, label.height());
                QVERIFY(label.isElided());
                QCOMPARE(label.toolTip(), word);
            }
        }
    }

    void typography_data() {
        // The column holds the function, not a font, so the font is built inside the test, after
        // the application family has been set.
        QTest::addColumn<FontFn>("font");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("weight");
        // The weights are copied into ints because a row value must have exactly the type of its
        // column.
        const int bold = QFont::Bold, semibold = QFont::DemiBold, medium = QFont::Medium,
                  regular = QFont::Normal;
        QTest::newRow("pageTitle") << &OrvelTypography::pageTitle << 32 << bold;
        QTest::newRow("sheetTitle") << &OrvelTypography::sheetTitle << 26 << bold;
        QTest::newRow("sectionTitle") << &OrvelTypography::sectionTitle << 16 << semibold;
        QTest::newRow("body") << &OrvelTypography::body << 15 << regular;
        QTest::newRow("bodyEmphasis") << &OrvelTypography::bodyEmphasis << 15 << semibold;
        QTest::newRow("supporting") << &OrvelTypography::supporting << 14 << regular;
        QTest::newRow("supportingMedium") << &OrvelTypography::supportingMedium << 14 << medium;
        QTest::newRow("supportingSemibold")
            << &OrvelTypography::supportingSemibold << 14 << semibold;
        QTest::newRow("metadata") << &OrvelTypography::metadata << 12 << regular;
        QTest::newRow("metadataMedium") << &OrvelTypography::metadataMedium << 12 << medium;
        QTest::newRow("metadataSemibold") << &OrvelTypography::metadataSemibold << 12 << semibold;
        QTest::newRow("micro") << &OrvelTypography::micro << 10 << medium;
        QTest::newRow("statValue") << &OrvelTypography::statValue << 28 << bold;
        QTest::newRow("keycapValue") << &OrvelTypography::keycapValue << 28 << semibold;
        QTest::newRow("featureValue") << &OrvelTypography::featureValue << 20 << semibold;
        QTest::newRow("brandTitle") << &OrvelTypography::brandTitle << 22 << bold;
        QTest::newRow("brandMark") << &OrvelTypography::brandMark << 12 << bold;
    }
    // Pixel sizes (a design point is one device-independent pixel), the application's family
    // first with the CJK family behind it, never italic, serif or monospaced.
    void typography() {
        QFETCH(FontFn, font);
        QFETCH(int, pixels);
        QFETCH(int, weight);
        // A known family makes the first entry predictable. QFont reports the families asked for,
        // so the check does not depend on what is installed.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        const QFont f = font();
        QCOMPARE(f.pixelSize(), pixels);
        QCOMPARE(int(f.weight()), weight);
        QCOMPARE(f.families().value(0), QStringLiteral("DejaVu Sans"));
        QVERIFY(f.families().contains(QLatin1String(OrvelTypography::cjkFallback)));
        QVERIFY(!f.italic());
        QVERIFY(!f.fixedPitch());
        QCOMPARE(f.styleHint(), QFont::SansSerif);
    }

    void clockAndFullDate_data() {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("fullDate");
        QTest::newRow("midnight") << "2024-03-05 00:00:00"
                                  << "0:00"
                                  << "2024年3月5日";
        // Hours lose their leading zero and minutes keep it; seconds are dropped, not rounded, so
        // 9:05:59 is 9:05 and not 9:06.
        QTest::newRow("minutes keep their zero") << "2024-03-05 09:05:59"
                                                 << "9:05"
                                                 << "2024年3月5日";
        QTest::newRow("afternoon") << "2024-11-25 14:30:00"
                                   << "14:30"
                                   << "2024年11月25日";
    }
    void clockAndFullDate() {
        QFETCH(QString, local);
        // QTEST compares with the current row's value in the named column, so the expected texts
        // need no fetch of their own.
        QTEST(OrvelDateFormat::time(at(local)), "time");
        QTEST(OrvelDateFormat::fullDate(at(local)), "fullDate");
    }

    void stampsAndTitles_data() {
        QTest::addColumn<Date>("date");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("listStamp");
        QTest::addColumn<QString>("groupTitle");
        const QString june = QStringLiteral("2026-06-15 10:00:00");
        // Seconds 0 and 1 give an empty list stamp, and 2 is the first row with a date. The group
        // title has no such exception. Second 0 is 8:00 local time, so all three fall on 1 January
        // 1970.
        QTest::newRow("zero time") << Date::fromSeconds(0) << june << ""
                                   << "1970年1月1日";
        QTest::newRow("one second after zero") << Date::fromSeconds(1) << june << ""
                                               << "1970年1月1日";
        QTest::newRow("two seconds after zero") << Date::fromSeconds(2) << june << "1970年1月1日"
                                                << "1970年1月1日";
        QTest::newRow("earlier today") << at("2026-06-15 00:00:00") << june << "0:00"
                                       << "今天";
        // Today means the calendar day, so a time four and a half hours after "now" still counts.
        QTest::newRow("later today") << at("2026-06-15 14:30:00") << june << "14:30"
                                     << "今天";
        // Only the list stamp adds the time to "yesterday"; the group title leaves it out.
        QTest::newRow("yesterday") << at("2026-06-14 08:07:00") << june << "昨天 8:07"
                                   << "昨天";
        // Days are counted by the calendar: the last second of 13 June is two dates back from 15
        // June, so it gets a plain date.
        QTest::newRow("two days ago") << at("2026-06-13 23:59:59") << june << "6月13日"
                                      << "6月13日";
        QTest::newRow("this year") << at("2026-03-05 12:00:00") << june << "3月5日"
                                   << "3月5日";
        // The year is left out for any date in the year of "now", future ones included.
        QTest::newRow("later this year") << at("2026-12-01 12:00:00") << june << "12月1日"
                                         << "12月1日";
        QTest::newRow("last new year's eve, not yesterday")
            << at("2025-12-31 23:10:00") << june << "2025年12月31日"
            << "2025年12月31日";
        // Yesterday takes precedence over the change of year: the time is under ten hours back,
        // and the year is not shown although it differs.
        QTest::newRow("new year's eve seen on new year's day")
            << at("2025-12-31 23:10:00") << "2026-01-01 09:00:00"
            << "昨天 23:10"
            << "昨天";
        QTest::newRow("next year") << at("2027-01-02 12:00:00") << june << "2027年1月2日"
                                   << "2027年1月2日";
    }
    void stampsAndTitles() {
        QFETCH(Date, date);
        QFETCH(QString, now);
        // "Now" is passed in, so the results do not depend on the day the test runs.
        QTEST(OrvelDateFormat::listStamp(date, at(now)), "listStamp");
        QTEST(OrvelDateFormat::groupTitle(date, at(now)), "groupTitle");
    }

    // Every symbol the screens name is drawn from the one table, in the colour asked for.
    void symbols_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"house",
                                 "clock",
                                 "book.closed",
                                 "gearshape",
                                 "lock.fill",
                                 "power",
                                 "person.badge.key",
                                 "paintbrush",
                                 "lock.shield",
                                 "keyboard",
                                 "mic",
                                 "info.circle",
                                 "checkmark.circle.fill",
                                 "xmark.circle.fill",
                                 "chevron.left",
                                 "laptopcomputer",
                                 "checkmark",
                                 "chevron.up.chevron.down",
                                 "checkmark.bubble",
                                 "sparkles"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void symbols() {
        QFETCH(QString, name);
        // Two percent of 1024 pixels is about 20, low enough for thin outlines but enough to catch
        // a blank drawing.
        QVERIFY(coverage(name) > 0.02);
        const QImage red = SymbolIcon::icon(name, Qt::red, 32).pixmap(32, 32).toImage();
        bool sawRed = false;
        for (int y = 0; y < red.height() && !sawRed; ++y) {
            for (int x = 0; x < red.width() && !sawRed; ++x) {
                const QColor c = red.pixelColor(x, y);
                // One nearly opaque, nearly pure red pixel is enough. Blended edge pixels may fail
                // these limits, and a symbol drawn in black or white fails them everywhere.
                sawRed = c.alpha() > 200 && c.red() > 200 && c.green() < 60;
            }
        }
        QVERIFY(sawRed);
    }

    // The two marked discs are one disc with a different cut; an unknown name draws nothing.
    void markedDiscs() {
        const QImage check =
            SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"), Qt::black, 32)
                .pixmap(32, 32)
                .toImage();
        const QImage cross = SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Qt::black, 32)
                                 .pixmap(32, 32)
                                 .toImage();
        QVERIFY(check != cross);
        // A disc that touches all four sides covers about 0.79 of the square, so more than half
        // leaves room for the cut mark while an outline alone would fall short.
        QVERIFY(coverage(QStringLiteral("checkmark.circle.fill")) > 0.5);
        QVERIFY(coverage(QStringLiteral("xmark.circle.fill")) > 0.5);
        // The icon itself must be null, so a caller can tell an unknown name from a symbol without
        // asking for a pixmap.
        QVERIFY(SymbolIcon::icon(QStringLiteral("no.such.symbol"), Qt::black, 32).isNull());
    }
};

// The zone is fixed before anything reads the local time.
int main(int argc, char** argv) {
    // POSIX counts the offset westwards, so "-8" means eight hours ahead of UTC, as initTestCase
    // checks.
    qputenv("TZ", "CST-8");
    // Makes the C library read the changed variable again.
    tzset();
    QApplication app(argc, argv);
    TestInterfaceKit test;
    // The result becomes the exit code, so a failed test makes the process report failure.
    return QTest::qExec(&test, argc, argv);
}

#include "TestInterfaceKit.moc"

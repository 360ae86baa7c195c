// The home screen's figure texts: dictation time, characters, time saved and count, under the
// C locale and under a locale that writes a decimal comma.

#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>

#include "ui/home/HomeFormat.h"

using namespace orvel;

namespace {

// Sets just the two totals that the figures are made from and leaves the other fields at their
// defaults.
UsageStats usage(qint64 chars, qint64 count = 0) {
    UsageStats u;
    u.totalChars = chars;
    u.sessionCount = count;
    return u;
}

// LC_NUMERIC set to German for the process (compiled into a temporary folder when the system
// has not generated it), so that a printf-style "%.1f" would write "1,2".
bool useGermanNumbers(QTemporaryDir& dir) {
    // Tries the installed locale first; compiling one is the slow way round.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !dir.isValid()) return false;
    QProcess p;
    // The output folder carries the very name passed to setlocale(), because the C library looks
    // for that name under LOCPATH.
    p.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                        QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    // Checks only that the tool ended in time. Whether it produced a usable locale is decided by
    // the setlocale() call at the end.
    if (!p.waitForFinished(120000)) return false;
    // Has to be set before the second setlocale(), which reads it to find the compiled folder.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

}  // namespace

class TestHomeFigures : public QObject {
    Q_OBJECT

  private slots:
    void duration_data() {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "0 min";
        // 180 characters make a minute: 89 / 180 is 0.494 and rounds to 0, while 90 / 180 is
        // exactly 0.5 and rounds up to 1.
        QTest::newRow("89 characters round down") << 89.0 / 180 << "0 min";
        QTest::newRow("90 characters: a half rounds up") << 90.0 / 180 << "1 min";
        QTest::newRow("negative") << -3.0 << "0 min";
        QTest::newRow("45") << 45.0 << "45 min";
        QTest::newRow("59.4") << 59.4 << "59 min";
        // Rounding comes before the split into hours: 59.5 becomes 60 and then "1 hr 0 min", not
        // "60 min".
        QTest::newRow("59.5 is an hour") << 59.5 << "1 hr 0 min";
        QTest::newRow("an hour") << 60.0 << "1 hr 0 min";
        QTest::newRow("156") << 156.0 << "2 hr 36 min";
        QTest::newRow("many hours") << 6001.0 << "100 hr 1 min";
    }
    void duration() {
        QFETCH(double, minutes);
        QTEST(HomeFormat::duration(minutes), "text");
    }

    void chars_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1.0K";
        QTest::newRow("1234") << qint64(1234) << "1.2K";
        // 1.25 is exact in binary, so it is a true tie, and C formatting rounds it to the even
        // digit, 1.2.
        QTest::newRow("1250: C rounding of an exact half") << qint64(1250) << "1.2K";
        // The unit is chosen from the number before rounding, so 9999 stays in K although it shows
        // as 10.0.
        QTest::newRow("9999") << qint64(9999) << "10.0K";
        QTest::newRow("10000") << qint64(10000) << "1.0万";
        QTest::newRow("12345") << qint64(12345) << "1.2万";
        QTest::newRow("large") << qint64(123456789) << "12345.7万";
    }
    void chars() {
        QFETCH(qint64, n);
        QTEST(HomeFormat::chars(n), "text");
    }

    void figures_data() {
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("empty history")
            << qint64(0) << qint64(0) << QStringList{"0 min", "0 字", "0 min", "0"};
        // 10800 / 180 is 60 minutes, and 10800 / 10000 is 1.08, shown as 1.1万. The time saved fits
        // chars / 50 less chars / 180: 216 - 60 = 156 minutes here, and 20 - 5.56, about 14, in
        // the next row.
        QTest::newRow("an hour of speech")
            << qint64(180 * 60) << qint64(12345)
            << QStringList{"1 hr 0 min", "1.1万 字", "2 hr 36 min", "12345"};
        QTest::newRow("thousand") << qint64(1000) << qint64(3)
                                  << QStringList{"6 min", "1.0K 字", "14 min", "3"};
    }
    void figures() {
        QFETCH(qint64, chars);
        QFETCH(qint64, count);
        const HomeFormat::Figures f = HomeFormat::figures(usage(chars, count));
        QTEST((QStringList{f.dictationTime, f.characters, f.timeSaved, f.dictations}), "texts");
    }

    // A decimal comma in the user's locale changes none of the figures.
    void numbersIgnoreTheLocale() {
        // Lives until the end of the test, as it may hold the locale in use.
        QTemporaryDir dir;
        if (!useGermanNumbers(dir)) {
            // A CI run must not pass by skipping, so there a missing locale is a failure.
            if (qEnvironmentVariableIsSet("CI")) QFAIL("no German locale could be made");
            QSKIP("no German locale on this system");
        }
        // Qt formats through its own default locale, apart from the C library's, so both are
        // switched.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.25);
        const QString german = QString::fromLatin1(probe);
        // The results are collected first and compared after the locales are restored, because a
        // failing QCOMPARE returns at once and would leave the process in German.
        const QString k = HomeFormat::chars(1234);
        const QString wan = HomeFormat::chars(12345);
        const QString hours = HomeFormat::duration(1234567);
        const QString count = HomeFormat::figures(usage(0, 1234567)).dictations;
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(QLocale::c());
        QCOMPARE(german, QString("1,2"));  // the locale really took effect
        QCOMPARE(k, QString("1.2K"));
        QCOMPARE(wan, QString("1.2万"));
        // 20576 * 60 is 1234560, which leaves 7 minutes; no thousands separator may appear in the
        // hours.
        QCOMPARE(hours, QString("20576 hr 7 min"));
        QCOMPARE(count, QString("1234567"));
    }
};

// Only text is formatted here, so an application without a GUI is enough and no display is needed.
QTEST_GUILESS_MAIN(TestHomeFigures)
#include "TestHomeFigures.moc"

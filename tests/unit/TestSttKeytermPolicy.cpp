#include <QtTest>

#include "stt/SttKeytermPolicy.h"

using namespace orvel;

class TestSttKeytermPolicy : public QObject {
    Q_OBJECT

  private slots:
    void verification_data() {
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("trimmed, deduped ignoring case, blanks skipped")
            << QStringList{" Foo ", "foo", "", " \n", "Bar"} << QStringList{"Foo", "Bar"};

        QTest::newRow("control characters become one space, then trimmed")
            << QStringList{QStringLiteral("Orvel\r\nServer"), QStringLiteral("\tTab\u0085\u007f"),
                           QStringLiteral("a\u0001\u0002b"), QStringLiteral("\r\n")}
            << QStringList{"Orvel Server", "Tab", "a b"};
        QTest::newRow("format characters are not controls")
            << QStringList{QStringLiteral("👩\u200d💻"), QStringLiteral("\u200ba")}
            << QStringList{QStringLiteral("👩\u200d💻"), QStringLiteral("\u200ba")};

        QStringList twelve;
        for (int i = 0; i < 12; ++i) twelve.append(QStringLiteral("term%1").arg(i));
        QTest::newRow("at most eight") << twelve << twelve.mid(0, 8);

        QTest::newRow("cut to 80 characters")
            << QStringList{QString(100, 'a')} << QStringList{QString(80, 'a')};
        const QString emoji = QStringLiteral("👍🏽");
        QTest::newRow("the cut keeps a whole emoji") << QStringList{QString(79, 'a') + emoji + "bc"}
                                                     << QStringList{QString(79, 'a') + emoji};
        QTest::newRow("duplicates are judged before the cut")
            << QStringList{QString(80, 'a') + "x", QString(80, 'a') + "y"}
            << QStringList{QString(80, 'a'), QString(80, 'a')};
    }

    void verification() {
        QFETCH(QStringList, terms);
        QFETCH(QStringList, expected);
        QCOMPARE(SttKeytermPolicy::verification(terms), expected);
    }
};

QTEST_GUILESS_MAIN(TestSttKeytermPolicy)
#include "TestSttKeytermPolicy.moc"

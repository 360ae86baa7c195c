/*
 * Checks how text is counted and cut by user-perceived characters rather than by UTF-16 units or
 * code points. The slots work in pairs: a _data slot fills a table of rows, and QtTest then calls
 * the slot of the matching name once per row, which fetches the columns by name and compares one
 * call. Nothing is shared between rows, so a new case needs just a new row.
 */
#include <QTest>

#include "support/Graphemes.h"

using namespace orvel;

class TestGraphemes : public QObject {
    Q_OBJECT

  private slots:
    void count_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("clusters");
        QTest::newRow("empty") << QString() << qsizetype{0};
        QTest::newRow("ascii") << QStringLiteral("hello") << qsizetype{5};
        QTest::newRow("han") << QStringLiteral("你好世界") << qsizetype{4};
        // Each of these characters takes a surrogate pair, so the string holds four QChars but
        // counts as two.
        QTest::newRow("han beyond the BMP")
            << QStringLiteral("\U00020000\U00020001") << qsizetype{2};
        QTest::newRow("emoji") << QStringLiteral("😀") << qsizetype{1};
        QTest::newRow("family ZWJ sequence")
            << QStringLiteral("👨‍👩‍👧‍👦") << qsizetype{1};
        QTest::newRow("two families")
            << QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦") << qsizetype{2};
        QTest::newRow("rainbow flag") << QStringLiteral("🏳️‍🌈") << qsizetype{1};
        QTest::newRow("skin tone inside ZWJ") << QStringLiteral("👩🏽‍💻") << qsizetype{1};
        QTest::newRow("skin tone") << QStringLiteral("👍🏽") << qsizetype{1};
        QTest::newRow("heart with VS16") << QStringLiteral("❤️") << qsizetype{1};
        QTest::newRow("keycap") << QStringLiteral("1\uFE0F\u20E3") << qsizetype{1};
        QTest::newRow("flag") << QStringLiteral("🇨🇳") << qsizetype{1};
        // Five regional indicators pair from the left: two whole flags, then one left over that
        // counts alone, giving 3.
        QTest::newRow("flags pair up") << QStringLiteral("🇨🇳🇺🇸🇯") << qsizetype{3};
        QTest::newRow("subdivision flag")
            << QStringLiteral("🏴󠁧󠁢󠁳󠁣󠁴󠁿") << qsizetype{1};
        QTest::newRow("combining acute") << QStringLiteral("e\u0301") << qsizetype{1};
        QTest::newRow("CR LF") << QStringLiteral("\r\n") << qsizetype{1};
        QTest::newRow("LF CR") << QStringLiteral("\n\r") << qsizetype{2};
        // The joiner sticks to the letter before it, but it glues emoji to emoji, so the face
        // starts a second cluster.
        QTest::newRow("ZWJ after a letter") << QStringLiteral("a\u200D😀") << qsizetype{2};
        QTest::newRow("hangul jamo") << QStringLiteral("\u1100\u1161\u11A8") << qsizetype{1};
        // Two Han, the toned hand, the comma, two Han, the flag, the exclamation mark and CR LF
        // make 9.
        QTest::newRow("mixed sentence")
            << QStringLiteral("你好👋🏻，世界🇨🇳!\r\n") << qsizetype{9};
    }
    void count() {
        QFETCH(QString, text);
        QFETCH(qsizetype, clusters);
        QCOMPARE(Graphemes::count(text), clusters);
    }

    void prefix_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        const QString family = QStringLiteral("👨\u200D👩\u200D👧\u200D👦");
        // Cluster one is the letter and cluster two the whole family, so the cut falls before "b".
        QTest::newRow("never splits a ZWJ sequence") << "a" + family + "b" << 2 << "a" + family;
        QTest::newRow("keeps a letter with its mark")
            << QStringLiteral("e\u0301x") << 1 << QStringLiteral("e\u0301");
        QTest::newRow("flag") << QStringLiteral("🇨🇳🇯🇵") << 1 << QStringLiteral("🇨🇳");
        QTest::newRow("shorter text whole")
            << QStringLiteral("你好") << 5 << QStringLiteral("你好");
        QTest::newRow("zero") << QStringLiteral("你好") << 0 << QString();
        QTest::newRow("negative") << QStringLiteral("你好") << -1 << QString();
    }
    void prefix() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(Graphemes::prefix(text, count), expected);
    }
};

QTEST_APPLESS_MAIN(TestGraphemes)
#include "TestGraphemes.moc"

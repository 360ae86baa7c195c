// The UTF-8 checks applied to client text: validity, control characters, perceived length,
// trimming and case folding.

#include <QtTest>

#include "Utf8.h"

using namespace orvel::server;

class TestTextChecks : public QObject {
    Q_OBJECT

  private slots:
    // The column is QByteArray because a QString can't hold malformed UTF-8 and would replace the
    // very bytes under test.
    void validity_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("plain") << true;
        QTest::newRow("cjk and emoji") << QByteArray("你好 👋") << true;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
        // C0 AF spells "/" (U+002F) in two bytes where one is enough.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        // These bytes decode to U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("cut short") << QByteArray("\xE4\xBD") << false;
    }

    void validity() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidUtf8(text.toStdString()), valid);
    }

    void graphemeCount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::newRow("ascii") << "Orvel" << 5;
        QTest::newRow("cjk") << "语音识别" << 4;
        // Five code points but three perceived characters, as each accent joins the letter before
        // it.
        QTest::newRow("combining accents") << QString::fromUtf8("e\u0301te\u0301") << 3;
        QTest::newRow("family emoji") << QString::fromUtf8("👨‍👩‍👧") << 1;
        QTest::newRow("skin tone") << QString::fromUtf8("👍🏽") << 1;
    }

    void graphemeCount() {
        QFETCH(QString, text);
        QFETCH(int, length);
        // The namespace is spelled out because this slot has the same name and would hide the
        // function.
        QCOMPARE(orvel::server::graphemeCount(text.toStdString()),
                 std::optional<std::size_t>(length));
    }

    void controlCharacters() {
        QVERIFY(!hasControlCharacters("tab\tand\nlines\r"));
        QVERIFY(hasControlCharacters("bell\a"));
        QVERIFY(hasControlCharacters("del\x7f"));
        // C2 85 is U+0085, so the check has to work on code points, not only on single bytes.
        QVERIFY(hasControlCharacters("c1 \xC2\x85"));
    }

    void trimAndLowerCase() {
        // The ideographic and no-break spaces go as well as the ASCII ones, while the space
        // between the words stays.
        QCOMPARE(trimSpace("\u3000 \n 你好 world\u00a0\t"), std::string_view("你好 world"));
        QCOMPARE(trimSpace(" \u3000 "), std::string_view());
        QCOMPARE(lowerCase("ORVEL Äpfel ΣΟΦΊΑ 张三"), std::string("orvel äpfel σοφία 张三"));
    }
};

QTEST_GUILESS_MAIN(TestTextChecks)
#include "TestTextChecks.moc"

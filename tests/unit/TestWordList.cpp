// The word-list format: which lines are words, aliases, skipped or ignored, and the report.

#include <QTest>

#include "learn/WordList.h"

using namespace orvel;
using Kind = WordList::Entry::Kind;

// Lets a list of entries be a column of the test table and be read back by QFETCH.
Q_DECLARE_METATYPE(QList<WordList::Entry>)

class TestWordList : public QObject {
    Q_OBJECT

  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<WordList::Entry>>("entries");
        using E = WordList::Entry;
        // Blank lines and comments leave no entry at all, and the # is recognised after leading
        // spaces.
        QTest::newRow("blank lines and comments") << "\n  \n# note\n  # indented note\n\t\n"
                                                  << QList<E>{};
        QTest::newRow("a word") << "Orvel" << QList<E>{{Kind::word, "Orvel", {}}};
        // The empty field after the comma does not turn the word into an alias.
        QTest::newRow("a word and a comma") << "Orvel," << QList<E>{{Kind::word, "Orvel", {}}};
        QTest::newRow("alias by comma")
            << "奥维尔,Orvel" << QList<E>{{Kind::alias, "奥维尔", "Orvel"}};
        QTest::newRow("alias by tab, spaces trimmed")
            << "  奥维尔 \t Orvel  " << QList<E>{{Kind::alias, "奥维尔", "Orvel"}};
        // Empty fields between separators are passed over, so the second name is "Orvel" and not
        // an empty string.
        QTest::newRow("two commas between")
            << "奥维尔,,Orvel" << QList<E>{{Kind::alias, "奥维尔", "Orvel"}};
        // Only commas and tabs separate fields; the spaces inside "a b" and "c d" stay.
        QTest::newRow("third field ignored")
            << "a b,c d,e f" << QList<E>{{Kind::alias, "a b", "c d"}};
        // Unlike a blank line, a line made only of separators yields an entry, of kind empty. Two
        // such lines give two entries.
        QTest::newRow("only separators")
            << ",,\n,\t," << QList<E>{{Kind::empty, {}, {}}, {Kind::empty, {}, {}}};
        // The carriage return must not end up in the word.
        QTest::newRow("CRLF like LF") << "one\r\ntwo\r\n"
                                      << QList<E>{{Kind::word, "one", {}}, {Kind::word, "two", {}}};
        // The line separator U+2028 and the vertical tab end a line just as a line feed does.
        QTest::newRow("other line breaks")
            << QString("one\u2028two\u000Bthree")
            << QList<E>{
                   {Kind::word, "one", {}}, {Kind::word, "two", {}}, {Kind::word, "three", {}}};
        // A space does not separate fields, so the line stays whole instead of becoming an alias.
        QTest::newRow("e-mail declaration is one word")
            << "邮箱白名单 a@b.com" << QList<E>{{Kind::word, "邮箱白名单 a@b.com", {}}};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QList<WordList::Entry>, entries);
        QCOMPARE(WordList::parse(text), entries);
    }

    // The counts of words and aliases are reported even at 0, while the skipped part appears only
    // when its count is above 0. The ironclad note comes last, after the skipped part if there is
    // one.
    void report_data() {
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("aliases");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<bool>("ironclad");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << 0 << 0 << false << "导入完成:0 个词、0 组别名";
        QTest::newRow("skipped") << 2 << 1 << 1 << false << "导入完成:2 个词、1 组别名、跳过 1 行";
        QTest::newRow("ironclad") << 0 << 3 << 0 << true << "导入完成:0 个词、3 组别名(已设为铁律)";
        QTest::newRow("both") << 1 << 0 << 2 << true
                              << "导入完成:1 个词、0 组别名、跳过 2 行(已设为铁律)";
    }
    void report() {
        QFETCH(int, words);
        QFETCH(int, aliases);
        QFETCH(int, skipped);
        QFETCH(bool, ironclad);
        QFETCH(QString, text);
        // The three counts are all plain ints filled in by position, so swapping two would still
        // compile; rows with differing counts, such as 1, 0, 2, catch that.
        QCOMPARE(WordList::report({words, aliases, skipped}, ironclad), text);
    }
};

QTEST_GUILESS_MAIN(TestWordList)
#include "TestWordList.moc"

/*
 * Checks when a dictated text needs a space in front of it, given what is known of the field it
 * goes into. Each row writes the field as a short string, which the test turns into a TextSnapshot
 * and hands to WordSpacing::needsSpace with the text. The rows expecting a space come first: a
 * word, digit or closing mark before the caret and a letter or digit opening the text. The rest
 * expect none, because a space is already there, a script or mark rules it out, or the field could
 * not be fully read.
 */
#include <QTest>

#include "inject/WordSpacing.h"

using namespace orvel;

class TestWordSpacing : public QObject {
    Q_OBJECT

  private slots:
    // Carets count UTF-16 units, as QString does, so a combining mark adds one and an emoji
    // outside the basic plane adds two. A wrong number would test another position than the row's
    // name says.
    void spaceBeforeADictation_data() {
        QTest::addColumn<QString>("field");  // value|caret[+selected], "-" for an unread part
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("space");

        QTest::newRow("after a word") << "go forward ten meters|21"
                                      << "she was not" << true;
        QTest::newRow("after a digit") << "ten 10|6"
                                       << "meters" << true;
        QTest::newRow("before a digit") << "room|4"
                                        << "5 please" << true;
        QTest::newRow("after a full stop") << "Done.|5"
                                           << "Next" << true;
        QTest::newRow("after a question mark") << "Why?|4"
                                               << "Because" << true;
        QTest::newRow("after a closing bracket") << "(ok)|4"
                                                 << "then" << true;
        // A curly closing quote can only close, unlike the straight quote further down, which gets
        // no space.
        QTest::newRow("after a closing quote") << "“hi”|4"
                                               << "she said" << true;
        // The caret stands before the existing space; what counts is the "o" on its left.
        QTest::newRow("in the middle, after a word") << "hello world|5"
                                                     << "big" << true;
        QTest::newRow("over a selection, after a word") << "helloXXX|5+3"
                                                        << "world" << true;
        // The unit before the caret is the combining accent, not a letter, yet it must count as
        // part of the word.
        QTest::newRow("an accent made of a mark") << "cafe\u0301|5"
                                                  << "ok" << true;
        QTest::newRow("Greek") << "καλά|4"
                               << "ναι" << true;
        QTest::newRow("Cyrillic") << "да|2"
                                  << "нет" << true;
        // Offsets follow storage order, so caret 5 is after the last letter although the text is
        // displayed right to left.
        QTest::newRow("Arabic") << "مرحبا|5"
                                << "بك" << true;
        QTest::newRow("accented capital first") << "ok|2"
                                                << "Élan" << true;

        QTest::newRow("start of the field") << "|0"
                                            << "hello" << false;
        // Text after the caret does not matter; with nothing before it no space is needed.
        QTest::newRow("caret at the start of a full field") << "hello|0"
                                                            << "world" << false;
        QTest::newRow("after a space") << "hello |6"
                                       << "world" << false;
        QTest::newRow("after a line break") << "hello\n|6"
                                            << "world" << false;
        QTest::newRow("after a tab") << "hello\t|6"
                                     << "world" << false;
        // Tells the two ends of a selection apart: before its start, 6, is a space, but before its
        // end, 9, is an X, which would wrongly ask for a space.
        QTest::newRow("over a selection, after a space") << "hello XXX|6+3"
                                                         << "world" << false;
        QTest::newRow("between Chinese") << "你好|2"
                                         << "我们" << false;
        // One side in Chinese is enough to rule the space out, as this row and the next show from
        // both directions.
        QTest::newRow("English after Chinese") << "你好|2"
                                               << "world" << false;
        QTest::newRow("Chinese after English") << "hello|5"
                                               << "你好" << false;
        QTest::newRow("after Chinese punctuation") << "你好。|3"
                                                   << "OK" << false;
        QTest::newRow("after a Chinese closing bracket") << "（好）|3"
                                                         << "OK" << false;
        // These are Latin letters by meaning, but their full-width forms are treated like Chinese
        // text.
        QTest::newRow("after full-width letters") << "ＡＢ|2"
                                                  << "cd" << false;
        QTest::newRow("Japanese") << "です|2"
                                  << "OK" << false;
        QTest::newRow("Korean") << "안녕|2"
                                << "hello" << false;
        QTest::newRow("Thai") << "สวัสดี|6"
                              << "ok" << false;
        QTest::newRow("text opens with punctuation") << "hello|5"
                                                     << ", world" << false;
        QTest::newRow("text opens with a space") << "hello|5"
                                                 << " world" << false;
        // The hyphen may be joining a compound, here "well-known", which a space would break.
        QTest::newRow("after a hyphen") << "well-|5"
                                        << "known" << false;
        QTest::newRow("after a straight quote, which may open") << "say \"|5"
                                                                << "hi" << false;
        QTest::newRow("after an emoji") << "👍|2"
                                        << "ok" << false;
        QTest::newRow("text unreadable") << "-|5"
                                         << "world" << false;
        QTest::newRow("caret unreadable") << "hello|-"
                                          << "world" << false;
        // Caret 9 lies beyond the 5 units of the value, so there is no character to judge by and
        // the answer is no.
        QTest::newRow("caret past the text") << "hello|9"
                                             << "world" << false;
    }

    void spaceBeforeADictation() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, space);
        // The last bar is the divider, so a field value could contain a bar itself.
        const qsizetype bar = field.lastIndexOf(u'|');
        TextSnapshot snap;
        // Only "-" leaves the value unset. The empty part in "|0" is still assigned, which keeps
        // an empty field distinct from an unread one.
        if (field.left(bar) != "-") snap.value = field.left(bar);
        const QString caret = field.mid(bar + 1);
        if (caret != "-") {
            const QStringList range = caret.split(u'+');
            // The range is a start and a length: "5+3" gives 5 and 3. Without a plus, value(1)
            // returns an empty string, which converts to 0, so "21" is a bare caret.
            snap.selection = TextRange{range[0].toLongLong(), range.value(1).toLongLong()};
        }
        QCOMPARE(WordSpacing::needsSpace(snap, text), space);
    }
};

QTEST_GUILESS_MAIN(TestWordSpacing)
#include "TestWordSpacing.moc"

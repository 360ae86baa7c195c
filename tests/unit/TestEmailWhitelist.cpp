/*
 * Checks, on tables of literal inputs, how a mistaken email address is matched to an allowed one
 * and replaced inside a text. The rules come in layers: the edit distance between two strings, the
 * choice of one allowed address by that distance, and the rewriting of a whole text, which finds
 * the spans and reports each replacement. A last table covers how a user's entry is sorted into a
 * plain word or an email address. Each table feeds the test of the same name, and no state passes
 * between rows.
 */
#include <QTest>

#include "support/EmailWhitelist.h"

using namespace orvel;
using namespace Qt::StringLiterals;

using Replacements = QList<EmailWhitelist::Replacement>;
// QTest keeps each data cell by its metatype, so this type needs one before it can be a column
// that QFETCH reads back.
Q_DECLARE_METATYPE(Replacements)

class TestEmailWhitelist : public QObject {
    Q_OBJECT

  private slots:
    void choose_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("chosen");  // empty: no choice

        QTest::newRow("empty whitelist") << u"jon@acme.com"_s << QStringList{} << u""_s;
        QTest::newRow("a single address is always chosen")
            << u"zz"_s << QStringList{"me@home.org"} << u"me@home.org"_s;
        // One inserted h gives distance 1; an inserted a and a dropped final m give 2. A lead of 1
        // over the runner-up is not enough to choose.
        QTest::newRow("distances 1 and 2 are too close")
            << u"jon@acme.com"_s << QStringList{"john@acme.com", "joan@acme.co"} << u""_s;
        // Here jill is 3 away (two letters replaced, one added), so john at 1 leads by 2 and is
        // chosen.
        QTest::newRow("distances 1 and 3 choose the first")
            << u"jon@acme.com"_s << QStringList{"john@acme.com", "jill@acme.com"}
            << u"john@acme.com"_s;
        QTest::newRow("a tie chooses nothing")
            << u"jon@acme.com"_s << QStringList{"jan@acme.com", "john@acme.com"} << u""_s;
        QTest::newRow("distance is measured ignoring case")
            << u"JON@ACME.COM"_s << QStringList{"john@acme.com", "jill@acme.com"}
            << u"john@acme.com"_s;
        // Turning ab into xyz costs 3. The other address is at least 15 away, so it is the
        // distance itself, not a close rival, that prevents a choice; one more character in the
        // candidate, as in the next row, makes 3 acceptable.
        QTest::newRow("5 characters at distance 3 are too far")
            << u"ab@cd"_s << QStringList{"xyz@cd", "longname@far.example"} << u""_s;
        QTest::newRow("6 characters at distance 3 are close enough")
            << u"abc@cd"_s << QStringList{"xyz@cd", "longname@far.example"} << u"xyz@cd"_s;
    }

    void choose() {
        QFETCH(QString, candidate);
        QFETCH(QStringList, allowed);
        QFETCH(QString, chosen);
        // A missing choice becomes an empty string here, which is how the rows write it.
        QCOMPARE(EmailWhitelist::choose(candidate, allowed).value_or(QString()), chosen);
    }

    void editDistanceCountsCharacters_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("distance");
        QTest::newRow("empty") << u""_s << u"abc"_s << 3;
        QTest::newRow("classic") << u"kitten"_s << u"sitting"_s << 3;
        // The thumb and its skin tone take four UTF-16 units. Counted by units the distance would
        // be 4: one replaced, three deleted.
        QTest::newRow("an emoji is one character") << u"👍🏽a"_s << u"xa"_s << 1;
        QTest::newRow("a letter with its accent is one character") << u"e\u0301x"_s << u"ex"_s << 1;
    }

    void editDistanceCountsCharacters() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, distance);
        QCOMPARE(EmailWhitelist::editDistance(a, b), distance);
        // An insertion one way is a deletion the other way, so swapping the arguments must not
        // change the result.
        QCOMPARE(EmailWhitelist::editDistance(b, a), distance);
    }

    void rewrite_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("whitelist");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<Replacements>("replacements");

        // With one allowed address the choice is certain at any distance, so the rows using it
        // test only which spans are found.
        const QStringList one{"john@smith.com"};
        QTest::newRow("empty whitelist")
            << u"a@bb.com"_s << QStringList{" ", ""} << u"a@bb.com"_s << Replacements{};
        QTest::newRow("one address replaces any address span")
            << u"mail jon@smth.com now"_s << one << u"mail john@smith.com now"_s
            << Replacements{{"jon@smth.com", "john@smith.com"}};
        QTest::newRow("an address differing only in case stays")
            << u"mail JOHN@Smith.com"_s << one << u"mail JOHN@Smith.com"_s << Replacements{};
        QTest::newRow("spans are answered in text order")
            << u"a@bb.com 和 c@dd.com"_s << one << u"john@smith.com 和 john@smith.com"_s
            << Replacements{{"a@bb.com", "john@smith.com"}, {"c@dd.com", "john@smith.com"}};
        QTest::newRow("no cue, no dotted span")
            << u"see john.smith.com"_s << one << u"see john.smith.com"_s << Replacements{};
        QTest::newRow("a dotted name after 发到")
            << u"发到 jon.smth.com 吧"_s << one << u"发到 john@smith.com 吧"_s
            << Replacements{{"jon.smth.com", "john@smith.com"}};
        QTest::newRow("cue gap of commas and colons")
            << u"邮箱是：, jon.smth.com"_s << one << u"邮箱是：, john@smith.com"_s
            << Replacements{{"jon.smth.com", "john@smith.com"}};
        // The list must hold the span once; a second entry would report a repair that never
        // changed the text.
        QTest::newRow("cue found twice is repaired once")
            << u"发邮件到 jon.smth.com"_s << one << u"发邮件到 john@smith.com"_s
            << Replacements{{"jon.smth.com", "john@smith.com"}};
        // With the next row this bounds the last label: one character and nine are both refused,
        // while com is accepted above.
        QTest::newRow("last label of one character")
            << u"发到 jon.s"_s << one << u"发到 jon.s"_s << Replacements{};
        QTest::newRow("last label of nine characters")
            << u"发到 jon.abcdefghi"_s << one << u"发到 jon.abcdefghi"_s << Replacements{};
        // Taking only ann.lee would leave @corp.com behind the inserted address.
        QTest::newRow("the longer span at the same start wins")
            << u"Email ann.lee@corp.com"_s << one << u"Email john@smith.com"_s
            << Replacements{{"ann.lee@corp.com", "john@smith.com"}};
        // Both entries are the same address once trimmed and compared ignoring case, and the first
        // spelling stays. Left as two they would tie, and a tie chooses nothing.
        QTest::newRow("the whitelist is deduped before choosing")
            << u"mail a@bb.cc"_s << QStringList{" Me@X.com ", "me@x.com"} << u"mail Me@X.com"_s
            << Replacements{{"a@bb.cc", "Me@X.com"}};
        QTest::newRow("no clear choice leaves the span")
            << u"mail jon@acme.com"_s << QStringList{"jan@acme.com", "john@acme.com"}
            << u"mail jon@acme.com"_s << Replacements{};
    }

    void rewrite() {
        QFETCH(QString, text);
        QFETCH(QStringList, whitelist);
        QFETCH(QString, expected);
        QFETCH(Replacements, replacements);
        const auto result = EmailWhitelist::rewrite(text, whitelist);
        QCOMPARE(result.text, expected);
        QCOMPARE(result.replacements, replacements);
    }

    void declared_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("term");
        // With nothing after the prefix there is no address to declare, so the entire entry stays
        // a word.
        QTest::newRow("prefix alone") << u"邮箱:"_s << u"word"_s << u"邮箱:"_s;
        QTest::newRow("full-width colon") << u" 邮箱： a@b.com "_s << u"email"_s << u"a@b.com"_s;
        QTest::newRow("whitelist keeps a following colon")
            << u"邮箱白名单：a@b.com"_s << u"email"_s << u"：a@b.com"_s;
        QTest::newRow("whitelist and a space")
            << u"邮箱白名单 a@b.com"_s << u"email"_s << u"a@b.com"_s;
        QTest::newRow("plain word") << u"  Orvel "_s << u"word"_s << u"Orvel"_s;
    }

    void declared() {
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        QFETCH(QString, term);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(EmailWhitelist::declared(entry), (EmailWhitelist::Declaration{kind, term}));
    }
};

QTEST_GUILESS_MAIN(TestEmailWhitelist)
#include "TestEmailWhitelist.moc"

/*
 * Checks the rule-based name tagger in three ways: fixed sentences against the names expected of
 * them, names() against the tokens of tag(), and the plain word split against the boundary finder.
 * Fixed sentences carry their expected lists in data tables. The random rounds have no table: they
 * join sample pieces into a text and compare two results of the tagger with each other. Their
 * generators start from constant seeds, so a round that fails comes up again on the next run.
 */
#include <QTest>

#include <random>

#include "platform/linux/RuleNameTagger.h"

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

// "word/tag" for every token tagged as a name.
QStringList names(const QString& text) {
    QStringList result;
    for (const auto& token : RuleNameTagger().tag(text)) {
        // Without a default branch, a compiler that warns about unhandled enumerators points here
        // when Tag gains a value.
        switch (token.tag) {
            case NameTagger::Tag::other:
                break;
            case NameTagger::Tag::personalName:
                result.append(token.text + "/person");
                break;
            case NameTagger::Tag::placeName:
                result.append(token.text + "/place");
                break;
            case NameTagger::Tag::organizationName:
                result.append(token.text + "/org");
                break;
        }
    }
    return result;
}

// The texts of the tokens tag() gives a name's tag, in order.
QStringList taggedNames(const NameTagger& tagger, const QString& text) {
    // The kind of name is dropped because names() gives plain text with no tag to compare. A name
    // of two words stays two entries, so "Alice Walker" gives "Alice" and "Walker".
    QStringList result;
    for (const auto& token : tagger.tag(text)) {
        if (token.tag != NameTagger::Tag::other) result.append(token.text);
    }
    return result;
}

// Letters, digits, the punctuation the plain word split knows, Han and sample names.
const QStringList& pieces() {
    // The tests join these without a separator, so "Dr", "." and "Smith" may meet as "Dr.Smith".
    // Keep out characters that need the boundary finder, such as accented letters: a text holding
    // one would take that path by itself, and plainTextSplitsAsTheBoundaryFinder() would compare
    // the finder with itself.
    static const QStringList list = {
        "a",     "B",     "z",     "Q",     "1",      "9",    "_",      ".",   "'",   ":",
        ",",     ";",     " ",     "\t",    "\n",     "\r",   "#",      "\"",  "-",   "(",
        "!",     "?",     "@",     "~",     "会",     "议",   "、",     "。",  "，",  "！",
        "？",    "Alice", "Smith", "Dr",    "in",     "Acme", "Labs",   "Inc", "The", "O'Brien",
        "U.S.A", "3.14",  "1,000", "visit", "Monday", "x_y",  "Walker", "at"};
    return list;
}

}  // namespace

class TestRuleNameTagger : public QObject {
    Q_OBJECT

  private slots:
    void tagsNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("person and place inside a sentence")
            << u"I met Alice Smith in Paris yesterday."_s
            << QStringList{"Alice/person", "Smith/person", "Paris/place"};
        // "Yesterday" has a capital only because it opens its sentence, so it gives nothing. The
        // second sentence opens with a run of three capitalised words, of which "John" and "Smith"
        // are kept and "Tomorrow" is not.
        QTest::newRow("a lone opener is not taken, a run is")
            << u"Yesterday we visited Berlin. Tomorrow John Smith arrives."_s
            << QStringList{"Berlin/place", "John/person", "Smith/person"};
        QTest::newRow("single opener skipped") << u"Great, that works."_s << QStringList{};
        // The full stop of "Dr." must not make "Chen" look like the lone opener of a new sentence.
        // The title itself is not part of the result.
        QTest::newRow("a title makes a person, even before a full stop")
            << u"We talked to Dr. Chen about it."_s << QStringList{"Chen/person"};
        // "Labs" counts as part of the name, while "Inc" makes "Globex" an organisation without
        // being tagged itself.
        QTest::newRow("organisation word and legal form")
            << u"She works at Acme Labs and at Globex Inc now."_s
            << QStringList{"Acme/org", "Labs/org", "Globex/org"};
        QTest::newRow("weekdays, months and function words")
            << u"See you on Monday in May, said I."_s << QStringList{};
        QTest::newRow("the article is no part of the name")
            << u"The Beatles played."_s << QStringList{"Beatles/person"};
        QTest::newRow("lower-case starts and all capitals are no names")
            << u"we use iPhone and NASA data"_s << QStringList{};
        QTest::newRow("Han text is left alone") << u"张三在北京工作。"_s << QStringList{};
        // "Berlin" opens the second line by itself and is dropped as a lone opener. Were the break
        // ignored, "Anna Berlin" would be one run.
        QTest::newRow("a line break ends the run")
            << u"call Anna\nBerlin office"_s << QStringList{"Anna/person"};
    }

    void tagsNames() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(names(text), expected);
    }

    // names() is what the indexer counts: it must give exactly the tokens tag() tags as
    // names, in order, as views into the text itself.
    void namesAreTheTaggedTokens_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("punctuation and space only") << u" ,.;:!? \n\r\n\t-- "_s << QStringList{};
        QTest::newRow("Latin prose")
            << u"We met Alice Walker at Stanford University. Then Dr. Chen joined from Berlin."_s
            << QStringList{"Alice", "Walker", "Stanford", "University", "Chen", "Berlin"};
        // Each name stands after a lower-case word, so none is a line's opener. Repeats stay in
        // the list, since an indexer that counts names needs both "Acme" entries.
        QTest::newRow("a name repeated, legal form, CR LF")
            << u"ask Acme Corp\r\nask Acme Corp\r\nvisit Rome"_s
            << QStringList{"Acme", "Acme", "Rome"};
        QTest::newRow("CJK only") << u"张三在北京工作。我们今天讨论发布计划！"_s << QStringList{};
        QTest::newRow("mixed CJK and Latin")
            << u"会议 with Alice Walker 在 Berlin，讨论 OrvelSync 发布 in Paris。"_s
            << QStringList{"Alice", "Walker", "Berlin", "OrvelSync", "Paris"};
        // The quotes around "Carl Moss" fall away, yet the same character inside "O'Brien" holds
        // the word together.
        QTest::newRow("punctuation around names")
            << u"(Anna Lee), \"Bob Stone\"; 'Carl Moss' - and O'Brien!"_s
            << QStringList{"Anna", "Lee", "Bob", "Stone", "Carl", "Moss", "O'Brien"};
        QTest::newRow("accents and an emoji take the boundary finder")
            << u"Nous avons vu Zoë Müller à Genève 🙂 with José Núñez."_s
            << QStringList{"Zoë", "Müller", "Genève", "José", "Núñez"};
    }

    void namesAreTheTaggedTokens() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const RuleNameTagger tagger;
        QCOMPARE(taggedNames(tagger, text), expected);
        QStringList found;
        for (const QStringView name : tagger.names(text)) {
            // Equal characters are not enough: a view into a temporary copy could compare equal as
            // well. Both ends must lie inside the buffer of text, which stays alive and unchanged
            // while the views are read.
            QVERIFY(name.data() >= text.constData());
            QVERIFY(name.data() + name.size() <= text.constData() + text.size());
            found.append(name.toString());
        }
        QCOMPARE(found, expected);
    }

    void namesAreTheTaggedTokensInAnyMix() {
        std::mt19937 random(31);
        // Both bounds of the distribution are inclusive, hence the minus one. A length of 0 is
        // possible too, so empty texts are among the rounds.
        std::uniform_int_distribution<qsizetype> pick(0, pieces().size() - 1);
        std::uniform_int_distribution<int> length(0, 40);
        const RuleNameTagger tagger;
        for (int round = 0; round < 4000; ++round) {
            QString text;
            for (int n = length(random); n > 0; --n) text += pieces()[pick(random)];
            if (round % 2) text += u" Zo\u00eb M\u00fcller"_s;  // through the boundary finder
            QStringList found;
            for (const QStringView name : tagger.names(text)) found.append(name.toString());
            QCOMPARE(found, taggedNames(tagger, text));
        }
    }

    void tokensLeaveOutPunctuationAndSpace() {
        QStringList words;
        // The dash is neither ASCII nor Han, so this text goes through the boundary finder. Words
        // without a name's tag, "Hi" and "ok", must still be listed.
        for (const auto& token : RuleNameTagger().tag("Hi, Bob Lee — ok?"))
            words.append(token.text);
        QCOMPARE(words, (QStringList{"Hi", "Bob", "Lee", "ok"}));
    }

    // Text of ASCII and Han is split into words without the boundary finder; any other
    // character sends the whole text through it. After a line break the words before it stay
    // as they were, so appending a line with an accented letter must change nothing before it:
    // digit groups, apostrophes, "_", full stops between letters, colons and CR LF included.
    void plainTextSplitsAsTheBoundaryFinder() {
        const QStringList& pieces = ::pieces();
        std::mt19937 random(30);
        std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
        std::uniform_int_distribution<int> length(0, 30);
        const RuleNameTagger tagger;
        for (int round = 0; round < 4000; ++round) {
            QString text;
            for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
            // The line break keeps the added word out of any run of names before it, so neither
            // the split nor the tags of the earlier words may change. For "Dr. Smith" the longer
            // text must give the same tokens plus one for the accented word.
            QList<NameTagger::Token> found = tagger.tag(text + u"\n\u00e9t\u00e9"_s);
            QVERIFY(!found.isEmpty());
            // Taking the added word off leaves just the tokens of text, which the plain split must
            // then match. takeLast() needs a list that is not empty, hence the check before it.
            QCOMPARE(found.takeLast().text, u"\u00e9t\u00e9"_s);
            QCOMPARE(tagger.tag(text), found);
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below has to
// stay, because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRuleNameTagger)
#include "TestRuleNameTagger.moc"

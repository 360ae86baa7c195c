#include <QtTest>

#include <random>

#include "platform/linux/RuleNameTagger.h"

using namespace orvel;
using namespace Qt::StringLiterals;

namespace {

// "word/tag" for every token tagged as a name.
QStringList names(const QString& text) {
    QStringList result;
    for (const auto& token : RuleNameTagger().tag(text)) {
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
        QTest::newRow("a lone opener is not taken, a run is")
            << u"Yesterday we visited Berlin. Tomorrow John Smith arrives."_s
            << QStringList{"Berlin/place", "John/person", "Smith/person"};
        QTest::newRow("single opener skipped") << u"Great, that works."_s << QStringList{};
        QTest::newRow("a title makes a person, even before a full stop")
            << u"We talked to Dr. Chen about it."_s << QStringList{"Chen/person"};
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
        QTest::newRow("a line break ends the run")
            << u"call Anna\nBerlin office"_s << QStringList{"Anna/person"};
    }

    void tagsNames() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(names(text), expected);
    }

    void tokensLeaveOutPunctuationAndSpace() {
        QStringList words;
        for (const auto& token : RuleNameTagger().tag("Hi, Bob Lee — ok?"))
            words.append(token.text);
        QCOMPARE(words, (QStringList{"Hi", "Bob", "Lee", "ok"}));
    }

    // Text of ASCII and Han is split into words without the boundary finder; any other
    // character sends the whole text through it. After a line break the words before it stay
    // as they were, so appending a line with an accented letter must change nothing before it:
    // digit groups, apostrophes, "_", full stops between letters, colons and CR LF included.
    void plainTextSplitsAsTheBoundaryFinder() {
        const QStringList pieces = {
            "a",     "B",     "z",     "Q",     "1",      "9",    "_",      ".",   "'",   ":",
            ",",     ";",     " ",     "\t",    "\n",     "\r",   "#",      "\"",  "-",   "(",
            "!",     "?",     "@",     "~",     "会",     "议",   "、",     "。",  "，",  "！",
            "？",    "Alice", "Smith", "Dr",    "in",     "Acme", "Labs",   "Inc", "The", "O'Brien",
            "U.S.A", "3.14",  "1,000", "visit", "Monday", "x_y",  "Walker", "at"};
        std::mt19937 random(30);
        std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
        std::uniform_int_distribution<int> length(0, 30);
        const RuleNameTagger tagger;
        for (int round = 0; round < 4000; ++round) {
            QString text;
            for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
            QList<NameTagger::Token> found = tagger.tag(text + u"\n\u00e9t\u00e9"_s);
            QVERIFY(!found.isEmpty());
            QCOMPARE(found.takeLast().text, u"\u00e9t\u00e9"_s);
            QCOMPARE(tagger.tag(text), found);
        }
    }
};

QTEST_GUILESS_MAIN(TestRuleNameTagger)
#include "TestRuleNameTagger.moc"

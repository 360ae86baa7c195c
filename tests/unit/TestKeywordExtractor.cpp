/*
 * Pins down how KeywordExtractor weighs the terms of a text and which terms it accepts at all. One
 * table feeds whole texts to extract with a fixed name tagger and compares the full map of scores;
 * the other asks isUseful about single terms. Weights add up over the ways a term is found: the
 * rows show 4 for a heading, 1.2 per identifier, 3 for a quoted span, 1 for a short Han run and 5
 * for a name.
 */
#include <QTest>

#include "learn/KeywordExtractor.h"
#include "platform/fake/FakeNameTagger.h"

using namespace orvel;
using namespace Qt::StringLiterals;

using Scores = QMap<QString, double>;

namespace {

const FakeNameTagger& tagger() {
    // A static object, so the reference handed to extract stays valid for the whole run. Bob
    // carries a tag that earns nothing extra, which sets him apart from the three names.
    static const FakeNameTagger fake({{"Alice", NameTagger::Tag::personalName},
                                      {"Paris", NameTagger::Tag::placeName},
                                      {"Acme", NameTagger::Tag::organizationName},
                                      {"Bob", NameTagger::Tag::other}});
    return fake;
}

}  // namespace

class TestKeywordExtractor : public QObject {
    Q_OBJECT

  private slots:
    void extractWeights_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Scores>("expected");

        QTest::newRow("heading and its words")
            << u"## Release notes\nbody"_s
            << Scores{{"Release notes", 4}, {"Release", 1.2}, {"notes", 1.2}, {"body", 1.2}};
        // The heading without its colon earns 4 and the same word as an identifier 1.2, which
        // makes 5.2. "Release notes" above stays at 4, since the phrase is no single identifier.
        QTest::newRow("heading loses end punctuation, CRLF lines")
            << u"# Summary:\r\nok"_s << Scores{{"Summary", 5.2}, {"ok", 1.2}};
        QTest::newRow("seven hashes is no heading") << u"####### Deep"_s << Scores{{"Deep", 1.2}};
        QTest::newRow("digits only") << u"12345 678 ２０２４"_s << Scores{};
        QTest::newRow("stop words ignore case") << u"The and THE, with."_s << Scores{};
        QTest::newRow("case makes separate terms")
            << u"Orvel orvel ORVEL"_s << Scores{{"Orvel", 1.2}, {"orvel", 1.2}, {"ORVEL", 1.2}};
        QTest::newRow("identifier repeats add up") << u"sync sync"_s << Scores{{"sync", 2.4}};
        QTest::newRow("identifier needs a clean start")
            << u"9abc a1b2 x_y"_s << Scores{{"a1b2", 1.2}};
        // Of the 60 letters c the first 49 make the term; the other 11 follow a letter directly,
        // so they start no second one.
        QTest::newRow("identifier of at most 49, then a clean start after a dash")
            << QString(48, 'a') + u"-bbbbb "_s + QString(60, 'c')
            << Scores{{QString(48, 'a'), 1.2}, {"bbbbb", 1.2}, {QString(49, 'c'), 1.2}};
        QTest::newRow("quoted URL is refused, its words are not")
            << u"「https://example.org」"_s << Scores{{"example", 1.2}, {"org", 1.2}};
        QTest::newRow("quoted Han span and the runs around it")
            << u"「语音输入」很好用"_s << Scores{{"语音输入", 4}, {"很好用", 1}};
        QTest::newRow("mixed quotation marks")
            << u"“snake_case' and `x`"_s << Scores{{"snake_case", 4.2}};
        QTest::newRow("long Han run once is dropped") << u"重新设计同步引擎"_s << Scores{};
        QTest::newRow("long Han run twice weighs 2")
            << u"重新设计同步引擎，重新设计同步引擎"_s << Scores{{"重新设计同步引擎", 2}};
        // The 14 characters split into 12 and 2. The run of 12 is a long one seen once and is
        // dropped, which leaves the last two with 1.
        QTest::newRow("Han runs of at most 12, the rest a run of its own")
            << u"甲乙丙丁戊己庚辛壬癸子丑寅卯"_s << Scores{{"寅卯", 1}};
        QTest::newRow("short Han run once") << u"向量库"_s << Scores{{"向量库", 1}};
        QTest::newRow("Han stop word") << u"我们"_s << Scores{};
        QTest::newRow("Han numerals only") << u"十二，三千"_s << Scores{};
        QTest::newRow("names weigh 5, other tags nothing")
            << u"Alice met Bob at Acme in Paris"_s
            << Scores{{"Alice", 6.2}, {"met", 1.2}, {"Bob", 1.2},  {"at", 1.2},
                      {"Acme", 6.2},  {"in", 1.2},  {"Paris", 6.2}};
        QTest::newRow("empty") << u""_s << Scores{};
    }

    void extractWeights() {
        QFETCH(QString, text);
        QFETCH(Scores, expected);
        const auto scores = KeywordExtractor::extract(text, tagger());
        // Comparing the sorted keys first catches unexpected extra terms, which the loop over the
        // expected ones would miss.
        QStringList keys = scores.keys();
        keys.sort();
        QCOMPARE(keys, QStringList(expected.keys()));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(qFuzzyCompare(scores.value(it.key()), it.value()), qPrintable(it.key()));
        }
    }

    void isUseful_data() {
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("useful");
        QTest::newRow("two letters") << u"ab"_s << true;
        QTest::newRow("one letter") << u"a"_s << false;
        QTest::newRow("trimmed first") << u"  ab \n"_s << true;
        QTest::newRow("50 characters") << QString(50, 'x') << true;
        QTest::newRow("51 characters") << QString(51, 'x') << false;
        // Length is counted in what a reader sees as characters: here two code points make one,
        // and in the next row eight UTF-16 units make two.
        QTest::newRow("one accented letter is one character") << u"e\u0301"_s << false;
        QTest::newRow("two emoji") << u"👍🏽👍🏽"_s << true;
        QTest::newRow("stop word in capitals") << u"THE"_s << false;
        QTest::newRow("digits") << u"2024"_s << false;
        QTest::newRow("full-width digits") << u"２０"_s << false;
        QTest::newRow("Han numerals") << u"十二"_s << false;
        QTest::newRow("Roman numeral letters are numbers") << u"ⅫⅣ"_s << false;
        QTest::newRow("digit and letter") << u"3D"_s << true;
        QTest::newRow("URL") << u"a://b"_s << false;
    }

    void isUseful() {
        QFETCH(QString, term);
        QFETCH(bool, useful);
        QCOMPARE(KeywordExtractor::isUseful(term), useful);
    }
};

QTEST_GUILESS_MAIN(TestKeywordExtractor)
#include "TestKeywordExtractor.moc"

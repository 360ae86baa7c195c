/*
 * Checks how timed words are stored as JSON text and read back, and how their times are moved.
 * Encoding and decoding both return an optional and are all or nothing: one unusable word or
 * element voids the whole list. The round trip ties the two together, while the tables cover the
 * inputs each must refuse. Shifting works on the list alone and involves no JSON.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

#include "store/WordTiming.h"

using namespace orvel;
using Words = QList<WordTiming>;

class TestWordTiming : public QObject {
    Q_OBJECT

  private slots:
    void encodeOneWord() {
        const auto json = WordTiming::encode({{QStringLiteral("你"), 0.12, 0.4}});
        QVERIFY(json);
        // The word itself has no space, so one found here could only come from indented or padded
        // JSON.
        QVERIFY(!json->contains(QLatin1Char(' ')));
        const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8());
        QVERIFY(doc.isArray());
        QCOMPARE(doc.array().size(), 1);
        const QJsonObject object = doc.array().first().toObject();
        // QJsonObject returns its keys sorted, so this checks that there are exactly these three,
        // not the order in which they were written.
        QCOMPARE(object.keys(), QStringList({"end", "start", "text"}));
        QCOMPARE(object.value("text").toString(), QStringLiteral("你"));
        QCOMPARE(object.value("start").toDouble(), 0.12);
        QCOMPARE(object.value("end").toDouble(), 0.4);
    }

    void encodeAbsent_data() {
        // JSON has no way to write infinity or NaN as a number, so such a list must not be
        // encoded.
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<Words>("words");
        // An empty list encodes to nothing, although decoding accepts "[]" below.
        QTest::newRow("empty list") << Words{};
        // The first word is fine; the second alone makes the whole list absent.
        QTest::newRow("infinite end") << Words{{"a", 0, 1}, {"b", 1, inf}};
        QTest::newRow("start not a number") << Words{{"a", std::nan(""), 1}};
        QTest::newRow("negative infinity") << Words{{"a", -inf, 1}};
    }
    void encodeAbsent() {
        QFETCH(Words, words);
        QVERIFY(!WordTiming::encode(words));
    }

    void roundTrip() {
        // Covers an empty text with no length, characters that JSON must escape, and a very small
        // start beside a large end.
        const Words words = {{"第一", 0, 0.5}, {"", 0.5, 0.5}, {"\"quoted\"\n", 1e-9, 3600.125}};
        const auto json = WordTiming::encode(words);
        QVERIFY(json);
        QCOMPARE(WordTiming::decode(*json), std::optional<Words>(words));
    }

    void decode_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("keys in any order") << R"([{"end":2,"text":"a","start":1}])" << true;
        QTest::newRow("extra key ignored")
            << R"([{"text":"a","start":1,"end":2,"conf":0.9}])" << true;
        QTest::newRow("empty array") << "[]" << true;
        QTest::newRow("missing end") << R"([{"text":"a","start":1}])" << false;
        QTest::newRow("missing text") << R"([{"start":1,"end":2}])" << false;
        QTest::newRow("null start") << R"([{"text":"a","start":null,"end":2}])" << false;
        // Numbers in strings are refused, not converted.
        QTest::newRow("start as string") << R"([{"text":"a","start":"1","end":2}])" << false;
        QTest::newRow("text as number") << R"([{"text":1,"start":1,"end":2}])" << false;
        QTest::newRow("one bad element")
            << R"([{"text":"a","start":1,"end":2},{"text":"b","start":2}])" << false;
        QTest::newRow("element not an object") << R"([["a",1,2]])" << false;
        QTest::newRow("object, not an array") << R"({"text":"a","start":1,"end":2})" << false;
        QTest::newRow("not JSON") << "[{" << false;
    }
    void decode() {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        // Only acceptance is checked here; the decoded values are compared in roundTrip.
        QCOMPARE(WordTiming::decode(json).has_value(), ok);
    }

    void shift() {
        const Words words = {{"a", 0, 0.5}, {"b", 0.5, 1.25}};
        QCOMPARE(WordTiming::shift(words, 0), words);
        QCOMPARE(WordTiming::shift(words, 55), Words({{"a", 55, 55.5}, {"b", 55.5, 56.25}}));
        // Times may go below zero and are not clamped: 0 becomes -0.5, and 1.25 becomes 0.75. The
        // numbers used are exact in binary, so the sums carry no rounding error.
        QCOMPARE(WordTiming::shift(words, -0.5), Words({{"a", -0.5, 0}, {"b", 0, 0.75}}));
        QCOMPARE(WordTiming::shift({}, 3), Words{});
    }
};

QTEST_APPLESS_MAIN(TestWordTiming)
#include "TestWordTiming.moc"

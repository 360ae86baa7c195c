/*
 * Checks how dictionary terms and aliases are written to JSON and read back, one record at a time
 * and as arrays. Two sample records serve as the valid base; the reading tests change one member
 * at a time, so each refusal has a single cause. Writing fails on numbers JSON cannot hold,
 * reading fails on a missing or wrongly typed member, and one bad element fails its whole array.
 * The tests share no mutable state and need no order.
 */
#include <QJsonDocument>
#include <QTest>

#include <limits>

#include "learn/LexiconAliasRecord.h"
#include "learn/LexiconTermRecord.h"

using namespace orvel;

namespace {

// The stamp's fraction .125 is an eighth, exact in binary, so it survives writing and reading
// without rounding.
LexiconTermRecord sampleTerm() {
    return {.term = QStringLiteral("张三"),
            .script = QStringLiteral("zh"),
            .source = QStringLiteral("manual"),
            .approved = true,
            .isProtected = true,
            .score = 2.5,
            .updatedAt = 1'717'000'000.125,
            .deleted = false};
}

// Zero hits and a set deleted flag show that a zero is still written and a deleted record keeps
// its other members.
LexiconAliasRecord sampleAlias() {
    return {.wrong = QStringLiteral("章三"),
            .right = QStringLiteral("张三"),
            .approved = true,
            .hits = 0,
            .updatedAt = 1'717'000'000.5,
            .deleted = true};
}

// Text that does not parse yields an empty object, so a typo in an expected literal shows up as a
// failed comparison.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Replaces one member of an object (an undefined value removes it).
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        object.remove(key);
    } else {
        object.insert(key, value);
    }
    return object;
}

// Undefined means the key is absent, which differs from QJsonValue::Null, a member that is present
// and holds null. The reading tests cover both.
const QJsonValue kMissing = QJsonValue(QJsonValue::Undefined);

}  // namespace

class TestLexiconSyncRecords : public QObject {
    Q_OBJECT

  private slots:
    void termWritesEveryMember() {
        const auto object = sampleTerm().toJson();
        QVERIFY(object);
        // Objects compare by content, so the member order in this literal does not matter, but an
        // extra or missing member does.
        QCOMPARE(*object, parse(R"({"term":"张三","script":"zh","source":"manual","approved":true,
            "protected":true,"score":2.5,"updatedAt":1717000000.125,"deleted":false})"));
    }

    void aliasWritesEveryMember() {
        const auto object = sampleAlias().toJson();
        QVERIFY(object);
        QCOMPARE(*object, parse(R"({"wrong":"章三","right":"张三","approved":true,"hits":0,
            "updatedAt":1717000000.5,"deleted":true})"));
    }

    void roundTripAndEquality() {
        const auto term = LexiconTermRecord::fromJson(*sampleTerm().toJson());
        QCOMPARE(term, std::optional(sampleTerm()));
        LexiconTermRecord later = sampleTerm();
        later.updatedAt += 1;
        QVERIFY(later != sampleTerm());

        LexiconAliasRecord big = sampleAlias();
        // The largest 64-bit value needs 63 bits and a double holds 53, so any detour through
        // floating point would change it. Going through text checks the written digits too, not
        // just the value in memory.
        big.hits = std::numeric_limits<std::int64_t>::max();
        const QByteArray wire = QJsonDocument(*big.toJson()).toJson(QJsonDocument::Compact);
        QCOMPARE(LexiconAliasRecord::fromJson(QJsonDocument::fromJson(wire).object()),
                 std::optional(big));
    }

    void nonFiniteNumbersAreNotWritten() {
        const double inf = std::numeric_limits<double>::infinity();
        LexiconTermRecord term = sampleTerm();
        term.score = std::nan("");
        QVERIFY(!term.toJson());
        // One unwritable record makes the whole array fail; it is not skipped.
        QVERIFY(!LexiconTermRecord::toJsonArray({sampleTerm(), term}));
        LexiconAliasRecord alias = sampleAlias();
        alias.updatedAt = inf;
        QVERIFY(!alias.toJson());
        QCOMPARE(LexiconAliasRecord::toJsonArray({sampleAlias()})->size(), 1);
    }

    void readTerm_data() {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("ok");
        const QJsonObject good = *sampleTerm().toJson();
        QTest::newRow("complete") << good << true;
        // Unknown members are ignored, so a sender may add some without breaking the reader.
        QTest::newRow("extra member") << with(good, "kind", "email") << true;
        // An integer is accepted where a double is expected.
        QTest::newRow("integral score") << with(good, "score", 3) << true;
        QTest::newRow("protected missing") << with(good, "protected", kMissing) << false;
        QTest::newRow("updatedAt missing") << with(good, "updatedAt", kMissing) << false;
        QTest::newRow("snake-case stamp only")
            << with(with(good, "updatedAt", kMissing), "updated_at", 1.0) << false;
        QTest::newRow("term null") << with(good, "term", QJsonValue::Null) << false;
        // Types are not converted: 1 does not pass for true, nor the text "false" for a boolean.
        QTest::newRow("approved as number") << with(good, "approved", 1) << false;
        QTest::newRow("deleted as string") << with(good, "deleted", "false") << false;
        QTest::newRow("score as string") << with(good, "score", "2.5") << false;
        QTest::newRow("updatedAt as date text")
            << with(good, "updatedAt", "2024-05-29T16:26:40Z") << false;
        QTest::newRow("script as bool") << with(good, "script", true) << false;
    }
    void readTerm() {
        QFETCH(QJsonObject, object);
        QFETCH(bool, ok);
        QCOMPARE(LexiconTermRecord::fromJson(object).has_value(), ok);
    }

    void readAlias_data() {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("ok");
        const QJsonObject good = *sampleAlias().toJson();
        QTest::newRow("complete") << good << true;
        QTest::newRow("extra member") << with(good, "origin", "sync") << true;
        // The value decides, not its notation: 7.0 is whole and accepted, while 1.5 below is
        // refused.
        QTest::newRow("whole hits written with a fraction") << with(good, "hits", 7.0) << true;
        // Reading checks the type and range of hits, not the sign.
        QTest::newRow("negative hits") << with(good, "hits", -3) << true;
        QTest::newRow("fractional hits") << with(good, "hits", 1.5) << false;
        // 1e20 is whole but exceeds the 64-bit maximum of about 9.22e18, so it is refused, not
        // clamped.
        QTest::newRow("hits beyond 64 bits") << with(good, "hits", 1e20) << false;
        QTest::newRow("hits as string") << with(good, "hits", "3") << false;
        QTest::newRow("hits null") << with(good, "hits", QJsonValue::Null) << false;
        QTest::newRow("hits missing") << with(good, "hits", kMissing) << false;
        QTest::newRow("right missing") << with(good, "right", kMissing) << false;
        QTest::newRow("wrong as number") << with(good, "wrong", 5) << false;
        QTest::newRow("approved null") << with(good, "approved", QJsonValue::Null) << false;
        QTest::newRow("updatedAt as bool") << with(good, "updatedAt", false) << false;
    }
    void readAlias() {
        QFETCH(QJsonObject, object);
        QFETCH(bool, ok);
        const auto record = LexiconAliasRecord::fromJson(object);
        QCOMPARE(record.has_value(), ok);
        // Accepted rows must also keep their number: 0, 7 and -3 come back unchanged.
        if (record) QCOMPARE(record->hits, object.value("hits").toInteger());
    }

    void readArrays() {
        const QJsonObject term = *sampleTerm().toJson();
        const QJsonObject alias = *sampleAlias().toJson();
        // Duplicates are kept: the same term twice gives two records.
        QCOMPARE(LexiconTermRecord::fromJsonArray(QJsonArray{term, term})->size(), 2);
        // An empty array is a valid, empty list, unlike the null and the bare object refused
        // below.
        QCOMPARE(LexiconAliasRecord::fromJsonArray(QJsonArray{})->size(), 0);
        QVERIFY(
            !LexiconTermRecord::fromJsonArray(QJsonArray{term, with(term, "deleted", kMissing)}));
        QVERIFY(!LexiconAliasRecord::fromJsonArray(QJsonArray{alias, with(alias, "hits", 0.5)}));
        // An element that is no object fails the array just as an incomplete record does.
        QVERIFY(!LexiconTermRecord::fromJsonArray(QJsonArray{term, 1}));
        QVERIFY(!LexiconAliasRecord::fromJsonArray(alias));
        QVERIFY(!LexiconTermRecord::fromJsonArray(QJsonValue::Null));
    }
};

// Runs without an application object, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestLexiconSyncRecords)
#include "TestLexiconSyncRecords.moc"

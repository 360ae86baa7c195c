// The JSON form of a history record and of the push and pull bodies that carry it.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "sync/HistorySyncClient.h"

using namespace orvel;

namespace {

// Sets each field except hasAudio, which the tests add where they need it. A field lost on the way
// out or back therefore shows up when the whole record is compared.
HistorySyncRecord full() {
    HistorySyncRecord r;
    r.cloudId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");
    r.createdAt = 1718000000.125;
    r.updatedAt = 1718000042.7;
    r.deleted = true;
    r.status = QStringLiteral("failed");
    r.engine = QStringLiteral("apple");
    r.text = QStringLiteral("最终文字");
    r.rawText = QString();  // present and empty
    r.normalizedText = QStringLiteral("规范");
    r.processedText = QStringLiteral("处理");
    r.polishState = QStringLiteral("polished");
    r.outputMode = QStringLiteral("organize");
    r.aliasSummary = QStringLiteral("a → b");
    r.promptVersion = QStringLiteral("polish-v2.2");
    r.cleanText = QStringLiteral("清理");
    r.organizeText = QStringLiteral("整理");
    r.answerText = QStringLiteral("回答");
    r.insertMethod = QStringLiteral("typed");
    return r;
}

// The record as the backend would send it: every key, with hasAudio given.
QJsonObject wire() {
    QJsonObject o = *full().toJson();
    // insert() overwrites the false that toJson() wrote, so the key stays single and its value
    // differs from the default.
    o.insert("hasAudio", true);
    return o;
}

// The compact form has no spaces, which the text replacement in anIntegerTimeReadsAsADouble()
// depends on to find its match.
QByteArray bytesOf(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// QCOMPARE allows doubles a small relative difference, and == takes 0.0 and -0.0 as equal.
// Comparing the bytes accepts neither, so a time that is off by its last bit is caught.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

class TestHistorySyncRecord : public QObject {
    Q_OBJECT

  private slots:
    void aBareRecordHasEightKeys() {
        HistorySyncRecord r;
        r.cloudId = QStringLiteral("c");
        r.engine = QStringLiteral("grok");
        const QJsonObject o = *r.toJson();
        // Seven required keys and hasAudio make the eight; unset optional texts are left out
        // rather than written as null. keys() is sorted, so the expected list is alphabetical.
        QCOMPARE(o.keys(), (QStringList{"cloudId", "createdAt", "deleted", "engine", "hasAudio",
                                        "status", "text", "updatedAt"}));
        QCOMPARE(o.value("hasAudio"), QJsonValue(false));
        QCOMPARE(o.value("status"), QJsonValue("ok"));
    }

    void everyFieldRoundTrips() {
        const QJsonObject o = *full().toJson();
        // Seven required keys, hasAudio and eleven optional texts.
        QCOMPARE(o.size(), 19);
        QCOMPARE(o.value("rawText"), QJsonValue(""));  // empty stays present
        QVERIFY(!o.contains("id"));
        // Goes through bytes rather than handing the object straight back, so the written text and
        // its parsing are tested too.
        const auto back = HistorySyncRecord::fromJson(QJsonDocument::fromJson(bytesOf(o)).object());
        QVERIFY(back);
        QCOMPARE(*back, full());
        // An optional holding an empty text must not come back as an unset one; the two mean
        // different things on the wire.
        QCOMPARE(back->rawText, std::optional<QString>(QString()));
    }

    void timesRoundTripExactly_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("sub-millisecond") << 1718000000.125;
        QTest::newRow("a tenth") << 1718000000.1;
        QTest::newRow("a third") << 1718000000.0 / 3.0;
        // At this size neighbouring doubles are 2^-22 s apart, about 0.24 microseconds, so one
        // digit too few in the JSON would land on the whole second.
        QTest::newRow("next double after a second")
            << std::nextafter(1718000000.0, std::numeric_limits<double>::infinity());
        QTest::newRow("zero") << 0.0;
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("largest") << std::numeric_limits<double>::max();
        QTest::newRow("before 1970") << -12345.678901234;
        // This is 2^53 + 2. Doubles are 2 apart here, so it is exact, but it lies beyond the range
        // in which each integer has a double of its own.
        QTest::newRow("integer beyond 2^53") << 9007199254740994.0;
    }

    void timesRoundTripExactly() {
        QFETCH(double, seconds);
        HistorySyncRecord r = full();
        r.createdAt = seconds;
        r.updatedAt = seconds;
        const QByteArray json = bytesOf(*r.toJson());
        const auto back = HistorySyncRecord::fromJson(QJsonDocument::fromJson(json).object());
        // Prints the JSON on failure, which shows whether writing or reading lost the value.
        QVERIFY2(back, json.constData());
        QVERIFY2(sameBits(back->createdAt, seconds), json.constData());
        QVERIFY2(sameBits(back->updatedAt, seconds), json.constData());
    }

    void aTimeJsonCannotCarryIsNotWritten_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }

    // JSON has no number for NaN or infinity, and a null in their place would be refused by
    // fromJson(). The encoder therefore gives no result at all.
    void aTimeJsonCannotCarryIsNotWritten() {
        QFETCH(double, seconds);
        // Each record gets one bad time, so a check missing on either field is noticed.
        HistorySyncRecord created = full(), updated = full();
        created.createdAt = seconds;
        updated.updatedAt = seconds;
        QVERIFY(!created.toJson());
        QVERIFY(!updated.toJson());
        // The first record is good, yet the body as a whole is not encoded: one unwritable record
        // stops the push instead of being skipped.
        QVERIFY(!(HistorySyncClient::PushBody{{full(), updated}}.encode()));
    }

    void decodingIsStrict_data() {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("decodes");
        // Both helpers start from a fresh wire() object, so a row differs from a valid record in
        // one key only.
        const auto without = [](const char* key) {
            QJsonObject o = wire();
            o.remove(key);
            return o;
        };
        const auto with = [](const char* key, const QJsonValue& value) {
            QJsonObject o = wire();
            o.insert(key, value);
            return o;
        };
        // The control row: as the unchanged object decodes, each refusal below is due to its
        // single change.
        QTest::newRow("complete") << wire() << true;
        // For the required keys null is as bad as missing, which gives two rows for each of the
        // seven.
        for (const char* key :
             {"cloudId", "createdAt", "updatedAt", "deleted", "status", "engine", "text"}) {
            QTest::addRow("missing %s", key) << without(key) << false;
            QTest::addRow("null %s", key) << with(key, QJsonValue::Null) << false;
        }
        // Types are not converted: digits in a text are not a time, and 1 is not true.
        QTest::newRow("createdAt as text") << with("createdAt", "1718000000") << false;
        QTest::newRow("deleted as number") << with("deleted", 1) << false;
        QTest::newRow("text as number") << with("text", 5) << false;
        QTest::newRow("cloudId as array") << with("cloudId", QJsonArray{"x"}) << false;
        // Optional means a key may be absent or null; a value of the wrong type still fails the
        // record.
        QTest::newRow("optional text as number") << with("rawText", 3) << false;
        QTest::newRow("optional text as object") << with("answerText", QJsonObject{}) << false;
        QTest::newRow("hasAudio as text") << with("hasAudio", "true") << false;
        QTest::newRow("hasAudio as number") << with("hasAudio", 1) << false;
        // Unknown keys are ignored, so a backend that adds one does not break this reader.
        QTest::newRow("unknown keys") << with("deviceName", "laptop") << true;
    }

    void decodingIsStrict() {
        QFETCH(QJsonObject, object);
        QFETCH(bool, decodes);
        QCOMPARE(HistorySyncRecord::fromJson(object).has_value(), decodes);
    }

    void absentAndNullReadAsDefaults_data() {
        QTest::addColumn<QJsonValue>("value");
        // Undefined is a marker inside the test: the body below removes the key for it and inserts
        // null otherwise.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }

    void absentAndNullReadAsDefaults() {
        QFETCH(QJsonValue, value);
        QJsonObject o = wire();
        for (const char* key : {"cleanText", "hasAudio", "insertMethod"}) {
            if (value.isUndefined()) {
                o.remove(key);
            } else {
                o.insert(key, value);
            }
        }
        const auto r = HistorySyncRecord::fromJson(o);
        QVERIFY(r);
        QCOMPARE(r->cleanText, std::nullopt);
        QCOMPARE(r->insertMethod, std::nullopt);
        // wire() had true here, so false shows that the default was used.
        QCOMPARE(r->hasAudio, false);
        // A neighbouring key that was left alone keeps its text.
        QCOMPARE(r->organizeText, std::optional<QString>("整理"));
    }

    void anIntegerTimeReadsAsADouble() {
        QJsonObject o = wire();
        // Edits the bytes so that the parser meets a number without a fraction. If the replacement
        // found nothing, createdAt would stay 1718000000.125 and the last comparison would fail.
        const auto r = HistorySyncRecord::fromJson(
            QJsonDocument::fromJson(
                bytesOf(o).replace("\"createdAt\":1718000000.125", "\"createdAt\":5"))
                .object());
        QVERIFY(r);
        QCOMPARE(r->createdAt, 5.0);
    }

    // Here a has the later updatedAt (2 against 1), so sorting by time would swap the two items.
    void pushBodyKeepsTheGivenOrder() {
        HistorySyncRecord a = full(), b = full();
        a.cloudId = "a";
        a.updatedAt = 2;
        b.cloudId = "b";
        b.updatedAt = 1;
        QCOMPARE(*HistorySyncClient::PushBody{}.encode(), QByteArray(R"({"items":[]})"));
        const QJsonArray items =
            QJsonDocument::fromJson(*HistorySyncClient::PushBody{{a, b}}.encode())
                .object()
                .value("items")
                .toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].toObject().value("cloudId"), QJsonValue("a"));
        QCOMPARE(items[1].toObject().value("cloudId"), QJsonValue("b"));
    }

    void pullBodyFailsAsAWhole_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");  // -1: does not decode
        QJsonObject noStatus = wire();
        noStatus.remove("status");
        const QByteArray good = bytesOf(wire());
        QTest::newRow("two good") << "{\"items\":[" + good + "," + good + "]}" << 2;
        // An additional top-level key is ignored, as in a record.
        QTest::newRow("empty") << QByteArray(R"({"items":[],"next":null})") << 0;
        // The good first item must not be returned alone: a caller given half a page could move
        // its cursor past the lost record.
        QTest::newRow("second lacks status")
            << "{\"items\":[" + good + "," + bytesOf(noStatus) + "]}" << -1;
        QTest::newRow("no items") << QByteArray("{}") << -1;
        QTest::newRow("items null") << QByteArray(R"({"items":null})") << -1;
        QTest::newRow("items an object") << QByteArray(R"({"items":{}})") << -1;
        // The top level has to be an object with an items array, even when the bare array's
        // records are valid.
        QTest::newRow("a bare array") << "[" + good + "]" << -1;
        QTest::newRow("an item that is a string") << QByteArray(R"({"items":["x"]})") << -1;
        QTest::newRow("not JSON") << QByteArray("<html>") << -1;
    }

    void pullBodyFailsAsAWhole() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        const auto page = HistorySyncClient::PullBody::decode(body);
        // Any count from 0 up means the body must decode; -1 means it must not. The size is read
        // only after this, as a failed page has no items.
        QCOMPARE(page.has_value(), count >= 0);
        if (page) QCOMPARE(page->items.size(), count);
    }
};

QTEST_GUILESS_MAIN(TestHistorySyncRecord)
#include "TestHistorySyncRecord.moc"

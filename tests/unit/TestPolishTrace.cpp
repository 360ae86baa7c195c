/*
 * Checks the JSON record kept about a polish run and the outcomes that carry it. PolishTrace must
 * survive a round trip through toJson() and fromJson(), and decoding is all or nothing: one
 * missing or mistyped key makes the whole record unreadable. PolishOutcome builds such a record
 * for accepted, rejected and failed runs and stores it as text in its metadata, so the last case
 * decodes that text to look inside.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "app/dictation/PolishOutcome.h"
#include "app/dictation/PolishTrace.h"

using namespace orvel;

class TestPolishTrace : public QObject {
    Q_OBJECT

  private slots:
    void encodesEveryKeyCompactly() {
        // The values stand in the order aliases, fillers, reordered, answered, reason, latency.
        const PolishTrace trace{{}, 2, false, false, QStringLiteral("accepted"), 812};
        const QByteArray json = trace.toJson();
        // No value in this trace contains a space, so any space found would come from indented
        // output.
        QVERIFY(!json.contains(' '));
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // Six keys are expected although the alias list is empty: an empty list is written too,
        // since decoding insists on the key.
        QCOMPARE(o.keys().size(), 6);
        QVERIFY(o.value("applied_aliases").isArray());
        QCOMPARE(o.value("removed_fillers").toInt(), 2);
        QCOMPARE(o.value("validator_reason").toString(), QStringLiteral("accepted"));
        QCOMPARE(o.value("latency_ms").toInt(), 812);
        QCOMPARE(PolishTrace::fromJson(json), trace);
    }

    void roundTripsAliases() {
        // This turns the first trace around: an alias with non-ASCII text, both flags set, and
        // zeros that must not be dropped as defaults.
        const PolishTrace trace{{{QStringLiteral("可乐"), QStringLiteral("Kole")}},
                                0,
                                true,
                                true,
                                QStringLiteral("too_long"),
                                0};
        QCOMPARE(PolishTrace::fromJson(trace.toJson()), trace);
    }

    void decodingRequiresEveryKey_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        // The closing brace is left off so that a row can either end the object or add one more
        // key to it.
        const QByteArray ok =
            R"({"applied_aliases":[],"removed_fillers":1,"reordered":false,"answered":true,)"
            R"("validator_reason":"accepted","latency_ms":5)";
        QTest::addRow("complete") << ok + "}" << true;
        QTest::addRow("extra key") << ok + R"(,"extra":1})" << true;
        QTest::addRow("no latency")
            << QByteArray(R"({"applied_aliases":[],"removed_fillers":1,"reordered":false,)"
                          R"("answered":true,"validator_reason":"accepted"})")
            << false;
        // A number does not pass for a flag, not even 0 for false.
        QTest::addRow("reordered as 0")
            << QByteArray(R"({"applied_aliases":[],"removed_fillers":1,"reordered":0,)"
                          R"("answered":true,"validator_reason":"accepted","latency_ms":5})")
            << false;
        QTest::addRow("null reason")
            << QByteArray(R"({"applied_aliases":[],"removed_fillers":1,"reordered":false,)"
                          R"("answered":true,"validator_reason":null,"latency_ms":5})")
            << false;
        // One incomplete alias makes the entire trace unreadable; it is not just skipped.
        QTest::addRow("alias without to")
            << QByteArray(
                   R"({"applied_aliases":[{"from":"a"}],"removed_fillers":1,)"
                   R"("reordered":false,"answered":true,"validator_reason":"x","latency_ms":5})")
            << false;
        QTest::addRow("fractional fillers")
            << QByteArray(R"({"applied_aliases":[],"removed_fillers":1.5,"reordered":false,)"
                          R"("answered":true,"validator_reason":"x","latency_ms":5})")
            << false;
        QTest::addRow("not json") << QByteArray("{oops") << false;
        QTest::addRow("array") << QByteArray("[]") << false;
    }
    void decodingRequiresEveryKey() {
        QFETCH(QByteArray, json);
        QTEST(PolishTrace::fromJson(json).has_value(), "readable");
    }

    void outcomes() {
        // The prompt version is left as constructed, and the accepted outcome below then reports
        // polish-v2.2.
        PolishClient::Result result;
        result.text = QStringLiteral("整理好的话");
        result.removedFillers = 3;

        const PolishOutcome accepted = PolishOutcome::accepted(QStringLiteral("原话"), result, 40);
        QCOMPARE(accepted.text, result.text);
        QCOMPARE(accepted.state, QStringLiteral("changed"));
        QCOMPARE(accepted.promptVersion, QStringLiteral("polish-v2.2"));
        QCOMPARE(PolishTrace::fromJson(accepted.metadata->toUtf8())->removedFillers, 3);

        // The state comes from comparing the raw text with the model's: equal texts give
        // "unchanged".
        const PolishOutcome same = PolishOutcome::accepted(result.text, result, 1);
        QCOMPARE(same.state, QStringLiteral("unchanged"));

        result.promptVersion = QStringLiteral("polish-v3");
        // A rejected run keeps the user's words as the text and the model's answer beside them.
        // The reason passed in is translated for the trace: "truncated" is recorded as
        // "too_short".
        const PolishOutcome rejected =
            PolishOutcome::rejected(QStringLiteral("原话"), result, QStringLiteral("truncated"), 7);
        QCOMPARE(rejected.text, QStringLiteral("原话"));
        QCOMPARE(rejected.modelText, result.text);
        QCOMPARE(rejected.promptVersion, QStringLiteral("polish-v3"));
        QCOMPARE(PolishTrace::fromJson(rejected.metadata->toUtf8())->validatorReason,
                 QStringLiteral("too_short"));

        // A negative latency of -5 becomes 0, both in the outcome and in its trace. A failed
        // answer inserts nothing, while the timed-out organize run at the end still inserts.
        const PolishOutcome failed = PolishOutcome::failed(
            QStringLiteral("原话"), QStringLiteral("answer_failed"), OutputMode::answer, -5);
        QVERIFY(!failed.shouldInsert);
        QVERIFY(!failed.modelText);
        QCOMPARE(failed.latencyMs, 0);
        const PolishTrace trace = *PolishTrace::fromJson(failed.metadata->toUtf8());
        QCOMPARE(trace, (PolishTrace{{}, 0, false, false, QStringLiteral("answer_failed"), 0}));
        QVERIFY(PolishOutcome::failed(QStringLiteral("x"), QStringLiteral("timeout"),
                                      OutputMode::organize, 3)
                    .shouldInsert);
    }
};

QTEST_GUILESS_MAIN(TestPolishTrace)
#include "TestPolishTrace.moc"

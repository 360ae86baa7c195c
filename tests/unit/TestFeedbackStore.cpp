/*
 * Checks how reports and requests survive in the SQLite file: what a write leaves behind, what a
 * later read returns and which states count as submitted. The store tests each build a store on a
 * fresh temporary folder, so no rows carry over between them. Reports are keyed by dictation id
 * and rewritten in place, while requests get a new id with each insert. Evidence travels as JSON
 * inside a report, so its decoding and encoding are also tested alone, without a database.
 */
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "store/FeedbackStore.h"
#include "store/SqliteDatabase.h"

using namespace orvel;

// The "expected" column of evidenceJson_data has this type, and QTest needs the types of its
// columns to be known to the meta-type system.
Q_DECLARE_METATYPE(std::optional<orvel::ReportEvidence>)

class TestFeedbackStore : public QObject {
    Q_OBJECT

  private slots:
    // The table made here has neither a kind nor an evidence_json column. Opening the store must
    // add both without losing the row: the old report reads back with its note, has no evidence
    // and gets "recognition" as its kind.
    void oldReportsTableGainsItsColumns() {
        QTemporaryDir dir;
        {
            // The block ends the life of this handle before the store opens the same file.
            auto old = SqliteDatabase::open(dir.filePath("reports.sqlite"));
            QVERIFY(old->exec(
                "CREATE TABLE reports (id INTEGER PRIMARY KEY AUTOINCREMENT, dictation_id INTEGER "
                "NOT NULL UNIQUE, text TEXT NOT NULL, engine TEXT NOT NULL, note TEXT NOT NULL, "
                "created_at REAL NOT NULL, submitted_at REAL, remote_id TEXT, last_error TEXT);"
                "INSERT INTO reports (dictation_id, text, engine, note, created_at) "
                "VALUES (7, '文本', 'grok', '听错了', 1600000000);"));
        }
        FeedbackStore store(dir.path());
        const auto report = store.report(7);
        QVERIFY(report);
        QCOMPARE(report->note, QString("听错了"));
        QVERIFY(!report->evidence && !report->isSubmitted());
        // The kind is read with plain SQL, so this checks the value in the migrated column itself.
        SqliteStatement s = store.database()->prepare("SELECT kind FROM reports;");
        QCOMPARE(s.step(), SqliteStatement::Step::row);
        QCOMPARE(s.text(0), QString("recognition"));
        QVERIFY(store.allRequests(50).isEmpty());  // the requests table was created
    }

    void requests() {
        QTemporaryDir dir;
        Date now = Date::fromSeconds(1'750'000'000);
        // The clock lambda holds now by reference, so changing the variable later changes the time
        // the store sees.
        FeedbackStore store(dir.path(), [&] { return now; });
        const qint64 first = store.addRequest("希望支持粤语");
        const qint64 second = store.addRequest("快捷键可以换吗");
        QVERIFY(first > 0 && second > first);
        store.setRequestError(first, "网络不通");
        now = now + 30;
        // The clock has moved by 30 since both requests were added, so submittedAt must hold the
        // time of this call, not the time of creation.
        store.markRequestSubmitted(second, "r-42");
        // No request has id 999. The call must neither fail nor insert a row, which the size of 2
        // below confirms.
        store.markRequestSubmitted(999, "nobody");
        const auto list = store.allRequests(50);
        QCOMPARE(list.size(), 2);
        // Newest comes first. Both requests were added at the same clock value, so the creation
        // time alone does not settle this order.
        QCOMPARE(list[0].id, second);
        QVERIFY(list[0].isSubmitted());
        QCOMPARE(*list[0].submittedAt, now);
        QCOMPARE(list[0].remoteId, std::optional<QString>("r-42"));
        QCOMPARE(list[1].lastError, std::optional<QString>("网络不通"));
        QVERIFY(!list[1].isSubmitted());
        // The argument caps the number of rows: two exist, one is returned.
        QCOMPARE(store.allRequests(1).size(), 1);
    }

    void reportLifecycle() {
        QTemporaryDir dir;
        FeedbackStore store(dir.path());
        ReportEvidence evidence;
        evidence.finalText = "最终";
        evidence.polishMetadata = R"({"applied_aliases":[]})";
        store.upsertReport(3, "最终", "grok", "第一次", evidence);
        // Kept so that the rewrite below can be shown to update this row and not replace it with a
        // new one.
        const qint64 id = store.report(3)->id;
        store.setReportError(3, "服务器拒绝");
        QCOMPARE(store.report(3)->lastError, std::optional<QString>("服务器拒绝"));
        store.markSubmitted(3, "abc");
        QVERIFY(store.report(3)->isSubmitted());
        // A successful submission clears the error that setReportError stored before it.
        QVERIFY(!store.report(3)->lastError);

        // A rewrite keeps the id and makes the report undelivered again.
        store.upsertReport(3, "最终", "grok", "再补一句", std::nullopt);
        const auto report = store.report(3);
        QCOMPARE(report->id, id);
        QCOMPARE(report->note, QString("再补一句"));
        // Passing no evidence erases what the first write stored; it does not mean "leave it as it
        // was".
        QVERIFY(!report->isSubmitted() && !report->remoteId && !report->evidence);
        QVERIFY(!store.report(4));

        store.upsertReport(5, "x", "apple", "", evidence);
        QCOMPARE(store.all().size(), 2);
        // Reports also come newest first: dictation 5 was added after 3.
        QCOMPARE(store.all().first().dictationId, 5);
        QCOMPARE(store.all().first().evidence, std::optional<ReportEvidence>(evidence));
    }

    void damagedEvidenceIsNoEvidence() {
        QTemporaryDir dir;
        FeedbackStore store(dir.path());
        store.upsertReport(1, "t", "grok", "n", std::nullopt);
        // The table holds a single row, so the update needs no WHERE clause. Evidence that cannot
        // be parsed must cost only the evidence, while the report and its text stay readable.
        store.database()->exec("UPDATE reports SET evidence_json = '{not json';");
        const auto report = store.report(1);
        QVERIFY(report);
        QVERIFY(!report->evidence);
        QCOMPARE(report->text, QString("t"));
    }

    // Only submittedAt decides; a remote id without a time does not make a report submitted.
    void reportSubmittedOnlyWithTime() {
        FeedbackReport report;
        report.remoteId = "id";
        QVERIFY(!report.isSubmitted());
    }

    // final_text is required, the other fields are optional. A null field is treated as absent,
    // but a field of the wrong type rejects the whole object: raw_text 5 yields no evidence even
    // though final_text is valid.
    void evidenceJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<ReportEvidence>>("expected");
        ReportEvidence onlyFinal;
        onlyFinal.finalText = "好";
        ReportEvidence full = onlyFinal;
        full.rawText = "hao";
        full.userCorrection = "好的";
        QTest::newRow("only final_text")
            << QByteArray(R"({"final_text":"好"})") << std::optional(onlyFinal);
        QTest::newRow("unknown key ignored")
            << QByteArray(R"({"final_text":"好","extra":1})") << std::optional(onlyFinal);
        QTest::newRow("null counts as absent")
            << QByteArray(R"({"final_text":"好","raw_text":null})") << std::optional(onlyFinal);
        QTest::newRow("optional fields")
            << QByteArray(R"({"final_text":"好","raw_text":"hao","user_correction":"好的"})")
            << std::optional(full);
        QTest::newRow("missing final_text")
            << QByteArray(R"({"raw_text":"x"})") << std::optional<ReportEvidence>();
        QTest::newRow("mistyped field")
            << QByteArray(R"({"final_text":"好","raw_text":5})") << std::optional<ReportEvidence>();
        QTest::newRow("not an object") << QByteArray("[]") << std::optional<ReportEvidence>();
    }

    void evidenceJson() {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<ReportEvidence>, expected);
        QCOMPARE(ReportEvidence::decode(json), expected);
    }

    void evidenceEncodingLeavesAbsentKeysOut() {
        ReportEvidence e;
        e.finalText = "好";
        QCOMPARE(QJsonDocument::fromJson(e.encode()).object().keys(), QStringList{"final_text"});
        e.polishMetadata = R"({"latency_ms":3})";
        const QJsonObject o = QJsonDocument::fromJson(e.encode()).object();
        QVERIFY(o.value("polish_metadata").isString());  // a JSON text, not a nested object
        QCOMPARE(ReportEvidence::decode(e.encode()), std::optional(e));
    }

    // The parent folders do not exist, so the database cannot be opened. Reads then come back
    // empty and addRequest answers -1; the writes at the end have no result to compare and pass by
    // returning normally.
    void unopenableDatabase() {
        QTemporaryDir dir;
        FeedbackStore store(dir.filePath("no/such/folder"));
        QVERIFY(!store.isOpen());
        QCOMPARE(store.addRequest("x"), qint64(-1));
        QVERIFY(store.allRequests(50).isEmpty() && store.all().isEmpty() && !store.report(1));
        store.markRequestSubmitted(1, "r");
        store.markSubmitted(1, "r");
        store.upsertReport(1, "t", "grok", "n", std::nullopt);
        store.setReportError(1, "e");
        store.setRequestError(1, "e");
    }
};

QTEST_GUILESS_MAIN(TestFeedbackStore)
#include "TestFeedbackStore.moc"

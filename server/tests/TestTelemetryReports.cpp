// POST api/result, POST api/reports, GET latest.json and GET privacy.html over loopback, and
// what they leave in the database.

#include <httplib.h>
#include <sqlite3.h>

#include <QtTest>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "TestRequests.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

// Parses with exceptions turned off, so a malformed body comes back as a discarded value instead
// of throwing here.
json jsonOf(const std::string& body) {
    return json::parse(body, nullptr, false);
}

// Every row of a query, each column as text ("NULL" for null).
std::vector<std::vector<std::string>> rowsOf(const std::filesystem::path& db, const char* sql) {
    // The file is opened read-only beside the running server, so a query here can neither change
    // the stored rows nor create a missing database. A failed open and an empty result both return
    // no rows.
    sqlite3* handle = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, so it is closed on this path too;
        // closing a null handle does nothing.
        sqlite3_close(handle);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    // A query that doesn't compile leaves the statement null and gives no rows. The COUNT(*)
    // checks still catch that, since they expect one row holding "0" and not an empty list.
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            // SQLite owns this text and may drop it at the next step, so it is copied into the row
            // at once.
            const auto* text = sqlite3_column_text(statement, i);
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

// A complete report that the server accepts; the refusal tests change one thing in it at a time.
// local_id stays 42 whatever the note, which lets a second call stand for a retry of the same
// report. The evidence carries one key the server doesn't know, to show that it is dropped without
// failing the request.
json report(const std::string& note = "请看看") {
    return {{"app", "Orvel"},
            {"version", "0.1.0"},
            {"engine", "grok"},
            {"text", "今天天气很好"},
            {"note", note},
            {"kind", "pipeline_bug"},
            {"evidence",
             {{"raw_text", "今天天气很好"},
              {"normalized_text", "今天天气很好"},
              {"processed_text", "今天天气很好。"},
              {"final_text", "今天天气很好。"},
              {"polish_metadata", R"({"mode":"clean"})"},
              {"unknown_key", "dropped"}}},
            {"created_at", "2026-03-01T08:15:00Z"},
            {"local_id", 42}};
}

}  // namespace

// Qt runs init() and cleanup() around each test function and each of its data rows, so every case
// gets its own server and a newly registered install. The exact row counts below depend on that: a
// server shared between cases would carry rows over from one to the next.
class TestTelemetryReports : public QObject {
    Q_OBJECT

  private:
    // Posts as the install registered in init(). The session header holds a token that was never
    // issued, and the good results are still expected to get 200, so a stale session must not cost
    // a result.
    httplib::Result postResult(const std::string& body, const std::string& version = "0.1.0") {
        auto client = server_->client();
        return client.Post("/api/result",
                           {{"Authorization", "Bearer " + credential_},
                            {"X-Orvel-Version", version},
                            {"X-Orvel-Session", "session-token-that-may-be-stale"}},
                           body, "application/json");
    }

    // Reports carry the shared ingest token, not the install's credential. The header value is
    // joined from two adjacent literals, so the macro has to expand to a string literal.
    httplib::Result postReport(const json& body) {
        auto client = server_->client();
        return client.Post("/api/reports",
                           {{"Authorization", "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN}},
                           body.dump(), "application/json");
    }

    // Needs a live server_, so it can't be used after a test has reset it.
    std::filesystem::path db() const { return server_->dataDir() / "orvel.db"; }

  private slots:
    // A failed check here makes Qt skip the test function, so no case runs with an empty
    // credential.
    void init() {
        server_ = std::make_unique<InProcessServer>(ServerConfig{});
        auto client = server_->client();
        credential_ = registerInstall(client);
        QVERIFY(!credential_.empty());
    }

    void cleanup() { server_.reset(); }

    // Posts one plain label, one dictation and one correction, then reads the table back to see
    // which columns each fills. Metrics that a kind of result doesn't have must be NULL, not 0.
    void resultsAreStoredAsCounts() {
        QCOMPARE(postResult(R"({"result":"verified_success"})")->status, 200);
        QCOMPARE(postResult(R"({"result":"quality_dictation","metrics":{"audio_ms":5200,
                     "finish_to_insert_ms":830,"output_chars":41,"route":"cloud",
                     "text":"must never be kept"}})",
                            "weird version!")
                     ->status,
                 200);
        QCOMPARE(postResult(R"({"result":"quality_feedback","metrics":{"outcome":"corrected",
                     "source_chars":12,"final_chars":14,"edit_distance":3,"corrected_terms":1}})")
                     ->status,
                 200);

        // The left join keeps a result whose install has no credential row and would show "0" in
        // the last column; the expected "1" ties each result to a registered install. Ordering by
        // id gives the rows in the order they were posted.
        const auto rows = rowsOf(
            db(),
            "SELECT r.result, r.app_version, r.audio_ms, r.finish_to_insert_ms, r.output_chars, "
            "r.route, r.outcome, r.source_chars, r.final_chars, r.edit_distance, "
            "r.corrected_terms, c.credential_sha256 IS NOT NULL FROM results r LEFT JOIN "
            "install_credentials c ON c.install_id = r.install_id ORDER BY r.id");
        using Row = std::vector<std::string>;
        QCOMPARE(rows.size(), size_t(3));
        QCOMPARE(rows[0], (Row{"verified_success", "0.1.0", "NULL", "NULL", "NULL", "NULL", "NULL",
                               "NULL", "NULL", "NULL", "NULL", "1"}));
        // The malformed version is stored as an empty string while the result itself is kept. The
        // "text" metric was accepted in the request but has no place among the stored values.
        QCOMPARE(rows[1], (Row{"quality_dictation", "", "5200", "830", "41", "cloud", "NULL",
                               "NULL", "NULL", "NULL", "NULL", "1"}));
        QCOMPARE(rows[2], (Row{"quality_feedback", "0.1.0", "NULL", "NULL", "NULL", "NULL",
                               "corrected", "12", "14", "3", "1", "1"}));
    }

    // Each row breaks one rule, so a 400 points at that rule. Metrics belong to the quality
    // results alone: a plain label is refused even with an empty metrics object, and a quality
    // label is refused without one.
    void badResultsAre400AndStoreNothing_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("not JSON") << "result=verified_success";
        QTest::newRow("no result") << R"({"metrics":{}})";
        QTest::newRow("unknown label") << R"({"result":"something_else"})";
        QTest::newRow("label with metrics") << R"({"result":"likely_failed","metrics":{}})";
        QTest::newRow("quality without metrics") << R"({"result":"quality_dictation"})";
        // finish_to_insert_ms is the one left out; the other three are valid.
        QTest::newRow("metric missing")
            << R"({"result":"quality_dictation","metrics":{"audio_ms":1,"output_chars":1,"route":"cloud"}})";
        QTest::newRow("negative metric")
            << R"({"result":"quality_dictation","metrics":{"audio_ms":-1,"finish_to_insert_ms":1,"output_chars":1,"route":"cloud"}})";
        QTest::newRow("metric as text")
            << R"({"result":"quality_dictation","metrics":{"audio_ms":"5","finish_to_insert_ms":1,"output_chars":1,"route":"cloud"}})";
        QTest::newRow("unknown route")
            << R"({"result":"quality_dictation","metrics":{"audio_ms":1,"finish_to_insert_ms":1,"output_chars":1,"route":"moon"}})";
        QTest::newRow("feedback not corrected")
            << R"({"result":"quality_feedback","metrics":{"outcome":"ignored","source_chars":1,"final_chars":1,"edit_distance":1,"corrected_terms":1}})";
    }

    // The count is read after the answer, so a handler that stored the row first and then answered
    // 400 would fail here.
    void badResultsAre400AndStoreNothing() {
        QFETCH(QString, body);
        const auto res = postResult(body.toStdString());
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        QVERIFY(jsonOf(res->body)["error"].is_string());
        QCOMPARE(rowsOf(db(), "SELECT COUNT(*) FROM results"),
                 (std::vector<std::vector<std::string>>{{"0"}}));
    }

    // Sends a report, the same report with another note, and a separate request. Three posts must
    // leave two rows, because the second updates the first.
    void reportsGetStringIdsAndKeepTheirIdWhenSentAgain() {
        const auto first = postReport(report());
        QVERIFY(first);
        QCOMPARE(first->status, 200);
        const json answer = jsonOf(first->body);
        QCOMPARE(answer["ok"], json(true));
        QVERIFY(answer["id"].is_string());
        QVERIFY(!answer["id"].get<std::string>().empty());

        // A retry with a new note is the same report: same id, newer note.
        const auto again = postReport(report("补充说明"));
        QCOMPARE(jsonOf(again->body)["id"], answer["id"]);
        // A request to the maker is a report of its own.
        json request = report();
        // Evidence has to go along with the change of kind: a "recognition" report that still
        // carries it is refused, as the row "evidence but recognition" below shows.
        request.erase("evidence");
        request["kind"] = "recognition";
        request["engine"] = "request";
        request["local_id"] = -1;
        const auto other = postReport(request);
        QCOMPARE(other->status, 200);
        QVERIFY(jsonOf(other->body)["id"].is_string());
        QVERIFY(jsonOf(other->body)["id"] != answer["id"]);

        // Descending local_id puts 42 before -1, so rows[0] is the report that was sent twice and
        // rows[1] the request.
        const auto rows = rowsOf(db(),
                                 "SELECT id, note, evidence, local_id FROM reports ORDER BY "
                                 "local_id DESC");
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0][0], answer["id"].get<std::string>());
        QCOMPARE(rows[0][1], std::string("补充说明"));
        // Evidence is stored as JSON text in one column, so it is parsed again before its keys are
        // checked.
        const json evidence = jsonOf(rows[0][2]);
        QCOMPARE(evidence["final_text"], json("今天天气很好。"));
        QVERIFY(!evidence.contains("unknown_key"));
        // A report without evidence leaves SQL NULL, not an empty object.
        QCOMPARE(rows[1][2], std::string("NULL"));
        QCOMPARE(rows[1][3], std::string("-1"));
    }

    // A dictation without some of its texts still makes a report; the absent keys stay absent.
    void evidenceNeedsOnlyTheFinalText() {
        json body = report();
        body["evidence"] = {{"final_text", "今天天气很好。"}, {"output_mode", "clean"}};
        const auto res = postReport(body);
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        const auto rows = rowsOf(db(), "SELECT evidence FROM reports");
        QCOMPARE(rows.size(), size_t(1));
        // Comparing the whole object shows that the missing texts were not filled in as null or
        // "". Both sides are parsed JSON, so the order of keys doesn't matter.
        QCOMPARE(jsonOf(rows[0][0]),
                 json({{"final_text", "今天天气很好。"}, {"output_mode", "clean"}}));
    }

    void badReportsAre400InTheReportShape_data() {
        QTest::addColumn<QString>("body");
        // Gives the valid report with one field replaced. A null value removes the field instead,
        // so this helper can't produce a body with an explicit null.
        const auto with = [](const char* key, const json& value) {
            json body = report();
            if (value.is_null()) {
                body.erase(key);
            } else {
                body[key] = value;
            }
            return QString::fromStdString(body.dump());
        };
        json noFinal = report()["evidence"];
        noFinal.erase("final_text");
        json numberEvidence = report()["evidence"];
        // output_mode is a known evidence key, as the test above stores it, so this row is refused
        // for the number. An unknown key would not do here, since those are dropped.
        numberEvidence["output_mode"] = 3;

        QTest::newRow("not JSON") << "report";
        QTest::newRow("other app") << with("app", "Other");
        QTest::newRow("unknown engine") << with("engine", "whisper");
        QTest::newRow("local_id as text") << with("local_id", "42");
        QTest::newRow("no created_at") << with("created_at", nullptr);
        // The accepted form is whole seconds with a final Z. The next two rows keep to ISO 8601 or
        // to its digit pattern and must still fail: one has an offset, the other a month that
        // doesn't exist.
        QTest::newRow("created_at with fraction") << with("created_at", "2026-03-01T08:15:00.5Z");
        QTest::newRow("created_at with offset") << with("created_at", "2026-03-01T08:15:00+08:00");
        QTest::newRow("month 13") << with("created_at", "2026-13-01T08:15:00Z");
        QTest::newRow("evidence but recognition") << with("kind", "recognition");
        QTest::newRow("evidence without final_text") << with("evidence", noFinal);
        QTest::newRow("evidence value not text") << with("evidence", numberEvidence);
        QTest::newRow("evidence not an object") << with("evidence", "x");
        QTest::newRow("no text") << with("text", nullptr);
    }

    // Posts the text as it is, not through postReport(), which would serialise it: the row
    // "report" would then arrive in quotes, as valid JSON, and no longer test a parse failure.
    void badReportsAre400InTheReportShape() {
        QFETCH(QString, body);
        auto client = server_->client();
        const auto res = client.Post(
            "/api/reports", {{"Authorization", "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN}},
            body.toStdString(), "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        const json answer = jsonOf(res->body);
        QCOMPARE(answer["ok"], json(false));
        QVERIFY(answer["error"].is_string());
        // The whole error body must stay under 180 bytes, whatever the report contained.
        QVERIFY(res->body.size() < 180);
        QCOMPARE(rowsOf(db(), "SELECT COUNT(*) FROM reports"),
                 (std::vector<std::vector<std::string>>{{"0"}}));
    }

    // The order of precedence is setting, then file, then the server's own version. The last two
    // rows show that a file which is present but unusable gives 503 and does not fall through to
    // the built-in version.
    void latestVersionComesFromSettingFileOrBuild_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("file");  // "" = no file
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("version");
        QTest::newRow("setting wins") << "2.3.4"
                                      << R"({"version":"9.9.9"})" << 200 << "2.3.4";
        QTest::newRow("file") << ""
                              << R"({"version":"1.10.0","notes":"x"})" << 200 << "1.10.0";
        QTest::newRow("this server's version") << ""
                                               << "" << 200 << ORVEL_SERVER_VERSION;
        QTest::newRow("file with a suffix") << ""
                                            << R"({"version":"1.2-beta"})" << 503 << "";
        QTest::newRow("file not JSON") << ""
                                       << "1.2.3" << 503 << "";
    }

    void latestVersionComesFromSettingFileOrBuild() {
        QFETCH(QString, setting);
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QString, version);

        // The server from init() has the default configuration, so it is stopped and replaced by
        // one with this row's setting and folder.
        server_.reset();
        const auto dir = makeTempDir("orvel-latest");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the server starts.
        if (!file.isEmpty()) std::ofstream(dir / "latest.json") << file.toStdString();
        ServerConfig config;
        config.latestVersion = setting.toStdString();
        {
            // The inner scope ends the client and then the server before remove_all() deletes the
            // folder the server works in.
            InProcessServer server(config, dir);
            auto client = server.client();
            const auto res = client.Get("/latest.json");
            QVERIFY(res);
            QCOMPARE(res->status, status);
            // Checked for 503 as well as 200, so that a failure isn't cached either.
            QCOMPARE(res->get_header_value("Cache-Control"), std::string("no-cache, no-store"));
            // The exact comparison also shows that other keys stay private to the file:
            // {"version":"1.10.0","notes":"x"} is answered as {"version":"1.10.0"}.
            if (status == 200)
                QCOMPARE(jsonOf(res->body), (json{{"version", version.toStdString()}}));
        }
        std::filesystem::remove_all(dir);
    }

    void privacyPageIsBuiltInOrFromTheDataFolder() {
        auto client = server_->client();
        const auto builtIn = client.Get("/privacy.html");
        QVERIFY(builtIn);
        QCOMPARE(builtIn->status, 200);
        QCOMPARE(builtIn->get_header_value("Content-Type"),
                 std::string("text/html; charset=utf-8"));
        QVERIFY(builtIn->body.find("<html") != std::string::npos);

        // Written while the server is running and after it has already served the built-in page.
        // The next request must return the new file, so the choice can't be made once at startup
        // or remembered from the first answer.
        std::ofstream(server_->dataDir() / "privacy.html") << "<p>our own page</p>";
        const auto own = client.Get("/privacy.html");
        QCOMPARE(own->body, std::string("<p>our own page</p>"));
    }

  private:
    std::unique_ptr<InProcessServer> server_;
    // Valid only for the server now in server_; init() renews both together.
    std::string credential_;
};

QTEST_GUILESS_MAIN(TestTelemetryReports)
#include "TestTelemetryReports.moc"

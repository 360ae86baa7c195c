// History, audio and dictionary sync over loopback, on SQLite and on PostgreSQL: numbers that
// come back exactly as pushed, the merge rule, paging by updatedAt, refusals that store nothing,
// and two devices of one account that converge.

#include <QtTest>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "AccountRig.h"
#include "RawConnection.h"
#include "ServerProcess.h"
#include "routes/HistoryAudioRoute.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

// QtTest passes column values through QVariant, which needs the type declared. This stands at
// global scope and ahead of the first addColumn<std::string>().
Q_DECLARE_METATYPE(std::string)

namespace {

// The smallest record the server accepts in these tests: optional keys such as rawText are left
// out, and cases add or change keys as they need. createdAt is fixed because the merge goes by
// updatedAt.
json record(const std::string& cloudId, double updatedAt, const std::string& text,
            bool deleted = false) {
    return {{"cloudId", cloudId},
            {"createdAt", 1718000000.5},
            {"updatedAt", updatedAt},
            {"deleted", deleted},
            {"status", "ok"},
            {"engine", "grok"},
            {"text", text}};
}

// One client of the account: pushes and pulls as the application does.
class SyncClient {
  public:
    SyncClient(int port, std::string session)
        : http_("127.0.0.1", port), session_(std::move(session)) {
        http_.set_read_timeout(std::chrono::seconds(30));
    }

    // Takes an array of records and returns the HTTP status, or -1 when no response came, so one
    // QCOMPARE covers refusal and lost connection alike.
    int push(const json& items) {
        const auto res = http_.Post("/api/account/history", bearer(session_),
                                    json{{"items", items}}.dump(), "application/json");
        return res ? res->status : -1;
    }

    // One page as raw text and as JSON; status -1 when the request failed.
    std::pair<int, std::string> pullRaw(const std::string& since) {
        const auto res = http_.Get("/api/account/history?since=" + since, bearer(session_));
        if (!res) return {-1, {}};
        return {res->status, res->body};
    }

    // Gives the records of one page, or a null value when the status is not 200, which callers
    // catch with is_array().
    json pull(double since) {
        char text[64];
        // Seventeen significant digits bring any double back unchanged. With fewer, since could be
        // rounded down and a known record come again, or be rounded up and a record be skipped.
        std::snprintf(text, sizeof text, "%.17g", since);
        const auto [status, body] = pullRaw(text);
        if (status != 200) return json();
        return json::parse(body, nullptr, false)["items"];
    }

    // Every record, following the pages as the application does.
    std::map<std::string, json> pullAll(double since = 0, int* pages = nullptr) {
        std::map<std::string, json> all;
        // The bound ends the walk even if a server kept sending full pages forever.
        for (int page = 0; page < 1000; ++page) {
            const json items = pull(since);
            if (!items.is_array()) return {};
            if (pages != nullptr) *pages = page + 1;
            double max = since;
            for (const auto& item : items) {
                if (item["updatedAt"].get<double>() <= since) return {};  // never allowed
                all[item["cloudId"]] = item;
                max = std::max(max, item["updatedAt"].get<double>());
            }
            // Fewer than 40 records mark the last page. A page may hold more than 40, when a group
            // of equal times runs past that count, so the test is not for exactly 40. The second
            // condition stops a walk that makes no progress.
            if (items.size() < 40 || max <= since) break;
            since = max;
        }
        return all;
    }

    // With bare set, the session goes into the header without "Bearer ", and the cases use both
    // forms, so this route has to accept either. Anything but a 200 becomes a null value.
    json lexicon(const json& body, bool bare = false) {
        httplib::Headers headers{{"Authorization", bare ? session_ : "Bearer " + session_}};
        const auto res =
            http_.Post("/api/account/lexicon", headers, body.dump(), "application/json");
        if (!res || res->status != 200) return json();
        return json::parse(res->body, nullptr, false);
    }

    httplib::Client& http() { return http_; }

  private:
    httplib::Client http_;
    std::string session_;
};

// A device's local copy and its sync state, for the convergence run.
struct Device {
    std::map<std::string, json> records;
    // Ids changed here since the last push. Each must also be a key of records, because sync()
    // looks them up with at(), which throws otherwise.
    std::set<std::string> dirty;
    // Pulls ask for records after this time. It moves on only past a full page, so the last,
    // shorter page is fetched again at the next sync, and a record that the other device pushed
    // late is still seen if its time lies above the cursor.
    double cursor = 0;
    json terms = json::object();    // by term
    json aliases = json::object();  // by wrong

    // Pushes local changes, then pulls, then exchanges the dictionary. Pushing first lets the
    // server settle conflicts, so the pull that follows already brings the winners.
    void sync(SyncClient& client) {
        std::vector<json> changed;
        for (const auto& id : dirty) changed.push_back(records.at(id));
        // Oldest first, so that if a later batch is refused, what the server has is the earlier
        // part of the changes.
        std::sort(changed.begin(), changed.end(), [](const json& a, const json& b) {
            return a["updatedAt"].get<double>() < b["updatedAt"].get<double>();
        });
        // 40 is the most one push may carry, since 41 records are refused. With 50 changed records
        // this sends 40 and then 10.
        for (std::size_t i = 0; i < changed.size(); i += 40) {
            const auto end = std::min(changed.size(), i + 40);
            QCOMPARE(client.push(json(std::vector<json>(changed.begin() + long(i),
                                                        changed.begin() + long(end)))),
                     200);
        }
        // Reached only when each batch was answered 200: a failed QCOMPARE returns from the
        // function and leaves the ids marked for another try.
        dirty.clear();
        for (;;) {
            const json items = client.pull(cursor);
            QVERIFY(items.is_array());
            double max = cursor;
            for (auto item : items) {
                // The server adds this key to its answers and it is not part of what was pushed.
                // Keeping it would make a pulled record differ from the same record written
                // locally.
                item.erase("hasAudio");
                const std::string id = item["cloudId"];
                const auto local = records.find(id);
                // On equal times the pulled record wins, the rule the server applies to pushes. A
                // record this device has just pushed comes back with its own time and is replaced
                // by its equal; an older one leaves the local copy alone.
                if (local == records.end() ||
                    item["updatedAt"].get<double>() >= local->second["updatedAt"].get<double>()) {
                    records[id] = item;
                }
                max = std::max(max, item["updatedAt"].get<double>());
            }
            // Leaves before the cursor is moved, so the time reached by this last page is not
            // remembered.
            if (items.size() < 40 || max <= cursor) break;
            cursor = max;
        }
        // The whole dictionary is sent, not just the changes. In return the server sends the
        // entries in which this device is behind, so the loops below touch few keys.
        json body{{"terms", json::array()}, {"aliases", json::array()}};
        for (const auto& [key, term] : terms.items()) body["terms"].push_back(term);
        for (const auto& [key, alias] : aliases.items()) body["aliases"].push_back(alias);
        const json merged = client.lexicon(body, true);
        QVERIFY(merged.is_object());
        // As the application merges the answer: an entry at least as new as the local one
        // replaces it, an alias keeping the larger hits.
        for (const auto& term : merged["terms"]) {
            const std::string key = term["term"];
            if (!terms.contains(key) ||
                term["updatedAt"].get<double>() >= terms[key]["updatedAt"].get<double>()) {
                terms[key] = term;
            }
        }
        // A copy, because hits may be raised before the alias is stored.
        for (auto alias : merged["aliases"]) {
            const std::string key = alias["wrong"];
            if (aliases.contains(key)) {
                // An older alias is passed over entirely, its hits included.
                if (alias["updatedAt"].get<double>() < aliases[key]["updatedAt"].get<double>()) {
                    continue;
                }
                // With 7 hits here and 5 in a newer answer, the text comes from the answer and the
                // count stays 7, so uses counted on this device are not lost.
                alias["hits"] = std::max(alias["hits"].get<std::int64_t>(),
                                         aliases[key]["hits"].get<std::int64_t>());
            }
            aliases[key] = alias;
        }
    }
};

}  // namespace

// The global table from initTestCase_data() runs each case, with all of its own rows, once for
// each store. init() supplies the running server and signs in a fresh account, and client() speaks
// for that account, so a case may assume an empty history and dictionary although the server holds
// those of earlier cases.
class TestHistorySync : public QObject {
    Q_OBJECT

    StoreKind kind() const {
        // Reads the store of the current global row, so it can be called only while a case or
        // init() is running.
        QFETCH_GLOBAL(int, store);
        return StoreKind(store);
    }

    // One server per store for all cases, each case with an account of its own: starting a
    // server on a fresh database for every case took most of the run.
    std::unique_ptr<AccountRig> rig_;
    // The store rig_ was built on; it means something only while rig_ is set.
    StoreKind rigKind_ = StoreKind::Sqlite;
    // Never reset, so an address is not used twice, not even when the same case runs again for
    // another row.
    int accounts_ = 0;
    std::string email_;
    std::string session_;

    // Makes a new connection for the current account each time, so init() must have signed in
    // before.
    SyncClient client() { return SyncClient(rig_->server().port(), session_); }

  private slots:
    void initTestCase_data() {
        QTest::addColumn<int>("store");
        QTest::newRow("sqlite") << int(StoreKind::Sqlite);
        QTest::newRow("postgresql") << int(StoreKind::Postgres);
    }

    void init() {
        ORVEL_REQUIRE_STORE(kind());
        // Built again when the row's store differs from the one in use; rows that follow each
        // other on the same store share the server.
        if (!rig_ || rigKind_ != kind()) {
            // Destroyed before the new one is built. Assigning directly would construct the second
            // rig while the first was still running.
            rig_.reset();
            ServerConfig config;
            config.loginRequestsPerHour = 1000;  // a sign-in or two for each case
            rig_ = std::make_unique<AccountRig>(kind(), config);
            rigKind_ = kind();
        }
        email_ = "sync" + std::to_string(++accounts_) + "@example.com";
        session_ = rig_->signIn(email_);
        QVERIFY(!session_.empty());
    }
    // init() drops a rig only when the store changes, so the last one is ended here.
    void cleanupTestCase() { rig_.reset(); }

    // Pulled records carry every number exactly as it was pushed, "" stays distinct from an
    // absent key, and unknown keys are dropped.
    void numbersComeBackExactly() {
        auto sync = client();
        // Chosen for their spelling: seven decimals, a short fraction, a number below 1, an
        // integer without a decimal point, and the largest finite double.
        const std::vector<std::string> times = {"1718000000.1234567", "1718000000.125", "0.1",
                                                "1718000001", "1.7976931348623157e+308"};
        // The numbers go in as text, so that they are sent exactly as written here.
        std::string items = "[";
        for (std::size_t i = 0; i < times.size(); ++i) {
            json item = record(randomInstallId(), 0, "文本");
            // A placeholder in quotes, to be replaced after dump(). Setting the number itself
            // would let the JSON library choose how it is written.
            item["createdAt"] = "@TIME@";
            item["updatedAt"] = "@TIME@";
            item["status"] = "failed";
            item["engine"] = "apple";
            item["rawText"] = "";
            item["outputMode"] = "organize";
            item["futureKey"] = 1;
            std::string text = item.dump();
            // The placeholder with its quotes is 8 characters long, and replacing all of them
            // leaves a bare number. Two rounds serve createdAt and updatedAt, each round taking
            // the first one still there.
            for (int n = 0; n < 2; ++n) text.replace(text.find("\"@TIME@\""), 8, times[i]);
            if (i > 0) items += ",";
            items += text;
        }
        items += "]";
        const auto pushed = sync.http().Post("/api/account/history", bearer(session_),
                                             R"({"items":)" + items + "}", "application/json");
        QCOMPARE(pushed->status, 200);
        // The smallest time pushed is 0.1, so since=0.0 leaves none of the five out.
        const auto [status, raw] = sync.pullRaw("0.0");
        QCOMPARE(status, 200);
        for (const auto& time : times) {
            // The comma makes the match end with the number: 1718000001 would not be accepted if
            // it came back as 1718000001.0. Searching the raw text matters, as parsed values would
            // hide such a change.
            QVERIFY2(raw.find("\"createdAt\":" + time + ",") != std::string::npos, time.c_str());
            QVERIFY2(raw.find("\"updatedAt\":" + time) != std::string::npos, time.c_str());
        }
        const json page = json::parse(raw)["items"];
        QCOMPARE(page.size(), times.size());
        for (const auto& item : page) {
            // rawText was sent empty and must come back empty, while normalizedText, which was
            // never sent, must not appear as an empty string.
            QCOMPARE(item["rawText"], json(""));
            QVERIFY(!item.contains("normalizedText"));
            QVERIFY(!item.contains("futureKey"));
            QCOMPARE(item["hasAudio"], json(false));
            QCOMPARE(item["status"], json("failed"));
            QCOMPARE(item["engine"], json("apple"));
            QCOMPARE(item["outputMode"], json("organize"));
        }
    }

    // The stored record stands at 100.25 in each row. The incoming one wins at 100.25 or later and
    // loses below it; a deletion follows the same rule as an edit, so one from 50 does not remove
    // a record written at 100.25.
    void mergeRule_data() {
        QTest::addColumn<double>("incomingAt");
        QTest::addColumn<bool>("incomingDeleted");
        QTest::addColumn<std::string>("expectedText");
        QTest::addColumn<double>("expectedAt");
        QTest::addColumn<bool>("expectedDeleted");
        QTest::newRow("newer wins") << 200.5 << false << std::string("incoming") << 200.5 << false;
        QTest::newRow("equal: incoming wins")
            << 100.25 << false << std::string("incoming") << 100.25 << false;
        QTest::newRow("older loses") << 99.0 << false << std::string("stored") << 100.25 << false;
        QTest::newRow("tombstone kept")
            << 300.0 << true << std::string("incoming") << 300.0 << true;
        QTest::newRow("older tombstone loses")
            << 50.0 << true << std::string("stored") << 100.25 << false;
    }
    void mergeRule() {
        QFETCH(double, incomingAt);
        QFETCH(bool, incomingDeleted);
        QFETCH(std::string, expectedText);
        QFETCH(double, expectedAt);
        QFETCH(bool, expectedDeleted);
        auto sync = client();
        const std::string id = randomInstallId();
        QCOMPARE(sync.push(json{record(id, 100.25, "stored")}), 200);
        QCOMPARE(sync.push(json{record(id, incomingAt, "incoming", incomingDeleted)}), 200);
        const json items = sync.pull(0);
        // The second push has the same cloudId, so it replaces the record or is dropped, but never
        // adds one. It is answered 200 in both cases: losing the merge is no error for the client.
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items[0]["text"], json(expectedText));
        QCOMPARE(items[0]["updatedAt"].get<double>(), expectedAt);
        QCOMPARE(items[0]["deleted"], json(expectedDeleted));
        // Nothing at or before the stored time is given again.
        QCOMPARE(sync.pull(expectedAt).size(), std::size_t(0));
    }

    // The same record twice in one push and once more later is stored once.
    void pushIsIdempotent() {
        auto sync = client();
        const std::string a = randomInstallId();
        const std::string b = randomInstallId();
        // Record a stands in the list twice with the same time, and the whole list is then sent
        // again. Going by cloudId, four of the six records sent are repeats, which leaves two.
        const json items{record(a, 5, "a"), record(b, 6, "b"), record(a, 5, "a")};
        QCOMPARE(sync.push(items), 200);
        QCOMPARE(sync.push(items), 200);
        QCOMPARE(sync.pull(0).size(), std::size_t(2));
    }

    // A page's worth of records may share one updatedAt and come as one page; a push that would
    // put more on it is refused with a message and stores nothing, since a page never splits
    // them. Groups that straddle the 40th record are never split, so the client's walk sees
    // every record once.
    void pagingKeepsEqualTimesTogether() {
        auto sync = client();
        std::vector<json> same;
        for (int i = 0; i < 45; ++i) same.push_back(record(randomInstallId(), 777.125, "same"));
        // Takes entries 1 to 39, that is 39 records, one short of the bound.
        const json first(std::vector<json>(same.begin() + 1, same.begin() + 40));
        QCOMPARE(sync.push(first), 200);
        QCOMPARE(sync.push(first), 200);  // sent again: still one page's worth
        // 39 stored plus these two would make 41, so the push is refused as a whole. Had one of
        // them been stored regardless, the push of same[40] below would be the 41st record and
        // fail.
        QCOMPARE(sync.push(json{same[0], same[41]}), 400);
        QCOMPARE(sync.push(json{same[40]}), 200);  // the 40th
        const auto crowded =
            sync.http().Post("/api/account/history", bearer(session_),
                             json{{"items", json{same[41]}}}.dump(), "application/json");
        QCOMPARE(crowded->status, 400);
        QCOMPARE(json::parse(crowded->body)["error"],
                 json("at most 40 history records may share one updatedAt"));
        // A record moved to another time makes room.
        json moved = same[1];
        // Moving same[1] to 778 leaves 39 at 777.125, and same[41] in the same push brings them
        // back to 40. The bound is thus judged by the state after the push, not by the records
        // stored before it.
        moved["updatedAt"] = 778.0;
        QCOMPARE(sync.push(json{moved, same[41]}), 200);
        // The group at 777.125 fills the page, so the record at 778 waits for the next one.
        QCOMPARE(sync.pull(0).size(), std::size_t(40));
        QCOMPARE(sync.pull(777.125).size(), std::size_t(1));
        QCOMPARE(sync.pull(778.0).size(), std::size_t(0));

        // 120 more in groups of 7 equal times after it.
        std::vector<json> grouped;
        for (int i = 0; i < 120; ++i) {
            // i / 7 is an integer division, so records 0 to 6 get 1000, 7 to 13 get 1001 and so
            // on. That makes 17 groups of seven and a last group of one at 1017.
            grouped.push_back(record(randomInstallId(), 1000.0 + i / 7, "g" + std::to_string(i)));
        }
        // 120 is a multiple of 40, so i + 40 never runs past the end. The pushes split groups:
        // records 35 to 41 share 1005, and the first push ends at 39.
        for (std::size_t i = 0; i < grouped.size(); i += 40) {
            QCOMPARE(sync.push(json(std::vector<json>(grouped.begin() + long(i),
                                                      grouped.begin() + long(i + 40)))),
                     200);
        }
        int pages = 0;
        const auto all = sync.pullAll(0, &pages);
        // 40 at 777.125, one at 778 and the 120 grouped ones. If a page that reaches its 40th
        // record runs on to the end of that group, the walk takes 40, 43, 42 and 36 records. A
        // page cut short before a group would hold fewer than 40 and end the walk too early.
        QCOMPARE(all.size(), std::size_t(161));
        QVERIFY(pages >= 4);
        const auto later = sync.pullAll(777.125);
        // The same walk without the 40 records at 777.125, as since itself is excluded.
        QCOMPARE(later.size(), std::size_t(121));
    }

    // Records that share one updatedAt past the bound, as stored before pushes were held to
    // it: the page holds the whole group, none skipped, and the next page starts after it.
    void crowdedGroupComesWhole() {
        auto sync = client();
        QCOMPARE(sync.push(json{record(randomInstallId(), 10, "before")}), 200);
        // Written straight into the table, because a push would be refused past 40. The recursive
        // query counts from 1 to 300 and builds one row for each number; updated_at and the
        // updatedAt inside the JSON text must agree, as the row carries the time twice.
        QVERIFY(rig_->store().exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "INSERT INTO history(account_id, cloud_id, updated_at, record) "
            "SELECT (SELECT account_id FROM accounts WHERE email = '" +
                email_ +
                "'), 'crowd-' || i, 20.5, "
                "'{\"cloudId\":\"crowd-' || i || '\",\"createdAt\":1,\"updatedAt\":20.5,"
                "\"deleted\":false,\"status\":\"ok\",\"engine\":\"grok\",\"text\":\"t\"}' FROM n",
            rig_->server().dataDir()));
        QCOMPARE(sync.push(json{record(randomInstallId(), 30, "after")}), 200);
        const json page = sync.pull(0);
        QVERIFY(page.is_array());
        // The record at 10 plus all 300 of the group. Stopping at 40 would lose the rest for good,
        // since the client goes on with since=20.5 and that time is excluded.
        QCOMPARE(page.size(), std::size_t(301));
        QCOMPARE(page[0]["text"], json("before"));
        std::set<std::string> crowd;
        for (std::size_t i = 1; i < page.size(); ++i) {
            QCOMPARE(page[i]["updatedAt"].get<double>(), 20.5);
            crowd.insert(page[i]["cloudId"].get<std::string>());
        }
        // Counted as a set, so a record sent twice in place of another would show.
        QCOMPARE(crowd.size(), std::size_t(300));
        const json next = sync.pull(20.5);
        QCOMPARE(next.size(), std::size_t(1));
        QCOMPARE(next[0]["text"], json("after"));
    }

    void pushRefusals_data() {
        QTest::addColumn<std::string>("body");
        // A valid record placed ahead of the faulty one. If the server stored records one by one
        // until it met the fault, this one would turn up in the pull afterwards.
        const std::string good = record(randomInstallId(), 1, "ok").dump();
        // Gives a record that is valid but for one key: a null value removes the key, any other
        // value replaces it.
        const auto with = [](const std::string& key, const json& value) {
            json item = record(randomInstallId(), 2, "x");
            if (value.is_null()) {
                item.erase(key);
            } else {
                item[key] = value;
            }
            return item.dump();
        };
        QTest::newRow("no items") << std::string(R"({"items":[]})");
        QTest::newRow("not an object") << std::string(R"([1])");
        std::string many = R"({"items":[)";
        for (int i = 0; i < 41; ++i)
            many += (i ? "," : "") + record(randomInstallId(), i, "m").dump();
        QTest::newRow("41 records") << many + "]}";
        QTest::newRow("no text") << R"({"items":[)" + good + "," + with("text", json()) + "]}";
        QTest::newRow("bad status") << R"({"items":[)" + good + "," + with("status", "done") + "]}";
        QTest::newRow("upper-case cloudId")
            << R"({"items":[)" + good + "," +
                   with("cloudId", "0B9F0C4E-7D1A-4C41-9A57-1F3E2D6C8B10") + "]}";
        QTest::newRow("updatedAt as text")
            << R"({"items":[)" + good + "," + with("updatedAt", "12") + "]}";
        // 0 is not taken for false; the key has to be a JSON boolean.
        QTest::newRow("deleted as number")
            << R"({"items":[)" + good + "," + with("deleted", 0) + "]}";
        QTest::newRow("optional key of another type")
            << R"({"items":[)" + good + "," + with("cleanText", 5) + "]}";
        // 130 * 1024 is 133120 characters of text, which alone is more than the 131072 bytes of
        // 128 KB.
        QTest::newRow("record over 128 KB")
            << R"({"items":[)" + good + "," + with("text", std::string(130 * 1024, 'x')) + "]}";
    }
    void pushRefusals() {
        QFETCH(std::string, body);
        auto sync = client();
        const auto res =
            sync.http().Post("/api/account/history", bearer(session_), body, "application/json");
        QVERIFY(res);
        QCOMPARE(res->status, 400);
        QVERIFY(json::parse(res->body, nullptr, false)["error"].is_string());
        // The account is new for each row, so any record found here must have come from the
        // refused push.
        QCOMPARE(sync.pull(0).size(), std::size_t(0));
    }

    void audioRoundTrip() {
        auto sync = client();
        const std::string id = randomInstallId();
        // The record goes up before its audio, which is stored under the record's cloudId.
        QCOMPARE(sync.push(json{record(id, 3, "有声音")}), 200);
        const std::string wav = wavOf(tonePcm(32000));
        const auto put = sync.http().Put("/api/account/history/audio?cloudId=" + id,
                                         bearer(session_), wav, "audio/wav");
        QCOMPARE(put->status, 200);
        const auto got =
            sync.http().Get("/api/account/history/audio?cloudId=" + id, bearer(session_));
        QCOMPARE(got->status, 200);
        // Compared byte by byte with QVERIFY, which does not print the audio if it differs.
        QVERIFY(got->body == wav);
        QCOMPARE(sync.pull(0)[0]["hasAudio"], json(true));
        // Another account cannot read it.
        const std::string other = rig_->signIn("other-" + email_);
        const auto foreign =
            sync.http().Get("/api/account/history/audio?cloudId=" + id, bearer(other));
        // The other account gets the answer for audio that does not exist, so it cannot tell that
        // the id is in use.
        QCOMPARE(foreign->status, 404);
    }

    void audioRefusals_data() {
        QTest::addColumn<std::string>("query");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<int>("status");
        const std::string id = "0b9f0c4e-7d1a-4c41-9a57-1f3e2d6c8b10";
        std::string eightKhz = wavOf(tonePcm(6400));
        // WAV numbers are little-endian, so 0x40 followed by 0x1F reads as 0x1F40, which is 8000.
        // The byte rate is changed along with it, to 0x3E80 or 16000, two bytes for each sample;
        // the header then agrees with itself and the sample rate is what gets refused.
        eightKhz[24] = char(0x40);  // 8000 Hz
        eightKhz[25] = char(0x1F);
        eightKhz[28] = char(0x80);  // 16000 bytes per second
        eightKhz[29] = char(0x3E);
        std::string truncated = wavOf(tonePcm(6400));
        // The header still announces the full length while the data ends 100 bytes early.
        truncated.resize(truncated.size() - 100);
        QTest::newRow("8 kHz") << "cloudId=" + id << eightKhz << 400;
        QTest::newRow("not a WAV") << "cloudId=" + id << std::string(6400, 'x') << 400;
        QTest::newRow("header only") << "cloudId=" + id << wavOf("") << 400;
        QTest::newRow("length lies") << "cloudId=" + id << truncated << 400;
        QTest::newRow("path in cloudId")
            << std::string("cloudId=../../orvel") << wavOf(tonePcm(6400)) << 400;
        // Carries the same kind of path with its slashes percent-encoded, so the id has to be
        // checked after decoding.
        QTest::newRow("encoded path")
            << std::string("cloudId=..%2F..%2Forvel.db") << wavOf(tonePcm(6400)) << 400;
        QTest::newRow("upper-case cloudId")
            << std::string("cloudId=0B9F0C4E-7D1A-4C41-9A57-1F3E2D6C8B10") << wavOf(tonePcm(6400))
            << 400;
        QTest::newRow("no cloudId") << std::string() << wavOf(tonePcm(6400)) << 400;
        // The body column stays empty, as the test announces a length of its own for 413.
        QTest::newRow("oversize") << "cloudId=" + id << std::string() << 413;
    }
    void audioRefusals() {
        QFETCH(std::string, query);
        QFETCH(std::string, body);
        QFETCH(int, status);
        auto sync = client();
        const std::string id = "0b9f0c4e-7d1a-4c41-9a57-1f3e2d6c8b10";
        // The record exists, so a refusal cannot come from an unknown cloudId. The id is fixed
        // because the rows and this function must agree on it; each row has its own account, so
        // the repeats do not meet.
        QCOMPARE(sync.push(json{record(id, 3, "x")}), 200);
        RawConnection connection(rig_->server().port());
        // The oversize body is announced, never sent: the answer must come from the head.
        const std::size_t length =
            status == 413 ? HistoryAudioRoute::kMaxBodyBytes + 1 : body.size();
        connection.send("PUT /api/account/history/audio?" + query +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + session_ +
                        "\r\nContent-Type: audio/wav\r\nContent-Length: " + std::to_string(length) +
                        "\r\n\r\n" + body);
        const std::string answer = connection.readResponse();
        // rfind() with position 0 can match only at the start, so this checks the status line and
        // does not search the body.
        QVERIFY2(answer.rfind("HTTP/1.1 " + std::to_string(status), 0) == 0, answer.c_str());
        // Counts audio files with this id and leftovers of unfinished writes. Both must be absent,
        // since a refused upload may leave nothing on the disk.
        std::size_t files = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(rig_->server().dataDir(), ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            // Other cases' accounts keep audio of their own on this server.
            files += it->path().filename() == id + ".wav" ||
                     it->path().filename().string().find(".tmp-") != std::string::npos;
        }
        QCOMPARE(files, std::size_t(0));
        QCOMPARE(sync.pull(0)[0]["hasAudio"], json(false));
    }

    // A pull that meets a store failure asks the client to come back, as during an outage: 503
    // with Retry-After, never a 500.
    void pullThatCannotReadAsksToComeBack() {
        auto sync = client();
        QCOMPARE(sync.push(json::array({record(randomInstallId(), 5, "x")})), 200);
        const auto dataDir = rig_->server().dataDir();
        // Takes the table away under a running server: the session is still recognised, and
        // reading the history is what fails.
        QVERIFY(rig_->store().exec("ALTER TABLE history RENAME TO history_away", dataDir));
        // The server serves the other cases too.
        auto restore = qScopeGuard(
            [&] { rig_->store().exec("ALTER TABLE history_away RENAME TO history", dataDir); });
        const auto res = sync.http().Get("/api/account/history?since=0.0", bearer(session_));
        QVERIFY(res);
        QCOMPARE(res->status, 503);
        QVERIFY(!res->get_header_value("Retry-After").empty());
        // From here the rename is done by hand so that its result can be checked. Left active, the
        // guard would try it a second time on leaving.
        restore.dismiss();
        QVERIFY(rig_->store().exec("ALTER TABLE history_away RENAME TO history", dataDir));
        QCOMPARE(sync.pull(0).size(), std::size_t(1));
    }

    // The stored alias has time 10, text "old" and 5 hits. The text follows the later time, the
    // incoming one winning a tie, while hits take the larger count whichever side wins: time 20
    // with 3 hits gives "new" with 5, time 5 with 9 hits gives "old" with 9.
    void lexiconMerge_data() {
        QTest::addColumn<double>("incomingAt");
        QTest::addColumn<qint64>("incomingHits");
        QTest::addColumn<std::string>("expectedRight");
        QTest::addColumn<qint64>("expectedHits");
        QTest::newRow("newer, fewer hits") << 20.0 << qint64(3) << std::string("new") << qint64(5);
        QTest::newRow("older, more hits") << 5.0 << qint64(9) << std::string("old") << qint64(9);
        QTest::newRow("equal time: incoming")
            << 10.0 << qint64(1) << std::string("new") << qint64(5);
        QTest::newRow("hits beyond 32 bits")
            << 1.0 << qint64(Q_INT64_C(9000000000000000000)) << std::string("old")
            << qint64(Q_INT64_C(9000000000000000000));
    }
    void lexiconMerge() {
        QFETCH(double, incomingAt);
        QFETCH(qint64, incomingHits);
        QFETCH(std::string, expectedRight);
        QFETCH(qint64, expectedHits);
        auto sync = client();
        const auto term = [](double at, const std::string& source, bool deleted) {
            // This score needs all 17 digits, so a store or a conversion that kept fewer would
            // change it.
            return json{{"term", "Orvel"},  {"script", "en"},     {"source", source},
                        {"approved", true}, {"protected", false}, {"score", 0.30000000000000004},
                        {"updatedAt", at},  {"deleted", deleted}};
        };
        const auto alias = [](double at, const std::string& right, std::int64_t hits) {
            return json{{"wrong", "or vel"}, {"right", right},  {"approved", true},
                        {"hits", hits},      {"updatedAt", at}, {"deleted", false}};
        };
        const json first = sync.lexicon(
            {{"terms", {term(10, "manual", false)}}, {"aliases", {alias(10, "old", 5)}}});
        // The server had nothing before, so it has nothing to tell the pusher beyond what was
        // sent.
        QCOMPARE(first, json::parse(R"({"terms":[],"aliases":[]})"));  // kept as sent
        const json answer = sync.lexicon({{"terms", {term(incomingAt, "docs", true)}},
                                          {"aliases", {alias(incomingAt, "new", incomingHits)}}},
                                         true);
        QVERIFY(answer.is_object());
        // Term and alias are sent with the same time, so the alias text expected for the row also
        // tells which term must have won.
        const bool incomingWins = expectedRight == "new";
        // The answer holds what the pusher lacks: the term when the stored one stayed, the
        // alias in every case here, its hits or its text differing from those sent.
        QCOMPARE(answer["terms"].size(), std::size_t(incomingWins ? 0 : 1));
        QCOMPARE(answer["aliases"].size(), std::size_t(1));
        QCOMPARE(answer["aliases"][0]["hits"].get<std::int64_t>(), std::int64_t(expectedHits));
        // A pusher that sends nothing is answered the whole dictionary.
        const json merged = sync.lexicon({{"terms", json::array()}, {"aliases", json::array()}});
        QCOMPARE(merged["aliases"].size(), std::size_t(1));
        QCOMPARE(merged["aliases"][0]["right"], json(expectedRight));
        QCOMPARE(merged["aliases"][0]["hits"].get<std::int64_t>(), std::int64_t(expectedHits));
        // The incoming term is the deleted one and the stored one is not, so the flag shows which
        // of them was kept.
        QCOMPARE(merged["terms"][0]["deleted"], json(incomingWins));  // tombstones travel
        QCOMPARE(merged["terms"][0]["source"], json(incomingWins ? "docs" : "manual"));
        QCOMPARE(merged["terms"][0]["score"].get<double>(), 0.30000000000000004);
        QCOMPARE(merged["terms"][0]["updatedAt"].get<double>(), incomingWins ? incomingAt : 10.0);
    }

    void lexiconRefusals_data() {
        QTest::addColumn<std::string>("body");
        QTest::newRow("no aliases") << std::string(R"({"terms":[]})");
        QTest::newRow("term without score")
            << std::string(R"({"terms":[{"term":"a","script":"en","source":"manual",)"
                           R"("approved":true,"protected":false,"updatedAt":1,"deleted":false}],)"
                           R"("aliases":[]})");
        QTest::newRow("unknown script")
            << std::string(R"({"terms":[{"term":"a","script":"fr","source":"manual",)"
                           R"("approved":true,"protected":false,"score":1,"updatedAt":1,)"
                           R"("deleted":false}],"aliases":[]})");
        QTest::newRow("NUL in an alias")
            << std::string(R"({"terms":[],"aliases":[{"wrong":"a\u0000b","right":"b",)"
                           R"("approved":true,"hits":1,"updatedAt":1,"deleted":false}]})");
        QTest::newRow("fractional hits")
            << std::string(R"({"terms":[],"aliases":[{"wrong":"a","right":"b","approved":true,)"
                           R"("hits":1.5,"updatedAt":1,"deleted":false}]})");
    }
    void lexiconRefusals() {
        QFETCH(std::string, body);
        auto sync = client();
        // A good term first: a refused push stores none of its records.
        json request = json::parse(body);
        if (request.contains("terms")) {
            // Put in front of the row's own terms, which are left as they are, so the fault always
            // comes after a record that could have been stored.
            request["terms"].insert(request["terms"].begin(),
                                    json::parse(R"({"term":"good","script":"zh","source":"speech",
                                        "approved":false,"protected":true,"score":2,
                                        "updatedAt":1,"deleted":false})"));
        }
        const auto res = sync.http().Post("/api/account/lexicon", bearer(session_), request.dump(),
                                          "application/json");
        QCOMPARE(res->status, 400);
        // An empty push changes nothing and returns the whole dictionary, which makes it the way
        // to look at what is stored.
        const json now = sync.lexicon({{"terms", json::array()}, {"aliases", json::array()}});
        QCOMPARE(now, json::parse(R"({"terms":[],"aliases":[]})"));
    }

    // Two devices of one account edit, delete and sync in a seeded random interleaving; at the
    // end both hold the same history and dictionary as the server, and every record holds the
    // last write made to it anywhere.
    void twoDevicesConverge() {
        SyncClient clientA = client();
        // A second sign-in to the same address gives the other device a session of its own on the
        // one account.
        const std::string sessionB = rig_->signIn(email_);
        QVERIFY(!sessionB.empty());
        SyncClient clientB(rig_->server().port(), sessionB);
        Device devices[2];
        SyncClient* clients[2] = {&clientA, &clientB};

        // The fixed seed repeats the choice of device and action at each step. The record ids are
        // drawn anew for each run.
        std::mt19937 random(20261214);
        std::vector<std::string> ids;
        for (int i = 0; i < 50; ++i) ids.push_back(randomInstallId());
        // The expected history: what each id was last given, by whichever device, whether or not
        // it had been synced by then.
        std::map<std::string, json> lastWrite;
        double clock = 1718000000.0;
        for (int step = 0; step < 160; ++step) {
            const int d = int(random() % 2);
            Device& device = devices[d];
            // Grows by 1 to 3 milliseconds at each step, far more than the spacing of doubles near
            // this value. No two writes share a time, so the last write is also the newest and
            // ties cannot blur the result.
            clock += 0.001 * double(1 + random() % 3);
            // Of six equally likely draws three edit a record, one deletes, one changes the
            // dictionary and one syncs, so changes pile up on both sides between syncs.
            switch (random() % 6) {
                case 0:
                case 1:
                case 2: {
                    const std::string id = ids[random() % ids.size()];
                    json item =
                        record(id, clock, "d" + std::to_string(d) + "s" + std::to_string(step));
                    device.records[id] = item;
                    device.dirty.insert(id);
                    lastWrite[id] = item;
                    break;
                }
                case 3: {
                    // A device can delete only what it holds, and before its first edit or pull
                    // that is nothing; the step then passes unused.
                    if (device.records.empty()) break;
                    auto it = device.records.begin();
                    std::advance(it, long(random() % device.records.size()));
                    // The record stays in the map as a tombstone with a new time. Erasing it would
                    // leave nothing to push, and the other device would keep its copy.
                    json item = record(it->first, clock, "", true);
                    it->second = item;
                    device.dirty.insert(it->first);
                    lastWrite[it->first] = item;
                    break;
                }
                case 4: {
                    // Six words for both devices, so they often change the same entry and the
                    // merge has conflicts to settle.
                    const std::string word = "w" + std::to_string(random() % 6);
                    device.terms[word] = {{"term", word},       {"script", "en"},
                                          {"source", "manual"}, {"approved", true},
                                          {"protected", false}, {"score", double(step)},
                                          {"updatedAt", clock}, {"deleted", random() % 4 == 0}};
                    // One more than this device's own count, starting at 1. The count of a word
                    // never falls, which fits a merge that keeps the larger one.
                    const std::int64_t hits =
                        device.aliases.contains(word)
                            ? device.aliases[word]["hits"].get<std::int64_t>() + 1
                            : 1;
                    device.aliases[word] = {
                        {"wrong", word},      {"right", "R" + std::to_string(step)},
                        {"approved", true},   {"hits", hits},
                        {"updatedAt", clock}, {"deleted", false}};
                    break;
                }
                default:
                    device.sync(*clients[d]);
                    break;
            }
        }
        // Three syncs are needed: the first brings A's changes to the server, the second adds B's
        // and fetches A's, and the third lets A fetch what B has just pushed.
        devices[0].sync(clientA);
        devices[1].sync(clientB);
        devices[0].sync(clientA);

        // With the comparison of each id below, equal sizes mean that no record was lost and none
        // appeared that nobody wrote.
        QCOMPARE(devices[0].records.size(), lastWrite.size());
        QVERIFY(devices[0].records == devices[1].records);
        for (const auto& [id, item] : lastWrite) QCOMPARE(devices[0].records.at(id), item);
        // Walks from the beginning, independent of either device's cursor, so a record that both
        // had skipped would show here.
        auto onServer = clientA.pullAll();
        for (auto& [id, item] : onServer) item.erase("hasAudio");
        QVERIFY(onServer == devices[0].records);
        QCOMPARE(devices[0].terms, devices[1].terms);
        QCOMPARE(devices[0].aliases, devices[1].aliases);
        // Two empty dictionaries would also compare equal; this makes sure that the run did change
        // some words.
        QVERIFY(!devices[0].terms.empty());
    }
};

QTEST_GUILESS_MAIN(TestHistorySync)
#include "TestHistorySync.moc"

// Clients that hold the server's answers by not reading them, against the real binary: the
// answers must cost the server a piece each at most, whatever their size, and another client's
// answer must still come whole, or be refused before it starts, never cut after its 200.

#include <httplib.h>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AccountRig.h"
#include "AnswerHolders.h"
#include "LexiconRewrites.h"
#include "ProcessResources.h"
#include "ServerProcess.h"
#include "TestRequests.h"
#include "UnreadAnswers.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

namespace {

// A server process on `testStore`, with the limits that would get in the way of a crowd of
// requests from a few accounts raised.
bool startServer(ServerProcess& server, const TestStore& testStore, const QTemporaryDir& tmp) {
    auto env = cleanEnvironment();
    // A small quarantine, so that resident memory shows what the server holds rather than freed
    // blocks kept to catch use after free.
    env.insert("ASAN_OPTIONS",
               "detect_leaks=0:abort_on_error=1:quarantine_size_mb=16:"
               "thread_local_quarantine_size_kb=256");
    env.insert("ORVEL_SYNC_RATE_PER_MINUTE", "100000");
    env.insert("ORVEL_SYNC_ROWS_PER_MINUTE", "10000000");
    env.insert("ORVEL_LOGIN_RATE_PER_HOUR", "100000");
    if (!testStore.databaseUrl().empty()) {
        env.insert("ORVEL_DATABASE_URL", QString::fromStdString(testStore.databaseUrl()));
    }
    return server.start({"--listen", "127.0.0.1:0", "--data", tmp.filePath("d")}, env);
}

std::string outboxOf(ServerProcess& server) {
    return server.dataDir().toStdString() + "/outbox";
}

json historyItem(const std::string& cloudId, double updatedAt, std::string text) {
    return json{{"cloudId", cloudId},     {"createdAt", 1.0}, {"updatedAt", updatedAt},
                {"deleted", false},       {"status", "ok"},   {"engine", "grok"},
                {"text", std::move(text)}};
}

// A page's worth of records of 96 KiB each: a pull of them is a 4 MB answer.
bool pushLargePage(httplib::Client& client, const std::string& session) {
    json items = json::array();
    for (int i = 0; i < 40; ++i) {
        items.push_back(historyItem(randomInstallId(), 10.0 + i, std::string(96 * 1024, 'a')));
    }
    const auto pushed = client.Post("/api/account/history", bearer(session),
                                    json{{"items", items}}.dump(), "application/json");
    return pushed && pushed->status == 200;
}

bool pushDictionary(httplib::Client& client, const std::string& session, int terms) {
    // Terms of 200 x's: 10,000 of them make an answer of 3.3 MB, as large as a full dictionary's
    // of common terms at half the rows to read.
    const auto pushed = client.Post("/api/account/lexicon", bearer(session),
                                    LexiconRewrites(terms, 200).next(), "application/json");
    return pushed && pushed->status == 200;
}

}  // namespace

class TestAnswerBudget : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ProcessResources::raiseFileLimit(); }

    // Two accounts on two addresses leave answers unread: 24 each of the whole dictionary
    // (3.3 MB) answered to an empty push, or 32 each of a 4 MB history page. The answers are
    // written as they are read, each piece charged to the answer budget before it is made, so the
    // server holds a piece per answer at most and refuses, before the head, what finds no room.
    // Another account's answers meanwhile come whole, over several pieces.
    void unreadAnswersHoldPiecesNotWholeAnswers_data() {
        QTest::addColumn<int>("store");
        QTest::addColumn<bool>("dictionary");
        QTest::newRow("dictionary, sqlite") << int(StoreKind::Sqlite) << true;
        QTest::newRow("dictionary, postgresql") << int(StoreKind::Postgres) << true;
        QTest::newRow("history page, sqlite") << int(StoreKind::Sqlite) << false;
        QTest::newRow("history page, postgresql") << int(StoreKind::Postgres) << false;
    }

    void unreadAnswersHoldPiecesNotWholeAnswers() {
        QFETCH(int, store);
        QFETCH(bool, dictionary);
        const auto kind = StoreKind(store);
        ORVEL_REQUIRE_STORE(kind);
        TestStore testStore(kind);
        QTemporaryDir tmp;
        ServerProcess server;
        QVERIFY(startServer(server, testStore, tmp));
        const auto tellLog = qScopeGuard([&server] {
            if (QTest::currentTestFailed())
                qInfo("%s", qPrintable(server.stderrText().right(3000)));
        });
        auto client = patientClient(server.port(), std::chrono::seconds(120));

        std::vector<std::string> sessions;
        for (const char* email : {"first@example.com", "second@example.com"}) {
            sessions.push_back(signIn(client, outboxOf(server), email));
            QVERIFY(!sessions.back().empty());
            QVERIFY(dictionary ? pushDictionary(client, sessions.back(), 10000)
                               : pushLargePage(client, sessions.back()));
        }
        const std::string reader = signIn(client, outboxOf(server), "reader@example.com");
        QVERIFY(!reader.empty());
        // Three steps of the dictionary's answer; a page of 40 records.
        QVERIFY(dictionary ? pushDictionary(client, reader, 2500) : pushLargePage(client, reader));

        const qint64 pid = server.process().processId();
        const long idle = ProcessResources::statusKb(long(pid), "VmRSS:");
        UnreadAnswers unread(server.port());
        const std::string emptyPush = R"({"terms":[],"aliases":[]})";
        int begun = 0;
        int refused = 0;
        long peak = idle;
        const int asks = dictionary ? 24 : 32;
        for (int i = 0; i < asks; ++i) {
            for (std::size_t a = 0; a < sessions.size(); ++a) {
                const std::string source = a == 0 ? "127.0.0.2" : "127.0.0.3";
                const int status = unread.ask(
                    source, dictionary ? AnswerHolders::request("POST", "/api/account/lexicon",
                                                                sessions[a], emptyPush)
                                       : AnswerHolders::request(
                                             "GET", "/api/account/history?since=0", sessions[a]));
                QVERIFY2(status == 200 || status == 503, qPrintable(QString::number(status)));
                ++(status == 200 ? begun : refused);
            }
            peak = std::max(peak, ProcessResources::statusKb(long(pid), "VmRSS:"));
        }

        // Another account is answered whole meanwhile.
        const auto whole = dictionary ? client.Post("/api/account/lexicon", bearer(reader),
                                                    emptyPush, "application/json")
                                      : client.Get("/api/account/history?since=0", bearer(reader));
        QVERIFY2(whole, qPrintable(QString::fromStdString(httplib::to_string(whole.error()))));
        QCOMPARE(whole->status, 200);
        const json answer = json::parse(whole->body, nullptr, false);
        QVERIFY(answer.is_object());
        if (dictionary) {
            QCOMPARE(answer["terms"].size(), std::size_t(2500));
            QVERIFY(answer["aliases"].is_array());
            QCOMPARE(answer["terms"][2499]["term"].get<std::string>().rfind("term-", 0),
                     std::size_t(0));
        } else {
            QCOMPARE(answer["items"].size(), std::size_t(40));
        }
        peak = std::max(peak, ProcessResources::statusKb(long(pid), "VmRSS:"));
        qInfo(
            "%d answers begun and left unread, %d refused; server resident %ld kB idle, %ld kB "
            "with them",
            begun, refused, idle, peak);
        QVERIFY(idle > 0 && peak > 0);
        // Most begin: a holder's share holds dozens of pieces.
        QVERIFY2(begun >= asks, qPrintable(QString::number(begun)));
        // Held whole, they took 158 MB (dictionary) or 256 MB (history); what the server holds
        // beside the pieces is what its workers make at once, whatever the number of answers.
        QVERIFY2(peak - idle < 100 * 1024, qPrintable(QString::number(peak - idle)));
    }

    // Twelve accounts on six addresses each hold 30 unread reads of a 4 MiB audio, each asked
    // again every 15 s (a piece not taken is held until the answer falls behind its pace), which
    // holds the answer budget. Another account's reads of its own 2 MiB
    // audio come whole: a first piece is reserved before the head is written, taken from the
    // holder holding the most when there is no room, and a piece is charged what it holds. None
    // is a 200 cut short.
    void aVictimsAudioComesWholeWhileOthersHoldTheBudget_data() {
        QTest::addColumn<int>("store");
        QTest::newRow("sqlite") << int(StoreKind::Sqlite);
        QTest::newRow("postgresql") << int(StoreKind::Postgres);
    }

    void aVictimsAudioComesWholeWhileOthersHoldTheBudget() {
        QFETCH(int, store);
        const auto kind = StoreKind(store);
        ORVEL_REQUIRE_STORE(kind);
        TestStore testStore(kind);
        QTemporaryDir tmp;
        ServerProcess server;
        QVERIFY(startServer(server, testStore, tmp));
        const auto tellLog = qScopeGuard([&server] {
            if (QTest::currentTestFailed())
                qInfo("%s", qPrintable(server.stderrText().right(3000)));
        });
        auto client = patientClient(server.port(), std::chrono::seconds(60));
        // A session and the path of its audio, stored.
        const auto withAudio = [&](const std::string& email, const std::string& wav) {
            const std::string session = signIn(client, outboxOf(server), email);
            const std::string id = randomInstallId();
            const auto pushed = client.Post("/api/account/history", bearer(session),
                                            json{{"items", {historyItem(id, 2.0, "x")}}}.dump(),
                                            "application/json");
            const std::string path = "/api/account/history/audio?cloudId=" + id;
            const auto put = client.Put(path, bearer(session), wav, "audio/wav");
            const bool stored =
                !session.empty() && pushed && pushed->status == 200 && put && put->status == 200;
            return std::make_pair(stored ? session : std::string(), path);
        };

        const std::string large = wavOf(tonePcm(4 * 1024 * 1024));
        std::vector<AnswerHolders::Holder> holders;
        for (int i = 0; i < 12; ++i) {
            const auto [session, path] =
                withAudio("holder" + std::to_string(i) + "@example.com", large);
            QVERIFY(!session.empty());
            holders.push_back({"127.0.0." + std::to_string(2 + i / 2),
                               AnswerHolders::request("GET", path, session)});
        }
        const std::string mine = wavOf(tonePcm(2 * 1024 * 1024));
        const auto [session, path] = withAudio("victim@example.com", mine);
        QVERIFY(!session.empty());

        AnswerHolders attack(server.port(), holders, 30, std::chrono::seconds(15));
        QTRY_VERIFY_WITH_TIMEOUT(attack.sent() >= 360, 30000);
        int whole = 0;
        int refused = 0;
        int cut = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (whole + refused + cut < 12 && elapsed.elapsed() < 40000) {
            const auto res = client.Get(path, bearer(session));
            if (res && res->status == 200 && res->body == mine) {
                ++whole;
            } else if (res && res->status == 503 && res->has_header("Retry-After")) {
                ++refused;
            } else {
                ++cut;
                qInfo("a read cut: %s",
                      res ? qPrintable(QStringLiteral("status %1, %2 of %3 bytes")
                                           .arg(res->status)
                                           .arg(res->body.size())
                                           .arg(mine.size()))
                          : qPrintable(QString::fromStdString(httplib::to_string(res.error()))));
            }
        }
        qInfo("the victim's reads beside %zu held reads: %d whole, %d refused, %d cut",
              attack.sent(), whole, refused, cut);
        QCOMPARE(cut, 0);
        const int reads = whole + refused;
        // Reads are slow on a loaded machine beside the holders' churn; a few are enough.
        QVERIFY(reads >= 2);
        QVERIFY2(whole * 10 >= reads * 9,
                 qPrintable(QStringLiteral("%1 of %2").arg(whole).arg(reads)));
    }
};

QTEST_GUILESS_MAIN(TestAnswerBudget)
#include "TestAnswerBudget.moc"

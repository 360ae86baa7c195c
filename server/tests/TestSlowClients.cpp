// Clients that hold the server's memory by being slow: uploads that declare large bodies and
// send them at a trickle, and downloads of large audio that are never read. Against the real
// binary, whose other clients' uploads and whose own resident memory are what matter.

#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "AccountRig.h"
#include "FakeUpstream.h"
#include "LoopbackSocket.h"
#include "ProcessResources.h"
#include "ServerProcess.h"
#include "SlowSenders.h"
#include "TestRequests.h"

using namespace orvel::server;
using namespace orvel::server::test;
using nlohmann::json;

class TestSlowClients : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ProcessResources::raiseFileLimit(); }

    // Two addresses with two credentials each keep eight uploads apiece going that declare
    // 7.8 MiB and send 20 KiB/s, starting again whenever one is ended. Another client's speech
    // uploads still go through: a body that does not keep pace with its declared length loses
    // its reservation, and a newcomer refused for room ends the slowest body of the holder
    // holding the most.
    void slowSendersDoNotTurnAwayOthersUploads() {
        FakeUpstream upstream;
        upstream.recordBodies(false);
        upstream.setDefault("/v1/stt", {200, R"({"text":"ok"})", std::chrono::milliseconds(0)});
        auto env = cleanEnvironment();
        env.insert("XAI_API_KEY", "test-key");
        env.insert("ORVEL_UPSTREAM_URL", QString::fromStdString(upstream.url()));
        env.insert("ORVEL_HOSTED_RATE_PER_MINUTE", "100000");
        env.insert("ORVEL_REGISTER_RATE_PER_HOUR", "100000");
        QTemporaryDir tmp;
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp.filePath("d")}, env));
        auto client = patientClient(server.port(), std::chrono::seconds(30));

        SlowSenders::Plan plan;
        plan.port = server.port();
        // Eighteen of them, 7.8 MiB each, fill the default budget above its floor (160 MiB less
        // an eighth): no upload but a small one would fit beside them.
        plan.declaredBytes = std::size_t(140) * 1024 * 1024 / 18;
        for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
            for (int i = 0; i < 2; ++i) {
                plan.holders.push_back({source, registerInstall(client)});
                QVERIFY(!plan.holders.back().credential.empty());
            }
        }
        const std::string mine = registerInstall(client);
        QVERIFY(!mine.empty());
        SlowSenders attack(plan);
        // The attack holds what it can before the first upload.
        QTRY_VERIFY_WITH_TIMEOUT(attack.reading() >= 12, 20000);

        const Multipart speech = speechUpload(wavOf(tonePcm(1'760'000)));
        int served = 0;
        int tried = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        while (tried < 40 && elapsed.elapsed() < 20000) {
            ++tried;
            const auto res = client.Post("/api/stt", {{"Authorization", "Bearer " + mine}},
                                         speech.body, speech.contentType());
            if (res && res->status == 200) ++served;
        }
        qInfo("speech uploads served beside the slow senders: %d of %d (%zu slow uploads begun)",
              served, tried, attack.started());
        QVERIFY(tried >= 10);
        QVERIFY2(served * 10 >= tried * 9,
                 qPrintable(QStringLiteral("%1 of %2").arg(served).arg(tried)));
    }

    // 32 requests for one 25 MiB audio from one account that never read their answers: each
    // answer is sent a piece at a time as the client takes it, so the server holds a piece per
    // answer at most, never the file, on either store.
    void unreadAudioAnswersHoldPiecesNotFiles_data() {
        QTest::addColumn<int>("store");
        QTest::newRow("sqlite") << int(StoreKind::Sqlite);
        QTest::newRow("postgresql") << int(StoreKind::Postgres);
    }

    void unreadAudioAnswersHoldPiecesNotFiles() {
        QFETCH(int, store);
        const auto kind = StoreKind(store);
        ORVEL_REQUIRE_STORE(kind);
        TestStore testStore(kind);
        auto env = cleanEnvironment();
        // A small quarantine, so that the high-water mark shows what the server holds rather
        // than freed blocks kept to catch use after free.
        env.insert("ASAN_OPTIONS",
                   "detect_leaks=0:abort_on_error=1:quarantine_size_mb=16:"
                   "thread_local_quarantine_size_kb=256");
        env.insert("ORVEL_SYNC_RATE_PER_MINUTE", "100000");
        if (!testStore.databaseUrl().empty()) {
            env.insert("ORVEL_DATABASE_URL", QString::fromStdString(testStore.databaseUrl()));
        }
        QTemporaryDir tmp;
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp.filePath("d")}, env));
        auto client = patientClient(server.port(), std::chrono::seconds(60));
        const auto withAudio = [&](const std::string& email, const std::string& wav) {
            const std::string session =
                signIn(client, server.dataDir().toStdString() + "/outbox", email);
            const std::string id = randomInstallId();
            const json item{{"cloudId", id},    {"createdAt", 1.0}, {"updatedAt", 2.0},
                            {"deleted", false}, {"status", "ok"},   {"engine", "grok"},
                            {"text", "x"}};
            const auto pushed = client.Post("/api/account/history", bearer(session),
                                            json{{"items", {item}}}.dump(), "application/json");
            const std::string path = "/api/account/history/audio?cloudId=" + id;
            const auto put = client.Put(path, bearer(session), wav, "audio/wav");
            const bool stored =
                !session.empty() && pushed && pushed->status == 200 && put && put->status == 200;
            return std::make_pair(stored ? session : std::string(), path);
        };
        const std::string wav = wavOf(tonePcm(26'214'400 - 44));
        const auto [session, path] = withAudio("unread@example.com", wav);
        QVERIFY(!session.empty());
        const std::string otherWav = wavOf(tonePcm(3 * 1024 * 1024));
        const auto [otherSession, otherPath] = withAudio("other@example.com", otherWav);
        QVERIFY(!otherSession.empty());
        const qint64 pid = server.process().processId();
        const long baseline = ProcessResources::statusKb(long(pid), "VmHWM:");

        std::vector<int> readers;
        const auto closeAll = qScopeGuard([&] {
            for (const int fd : readers) ::close(fd);
        });
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + session + "\r\n\r\n";
        for (int i = 0; i < 32; ++i) {
            const int fd = LoopbackSocket::connectSmall(server.port());
            QVERIFY(fd >= 0);
            readers.push_back(fd);
            QCOMPARE(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                     ssize_t(request.size()));
        }
        // Each answer has begun: the server opened the audio and sent what the sockets took.
        for (const int fd : readers) {
            char head[16] = {};
            QCOMPARE(::recv(fd, head, 12, MSG_WAITALL), ssize_t(12));
            QCOMPARE(std::string(head), std::string("HTTP/1.1 200"));
        }
        // Another account is answered meanwhile, with the whole file.
        const auto whole = client.Get(otherPath, bearer(otherSession));
        QVERIFY(whole);
        QCOMPARE(whole->status, 200);
        QVERIFY(whole->body == otherWav);
        const long peak = ProcessResources::statusKb(long(pid), "VmHWM:");
        qInfo("server high-water mark: %ld kB before the unread answers, %ld kB with them",
              baseline, peak);
        QVERIFY(baseline > 0 && peak > 0);
        // The old way held every answer whole: 32 × 25 MiB.
        QVERIFY2(peak - baseline < 160 * 1024, qPrintable(QString::number(peak - baseline)));
    }
};

QTEST_GUILESS_MAIN(TestSlowClients)
#include "TestSlowClients.moc"

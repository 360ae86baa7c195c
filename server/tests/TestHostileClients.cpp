// Clients that try to take the server down cheaply: refused uploads in the style of curl, slow
// connections by the thousand, huge bodies on paths without a route, deeply nested JSON, report
// floods, forged X-Forwarded-For, and a shutdown with all of them still attached. Most run
// against the real binary, whose memory and exit are what matter.

#include <fcntl.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "FakeUpstream.h"
#include "LoopbackSocket.h"
#include "ProcessResources.h"
#include "RawConnection.h"
#include "ServerProcess.h"
#include "TestRequests.h"

using namespace orvel::server;
using namespace orvel::server::test;

namespace {

nlohmann::json jsonOf(const std::string& body) {
    return nlohmann::json::parse(body, nullptr, false);
}

// Sends everything or fails; stops early once the peer closed.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// The request head of a speech upload with a body of `length` bytes.
std::string uploadHead(const std::string& authorization, std::size_t length, bool expect) {
    return "POST /api/stt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: curl/7.88.1\r\n" +
           (authorization.empty() ? std::string() : "Authorization: " + authorization + "\r\n") +
           "Content-Type: multipart/form-data; boundary=------------------------d74496d66958873e"
           "\r\nContent-Length: " +
           std::to_string(length) + "\r\n" + (expect ? "Expect: 100-continue\r\n" : "") + "\r\n";
}

}  // namespace

class TestHostileClients : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ProcessResources::raiseFileLimit(); }

    // A refused upload answers its own status whether the client waits for 100 Continue or
    // sends the body at once, and no byte of the body is ever taken for a request.
    void refusedUploadsAnswerTheirStatus_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<bool>("expect");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("status");
        for (const bool expect : {true, false}) {
            const QByteArray how = expect ? "expect 100-continue" : "body at once";
            QTest::newRow("no credential, " + how) << "" << expect << 2'000'000 << 401;
            QTest::newRow("wrong credential, " + how)
                << "Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" << expect << 2'000'000
                << 401;
            QTest::newRow("small body, " + how) << "" << expect << 20'000 << 401;
            QTest::newRow("over the bound, " + how)
                << "{credential}" << expect << 200'000'000 << 413;
            QTest::newRow("rate limited, " + how) << "{limited}" << expect << 2'000'000 << 429;
        }
    }

    void refusedUploadsAnswerTheirStatus() {
        QFETCH(QString, authorization);
        QFETCH(bool, expect);
        QFETCH(int, length);
        QFETCH(int, status);
        if (!process_) {
            auto env = cleanEnvironment();
            env.insert("ORVEL_HOSTED_RATE_PER_MINUTE", "1");
            process_ = std::make_unique<ServerProcess>();
            QVERIFY(
                process_->start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("a")}, env));
            httplib::Client client("127.0.0.1", process_->port());
            credential_ = registerInstall(client);
            limited_ = registerInstall(client);
            QVERIFY(!credential_.empty() && !limited_.empty());
            // Spends the limited install's one speech request.
            client.Post("/api/stt", {{"Authorization", "Bearer " + limited_}}, "x", "text/plain");
        }
        std::string value = authorization.toStdString();
        if (value == "{credential}") value = "Bearer " + credential_;
        if (value == "{limited}") value = "Bearer " + limited_;

        const int fd = LoopbackSocket::connectFrom("127.0.0.1", process_->port());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, uploadHead(value, std::size_t(length), expect).data(),
                        uploadHead(value, std::size_t(length), expect).size()));
        std::thread body;
        if (!expect) {
            // curl sends the body at once; a body of real multipart bytes, which must never be
            // read as requests of their own.
            body = std::thread([fd, length] {
                std::string chunk(64 * 1024, 'x');
                std::string part = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
                for (std::size_t i = 0; i + part.size() < chunk.size(); i += 4096) {
                    chunk.replace(i, part.size(), part);
                }
                std::size_t left = std::size_t(length);
                while (left > 0) {
                    const std::size_t n = std::min(left, chunk.size());
                    if (!sendAll(fd, chunk.data(), n)) return;
                    left -= n;
                }
            });
        }
        std::string received;
        char buffer[4096];
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            received.append(buffer, std::size_t(got));
        }
        ::shutdown(fd, SHUT_RDWR);
        if (body.joinable()) body.join();
        ::close(fd);

        QVERIFY2(received.starts_with("HTTP/1.1 " + std::to_string(status) + " "),
                 received.substr(0, 200).c_str());
        QVERIFY(received.find("100 Continue") == std::string::npos);
        QVERIFY(jsonOf(bodyOf(received))["error"].is_string());
        // Exactly one answer: nothing of the body was served as a request.
        QCOMPARE(received.find("HTTP/1.1", 1), std::string::npos);
        QTest::qWait(50);
        const QString log = process_->stderrText();
        QVERIFY2(!log.contains(QStringLiteral("- - 400")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("GET /healthz")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral(" 500 ")));
    }

    // The real curl, which sends Expect: 100-continue for a large form upload.
    void curlUploadWithoutCredentialIs401() {
        QVERIFY(process_);
        QFile wav(tmp_.filePath("speech.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(QByteArray::fromStdString(wavOf(tonePcm(3'000'000))));
        wav.close();
        for (const QString& auth : {QString(), QStringLiteral("Authorization: Bearer wrong")}) {
            const auto [out, trace] = curlUpload(auth);
            QVERIFY2(out.endsWith(QStringLiteral("\n401")), qPrintable(out + trace));
        }
        const QString log = process_->stderrText();
        QVERIFY2(!log.contains(QStringLiteral("- - 400")), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral(" 500 ")));
    }

    // An admitted upload that waits for 100 Continue gets it, sends its body and is answered by
    // its route (503 here: this server has no upstream key).
    void curlUploadWithCredentialIsReadAfter100Continue() {
        QVERIFY(process_);
        const auto [out, trace] =
            curlUpload(QString::fromStdString("Authorization: Bearer " + credential_));
        QVERIFY2(out.endsWith(QStringLiteral("\n503")), qPrintable(out));
        QVERIFY2(trace.contains(QStringLiteral("Expect: 100-continue")), qPrintable(trace));
        QVERIFY2(trace.contains(QStringLiteral("HTTP/1.1 100 Continue")), qPrintable(trace));
    }

    // A head larger than the bound is refused with 431, a body that trickles in with 408.
    void oversizedHeadsAndTricklingBodiesAreRefused() {
        ServerConfig config;
        config.clientIdleSeconds = 1;
        config.minBodyBytesPerSecond = 1000;
        InProcessServer server(config);
        {
            RawConnection connection(server.port());
            QVERIFY(connection.send("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                    std::string(20 * 1024, 'b') + "\r\n\r\n"));
            const std::string answer = connection.readResponse();
            QVERIFY2(answer.starts_with("HTTP/1.1 431 "), answer.substr(0, 100).c_str());
        }
        RawConnection connection(server.port());
        QVERIFY(
            connection.send("POST /api/install/register HTTP/1.1\r\nHost: x\r\n"
                            "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n"));
        QElapsedTimer timer;
        timer.start();
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            while (!done && timer.elapsed() < 8000) {
                connection.send("{");
                QThread::msleep(300);
            }
        });
        const std::string answer = connection.readResponse();
        done = true;
        trickle.join();
        QVERIFY2(answer.starts_with("HTTP/1.1 408 "), answer.substr(0, 100).c_str());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

        // A body that stops coming gets its 408 too, before the connection is closed.
        RawConnection silent(server.port());
        QVERIFY(
            silent.send("POST /api/install/register HTTP/1.1\r\nHost: x\r\n"
                        "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"in"));
        const std::string silentAnswer = silent.readResponse();
        QVERIFY2(silentAnswer.starts_with("HTTP/1.1 408 "), silentAnswer.substr(0, 100).c_str());
        QVERIFY(jsonOf(bodyOf(silentAnswer))["error"].is_string());
    }

    // SIGTERM during upstream calls: one that ends within the shutdown time is answered, one
    // that would outlast it is cut short, and the process ends soon after the shutdown time
    // either way (a short one here, so a loaded machine's slow exit has room).
    void shutdownEndsWithinItsDeadline_data() {
        QTest::addColumn<int>("upstreamDelayMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("call ends in time") << 1500 << true;
        QTest::newRow("call outlasts the deadline") << 60000 << false;
    }

    void shutdownEndsWithinItsDeadline() {
        QFETCH(int, upstreamDelayMs);
        QFETCH(bool, answered);
        FakeUpstream upstream;
        upstream.setDefault(
            "/v1/chat/completions",
            {200,
             FakeUpstream::chatAnswer(R"({"text":"hi","applied_aliases":[],"removed_fillers":0,)"
                                      R"("reordered":false,"answered":false})"),
             std::chrono::milliseconds(upstreamDelayMs)});
        auto env = cleanEnvironment();
        env.insert("XAI_API_KEY", "test-key");
        env.insert("ORVEL_UPSTREAM_URL", QString::fromStdString(upstream.url()));
        env.insert("ORVEL_UPSTREAM_TIMEOUT_MS", "120000");
        env.insert("ORVEL_SHUTDOWN_SECONDS", "4");
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("d")}, env));
        httplib::Client client("127.0.0.1", server.port());
        const std::string credential = registerInstall(client);
        QVERIFY(!credential.empty());

        int status = -1;
        std::thread call([&] {
            httplib::Client caller("127.0.0.1", server.port());
            caller.set_read_timeout(std::chrono::seconds(60));
            const auto res =
                caller.Post("/api/polish", {{"Authorization", "Bearer " + credential}},
                            R"({"text":"hi","original_text":"hi","candidates":[],"mode":"clean",)"
                            R"("contract_version":2})",
                            "application/json");
            status = res ? res->status : 0;
        });
        QElapsedTimer waited;
        waited.start();
        while (upstream.callCount() == 0 && waited.elapsed() < 10000) QThread::msleep(10);
        QCOMPARE(upstream.callCount(), std::size_t(1));

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(server.process().processId()), SIGTERM), 0);
        QVERIFY(server.process().waitForFinished(30000));
        const qint64 elapsed = timer.elapsed();
        call.join();
        QVERIFY2(elapsed < 12000, qPrintable(QString::number(elapsed)));
        QCOMPARE(server.process().exitCode(), 0);
        if (answered) {
            QCOMPARE(status, 200);
        } else {
            QVERIFY(status != 200);
        }
    }

    // 2,000 connections from one address that dribble their heads: the per-address cap turns
    // most away at once, the rest wait on timers, and other clients are answered promptly. Then
    // SIGTERM with the survivors attached ends the process within the shutdown deadline.
    void slowConnectionsDoNotStarveOthers() {
        process_.reset();
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("b")}));
        std::vector<int> slow;
        for (int i = 0; i < 2000; ++i) {
            const int fd = LoopbackSocket::connectFrom("127.0.0.2", server.port());
            if (fd < 0) continue;
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            ::send(fd, "GET /healthz HTTP/1.1\r\n", 23, MSG_NOSIGNAL);
            slow.push_back(fd);
        }
        QVERIFY2(slow.size() >= 1000, qPrintable(QString::number(slow.size())));

        std::vector<double> latencies;
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer timer;
            timer.start();
            httplib::Client client("127.0.0.1", server.port());
            const auto res = client.Get("/healthz");
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            QVERIFY(res);
            QCOMPARE(res->status, 200);
            for (const int fd : slow) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        }
        std::sort(latencies.begin(), latencies.end());
        qInfo("healthz beside 2000 slow connections: median %.1f ms, worst %.1f ms",
              latencies[latencies.size() / 2], latencies.back());
        QVERIFY2(latencies[latencies.size() / 2] < 100.0,
                 qPrintable(QString::number(latencies[latencies.size() / 2])));

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(server.process().processId()), SIGTERM), 0);
        QVERIFY(server.process().waitForFinished(15000));
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(server.process().exitCode(), 0);
        for (const int fd : slow) ::close(fd);
    }

    // 64 connections at once: huge bodies to paths without a route and deeply nested JSON to
    // every route that takes JSON. The server child runs with a small ASan quarantine (freed
    // blocks are otherwise kept resident for up to 256 MB to catch use after free), so that its
    // high-water mark shows what the server itself holds.
    void memoryStaysBoundedUnderHugeAndNestedBodies() {
        auto env = cleanEnvironment();
        env.insert("ASAN_OPTIONS",
                   "detect_leaks=0:abort_on_error=1:quarantine_size_mb=16:"
                   "thread_local_quarantine_size_kb=256");
        env.insert("ORVEL_HOSTED_RATE_PER_MINUTE", "1000000");
        env.insert("ORVEL_RESULT_RATE_PER_MINUTE", "1000000");
        env.insert("ORVEL_REPORT_RATE_PER_HOUR", "1000000");
        env.insert("ORVEL_REGISTER_RATE_PER_HOUR", "1000000");
        env.insert("ORVEL_MAX_CONNECTIONS_PER_ADDRESS", "256");
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("c")}, env));
        httplib::Client client("127.0.0.1", server.port());
        const std::string credential = registerInstall(client);
        QVERIFY(!credential.empty());
        const long baseline =
            ProcessResources::statusKb(long(server.process().processId()), "VmRSS:");

        const std::string nested = std::string(1024 * 1024 - 2, '[') + "]]";
        const char* jsonRoutes[] = {"/api/polish", "/api/verify-correction", "/api/result",
                                    "/api/reports", "/api/install/register"};
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 64; ++i) {
            clients.emplace_back([&, i] {
                const int fd = LoopbackSocket::connectFrom("127.0.0.1", server.port());
                if (fd < 0) return;
                timeval timeout{20, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                if (i % 2 == 0) {
                    const std::size_t length = std::size_t(127) * 1024 * 1024;
                    const std::string head =
                        "POST /upload/" + std::to_string(i) +
                        " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
                        "\r\n\r\n";
                    sendAll(fd, head.data(), head.size());
                    const std::string chunk(1024 * 1024, 'z');
                    for (std::size_t sent = 0; sent < length; sent += chunk.size()) {
                        if (!sendAll(fd, chunk.data(), chunk.size())) break;
                    }
                } else {
                    const std::string path = jsonRoutes[(i / 2) % std::size(jsonRoutes)];
                    const std::string auth = path == "/api/reports"
                                                 ? "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN
                                                 : "Bearer " + credential;
                    const std::string head = "POST " + path +
                                             " HTTP/1.1\r\nHost: x\r\nAuthorization: " + auth +
                                             "\r\nContent-Type: application/json\r\n"
                                             "Content-Length: " +
                                             std::to_string(nested.size()) + "\r\n\r\n";
                    sendAll(fd, head.data(), head.size());
                    sendAll(fd, nested.data(), nested.size());
                }
                char buffer[512];
                if (::recv(fd, buffer, sizeof buffer, 0) > 0 &&
                    std::string_view(buffer, 9) == "HTTP/1.1 ") {
                    ++answered;
                }
                ::close(fd);
            });
        }
        for (auto& thread : clients) thread.join();
        const long peak = ProcessResources::statusKb(long(server.process().processId()), "VmHWM:");
        qInfo("server memory: %ld kB resident before, high-water mark %ld kB; %d of 64 answered",
              baseline, peak, answered.load());
        QVERIFY(peak > 0);
        QVERIFY2(peak < 300 * 1024, qPrintable(QString::number(peak)));
        QCOMPARE(answered.load(), 64);
        QCOMPARE(client.Get("/healthz")->status, 200);
    }

    // Reports past the quota are refused with a message the application shows, and every
    // report accepted before stays stored and can be sent again.
    void reportQuotaRefusesClearlyAndKeepsAcceptedReports() {
        ServerConfig config;
        config.reportQuotaMb = 1;
        config.reportsPerHour = 1000;
        InProcessServer server(config);
        auto client = server.client();
        std::vector<std::pair<nlohmann::json, std::string>> accepted;
        nlohmann::json refused;
        for (int i = 0; i < 40 && refused.is_null(); ++i) {
            nlohmann::json report = {{"app", "Orvel"},
                                     {"version", "0.1.0"},
                                     {"engine", "grok"},
                                     {"text", std::string(60 * 1024, char('a' + i % 26))},
                                     {"note", "note"},
                                     {"kind", "recognition"},
                                     {"created_at", "2026-03-01T08:15:00Z"},
                                     {"local_id", i}};
            const auto res = client.Post(
                "/api/reports", {{"Authorization", "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN}},
                report.dump(), "application/json");
            QVERIFY(res);
            if (res->status == 200) {
                accepted.emplace_back(report, jsonOf(res->body)["id"].get<std::string>());
            } else {
                QCOMPARE(res->status, 507);
                refused = jsonOf(res->body);
            }
        }
        QVERIFY(accepted.size() >= 10);
        QCOMPARE(refused["ok"], nlohmann::json(false));
        QVERIFY(refused["error"].get<std::string>().find("full") != std::string::npos);

        // A text over 64 KiB is refused outright.
        auto big = accepted.front().first;
        big["text"] = std::string(64 * 1024 + 1, 'x');
        const auto tooBig = client.Post(
            "/api/reports", {{"Authorization", "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN}},
            big.dump(), "application/json");
        QCOMPARE(tooBig->status, 413);

        // Sent again, an accepted report keeps its id: it is stored, and its update fits.
        const auto again = client.Post(
            "/api/reports", {{"Authorization", "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN}},
            accepted.back().first.dump(), "application/json");
        QCOMPARE(again->status, 200);
        QCOMPARE(jsonOf(again->body)["id"].get<std::string>(), accepted.back().second);

        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open((server.dataDir() / "orvel.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM reports", -1, &count, nullptr);
        QCOMPARE(sqlite3_step(count), SQLITE_ROW);
        QCOMPARE(std::size_t(sqlite3_column_int(count, 0)), accepted.size());
        sqlite3_finalize(count);
        sqlite3_close(db);
    }

    // Every route that writes or calls upstream has a limit.
    void writingRoutesAreRateLimited_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("verify-correction") << "/api/verify-correction";
        QTest::newRow("result") << "/api/result";
        QTest::newRow("reports") << "/api/reports";
    }

    void writingRoutesAreRateLimited() {
        QFETCH(QString, path);
        ServerConfig config;
        config.hostedRequestsPerMinute = 2;
        config.resultsPerMinute = 2;
        config.reportsPerHour = 2;
        InProcessServer server(config);
        auto client = server.client();
        const std::string credential = registerInstall(client);
        const std::string auth = path == "/api/reports"
                                     ? "Bearer " ORVEL_DEFAULT_REPORT_INGEST_TOKEN
                                     : "Bearer " + credential;
        for (int i = 0; i < 2; ++i) {
            const auto res = client.Post(path.toStdString(), {{"Authorization", auth}}, "{}",
                                         "application/json");
            QVERIFY(res);
            QVERIFY2(res->status == 400 || res->status == 503,
                     qPrintable(QString::number(res->status)));
        }
        const auto limited =
            client.Post(path.toStdString(), {{"Authorization", auth}}, "{}", "application/json");
        QVERIFY(limited);
        QCOMPARE(limited->status, 429);
        QVERIFY(!limited->get_header_value("Retry-After").empty());
    }

    // Uploads that hold the body budget: slow ones that declare large bodies (each admitted one
    // holds its whole length from its head, the rest are refused), or quick ones whose answers a
    // slow upstream holds up. Every other client's small requests are still served, and so are
    // its speech uploads while the holders keep to their shares.
    void heldUploadsDoNotTurnOthersAway_data() {
        QTest::addColumn<bool>("slow");
        QTest::addColumn<int>("holders");  // credentials, each from an address of its own
        QTest::addColumn<bool>("speechServed");
        QTest::newRow("slow uploads declaring large bodies") << true << 4 << true;
        QTest::newRow("quick uploads of one credential held upstream") << false << 1 << true;
        // Together they could fill the budget but for what is kept for small bodies.
        QTest::newRow("quick uploads of five credentials held upstream") << false << 5 << false;
    }

    void heldUploadsDoNotTurnOthersAway() {
        QFETCH(bool, slow);
        QFETCH(int, holders);
        QFETCH(bool, speechServed);
        FakeUpstream upstream;
        upstream.recordBodies(false);
        upstream.setDefault("/v1/stt",
                            {200, R"({"text":"ok"})", std::chrono::milliseconds(slow ? 0 : 6000)});
        auto env = cleanEnvironment();
        env.insert("XAI_API_KEY", "test-key");
        env.insert("ORVEL_UPSTREAM_URL", QString::fromStdString(upstream.url()));
        env.insert("ORVEL_UPSTREAM_TIMEOUT_MS", "60000");
        env.insert("ORVEL_HOSTED_RATE_PER_MINUTE", "100000");
        env.insert("ORVEL_RESULT_RATE_PER_MINUTE", "100000");
        env.insert("ORVEL_REGISTER_RATE_PER_HOUR", "100000");
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data",
                              tmp_.filePath(QStringLiteral("budget%1%2").arg(slow).arg(holders))},
                             env));
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(std::chrono::seconds(30));
        std::vector<std::string> credentials;
        for (int i = 0; i < holders; ++i) credentials.push_back(registerInstall(client));
        QVERIFY(std::none_of(credentials.begin(), credentials.end(),
                             [](const auto& c) { return c.empty(); }));

        // Each exactly the speech route's bound, 8 MiB; twenty of them, the whole default budget.
        // The keyterm's length makes the samples whole.
        const std::size_t kBound = 8 * 1024 * 1024;
        const auto uploadOf = [](const std::string& term, const std::string& pcm) {
            Multipart upload;
            upload.boundary = "------------------------d74496d66958873e";
            upload.field("model", "grok-voice-transcribe-2.0").field("keyterm", term);
            return upload.file(wavOf(pcm)).close();
        };
        const std::string term = (kBound - uploadOf("a", "").body.size()) % 2 == 0 ? "a" : "ab";
        const Multipart large = uploadOf(term, tonePcm(kBound - uploadOf(term, "").body.size()));
        QCOMPARE(large.body.size(), kBound);
        const int attackers = slow ? 24 : 20;
        std::vector<int> fds;
        for (int i = 0; i < attackers; ++i) {
            const std::string source = "127.0.0." + std::to_string(2 + i % holders);
            fds.push_back(LoopbackSocket::connectFrom(source.c_str(), server.port()));
            QVERIFY(fds.back() >= 0);
        }
        std::atomic<bool> stop{false};
        std::atomic<int> settledUploads{0};
        std::vector<std::thread> threads;
        // Ends the uploads however the test ends.
        const auto ender = qScopeGuard([&] {
            stop = true;
            for (const int fd : fds) ::shutdown(fd, SHUT_RDWR);
            for (auto& thread : threads) thread.join();
            for (const int fd : fds) ::close(fd);
        });
        for (int i = 0; i < attackers; ++i) {
            threads.emplace_back([&, fd = fds[std::size_t(i)], i] {
                const std::string head = uploadHead(
                    "Bearer " + credentials[std::size_t(i % holders)], large.body.size(), false);
                if (!sendAll(fd, head.data(), head.size())) return;
                if (!slow) {
                    // Whole: then either refused or held by its call upstream.
                    sendAll(fd, large.body.data(), large.body.size());
                    char answer[16] = {};
                    if (::recv(fd, answer, sizeof answer - 1, 0) > 0 &&
                        std::string_view(answer).starts_with("HTTP/1.1 503")) {
                        ++settledUploads;
                    }
                    return;
                }
                // About 27 KiB/s, above the slowest rate the server accepts, unless the body
                // was refused from its head for want of room.
                std::size_t sent = 0;
                bool counted = false;
                while (!stop && sent + 4096 < large.body.size()) {
                    char answer[16] = {};
                    if (!counted && ::recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT) > 0) {
                        if (std::string_view(answer).starts_with("HTTP/1.1 503")) ++settledUploads;
                        break;
                    }
                    if (!sendAll(fd, large.body.data() + sent, 4096)) break;
                    sent += 4096;
                    if (!counted && sent >= 64 * 1024) {
                        counted = true;
                        ++settledUploads;
                    }
                    QThread::msleep(150);
                }
            });
        }
        // The server has had every head, and each quick body is refused or held upstream.
        QElapsedTimer waited;
        waited.start();
        const auto settled = [&] {
            return settledUploads + (slow ? 0 : int(upstream.callCount()));
        };
        while (settled() < attackers && waited.elapsed() < 30000) QThread::msleep(20);
        QCOMPARE(settled(), attackers);

        const std::string mine = registerInstall(client);
        QVERIFY2(!mine.empty(), "registration was turned away");
        const auto result = client.Post("/api/result", {{"Authorization", "Bearer " + mine}},
                                        R"({"result":"verified_success"})", "application/json");
        QVERIFY(result);
        QVERIFY2(result->status / 100 == 2, qPrintable(QString::number(result->status)));
        if (!speechServed) return;
        const Multipart speech = speechUpload(wavOf(tonePcm(1'760'000)));
        const auto spoken = client.Post("/api/stt", {{"Authorization", "Bearer " + mine}},
                                        speech.body, speech.contentType());
        QVERIFY(spoken);
        QVERIFY2(spoken->status == 200, spoken->body.c_str());
        QCOMPARE(jsonOf(spoken->body)["text"], nlohmann::json("ok"));
    }

    // With the connection table full, a new client is let in by closing the connection that has
    // waited longest after its answer; the other kept connections stay usable.
    void fullTableClosesTheLongestIdleConnection() {
        auto env = cleanEnvironment();
        env.insert("ORVEL_MAX_CONNECTIONS", "3");
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("table")}, env));
        const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<std::unique_ptr<RawConnection>> kept;
        for (int i = 0; i < 3; ++i) {
            kept.push_back(std::make_unique<RawConnection>(server.port()));
            QVERIFY(kept.back()->send(request));
            QVERIFY(kept.back()->readResponse().starts_with("HTTP/1.1 200 "));
        }
        httplib::Client client("127.0.0.1", server.port());
        const auto res = client.Get("/healthz");
        QVERIFY2(res, "the new client was refused");
        QCOMPARE(res->status, 200);
        // The first kept connection was closed; the later ones still answer.
        kept[0]->send(request);
        QCOMPARE(kept[0]->readResponse(), std::string());
        kept.erase(kept.begin());
        for (auto& connection : kept) {
            QVERIFY(connection->send(request));
            QVERIFY(connection->readResponse().starts_with("HTTP/1.1 200 "));
        }
    }

    // Limits per address count an IPv6 client by its /64, which one subscriber holds whole; an
    // IPv4-mapped address is the IPv4 address it maps.
    void ipv6ClientsAreLimitedByTheirNetwork_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("shared");
        QTest::newRow("same /64") << "2001:db8:1:2::5"
                                  << "2001:db8:1:2:ffff:1:2:3" << true;
        QTest::newRow("next /64") << "2001:db8:1:2::5"
                                  << "2001:db8:1:3::5" << false;
        QTest::newRow("IPv4-mapped") << "::ffff:198.51.100.7"
                                     << "198.51.100.7" << true;
        QTest::newRow("IPv4 neighbours") << "198.51.100.7"
                                         << "198.51.100.8" << false;
    }

    void ipv6ClientsAreLimitedByTheirNetwork() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, shared);
        ServerConfig config;
        config.registrationsPerHour = 1;
        config.trustedProxies = "127.0.0.1";
        InProcessServer server(config);
        auto client = server.client();
        const auto registerAs = [&](const QString& forwarded) {
            return client
                .Post("/api/install/register", {{"X-Forwarded-For", forwarded.toStdString()}},
                      nlohmann::json{{"install_id", randomInstallId()}}.dump(), "application/json")
                ->status;
        };
        QCOMPARE(registerAs(first), 200);
        QCOMPARE(registerAs(second), shared ? 429 : 200);
    }

    // Behind a trusted proxy, the registration limit keys on the address the proxy names; from
    // anyone else, the header is ignored.
    void forwardedForIsBelievedOnlyFromTrustedProxies() {
        for (const bool trusted : {true, false}) {
            ServerConfig config;
            config.registrationsPerHour = 1;
            if (trusted) config.trustedProxies = "10.0.0.0/8, 127.0.0.1";
            InProcessServer server(config);
            auto client = server.client();
            const auto registerAs = [&](const std::string& forwarded) {
                return client
                    .Post("/api/install/register", {{"X-Forwarded-For", forwarded}},
                          nlohmann::json{{"install_id", randomInstallId()}}.dump(),
                          "application/json")
                    ->status;
            };
            QCOMPARE(registerAs("203.0.113.5"), 200);
            QCOMPARE(registerAs("198.51.100.1, 203.0.113.5"), 429);
            QCOMPARE(registerAs("203.0.113.6"), trusted ? 200 : 429);
            QCOMPARE(registerAs("203.0.113.7, 10.1.2.3"), trusted ? 200 : 429);
        }
    }

    void cleanupTestCase() { process_.reset(); }

  private:
    // Uploads speech.wav from the test folder to the shared server with curl, as a form the way
    // curl builds it; the body and status, and curl's trace of the exchange.
    std::pair<QString, QString> curlUpload(const QString& header) {
        const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
        if (curl.isEmpty()) return {QStringLiteral("curl is not installed"), {}};
        QStringList args{"-s",
                         "-v",
                         "-o",
                         "-",
                         "-w",
                         "\n%{http_code}",
                         "-F",
                         "model=grok-voice-transcribe-2.0",
                         "-F",
                         "file=@" + tmp_.filePath("speech.wav") + ";type=audio/wav",
                         QStringLiteral("http://127.0.0.1:%1/api/stt").arg(process_->port())};
        if (!header.isEmpty()) args << "-H" << header;
        QProcess process;
        process.start(curl, args);
        if (!process.waitForFinished(30000)) return {QStringLiteral("curl did not finish"), {}};
        return {QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir tmp_;
    std::unique_ptr<ServerProcess> process_;
    std::string credential_;
    std::string limited_;
};

QTEST_GUILESS_MAIN(TestHostileClients)
#include "TestHostileClients.moc"

// Drives the real orvel-server binary (start line, health and error answers, access log, the
// payload bound, argument errors, shutdown by signal) and the Server class in process where an
// order of events cannot be forced from outside.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "DataDirectory.h"
#include "RawConnection.h"
#include "Server.h"
#include "ServerConfig.h"
#include "ServerProcess.h"
#include "TestRequests.h"
#include "TestStore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace orvel::server::test;

namespace {

// A plain TCP connection to the server, for requests an HTTP client would not send: a body
// announced but held back, or a request split across a signal.

QJsonObject jsonObject(const std::string& body) {
    // A body that does not parse and one that holds an array both come back as {}. Callers compare
    // the result with a filled object, so either case fails their comparison without a check of
    // its own.
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    return document.object();
}

// Passes connections from a Unix socket of its own on to another, until cut(): then every
// connection through it ends and new ones are refused, as when the database host goes away.
class SocketRelay {
  public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns. If either call fails, the listener is closed, listener_ becomes -1 and
    // no thread runs, which callers learn from listening(). The path must not exist yet, because
    // bind() creates the socket file itself.
    SocketRelay(const std::string& listenPath, std::string targetPath)
        : target_(std::move(targetPath)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(listenPath);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            ::close(listener_);
            listener_ = -1;
            return;
        }
        // Started last: by now the listener is set, and the members declared after acceptor_,
        // which the loop uses, have been constructed too.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters. cut() wakes the acceptor and the pumps; joining the acceptor first means
    // pipes_ and open_ can no longer grow, so they are walked here without the lock; descriptors
    // are closed last, when no thread can still be using their numbers.
    ~SocketRelay() {
        cut();
        // Not joinable when the constructor failed to bind or listen, since the thread was then
        // never started.
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& pipe : pipes_) pipe.join();
        for (const int fd : open_) ::close(fd);
    }
    // Takes the lock because the acceptor sets listener_ to -1 when it ends. After cut() the
    // answer turns false once the acceptor has woken and closed the listener, not at the moment of
    // the call.
    bool listening() {
        const std::lock_guard lock(mutex_);
        return listener_ >= 0;
    }

    // Uses shutdown() and not close(): that wakes threads blocked in accept() or poll() while the
    // descriptor numbers stay taken, so none can be reused under a running thread. A second call,
    // as the destructor makes after a test's own, changes nothing more.
    void cut() {
        const std::lock_guard lock(mutex_);
        // Set under the lock that acceptLoop() takes after accept(). A connection accepted just
        // before the cut is therefore either in open_ already and shut down below, or sees the
        // flag and is closed by the loop.
        cut_ = true;
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }

  private:
    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and one byte is held back, so the path stays
        // zero-terminated. It has to fit in sun_path with that zero; a folder with a long name
        // uses up the room quickly.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return address;
    }

    void acceptLoop() {
        for (;;) {
            // Blocks without the lock, otherwise cut() could never get in to end the wait. Reading
            // listener_ here needs no lock, as this thread is the one that changes it once the
            // loop runs.
            const int client = ::accept(listener_, nullptr, nullptr);
            const std::lock_guard lock(mutex_);
            // Reached when accept() fails, as after the shutdown in cut(), or when a connection
            // slipped in before it. The loop closes the listener itself, so nobody else closes it
            // during an accept().
            if (client < 0 || cut_) {
                if (client >= 0) ::close(client);
                ::close(listener_);
                listener_ = -1;
                return;
            }
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = addressOf(target_);
            // A nonzero result means the target refused. Both ends are closed, which the client
            // sees as a dropped connection, and the relay goes on accepting.
            if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
                ::close(server);
                ::close(client);
                continue;
            }
            // Recorded before the pump starts and under the same lock, so cut() reaches each pair
            // that has a pump. The descriptors stay listed after the pump ends, and the destructor
            // closes them.
            open_.insert(open_.end(), {client, server});
            pipes_.emplace_back([client, server] { pump(client, server); });
        }
    }

    // Copies both ways until either side ends.
    static void pump(int a, int b) {
        // One thread serves both directions of a pair: entry 0 is the client, entry 1 the target,
        // and what arrives on entry i is sent to entry 1 - i.
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buffer[16 * 1024];
        for (;;) {
            // Waits without a time limit. A shutdown from cut() or a hangup by either peer makes
            // poll() return, so the thread can be joined.
            if (::poll(fds, 2, -1) <= 0) break;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                // Tests for any event and not just POLLIN: a hangup or an error also goes on to
                // recv(), which then returns 0 or less and ends the pump.
                if (fds[i].revents == 0) continue;
                const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // Zero bytes is the peer's end of stream, and a send that takes less than was read
                // counts as an end too, so the stream is never continued with a gap. MSG_NOSIGNAL
                // keeps a vanished peer from killing the test process with SIGPIPE.
                ended = got <= 0 ||
                        ::send(fds[1 - i].fd, buffer, std::size_t(got), MSG_NOSIGNAL) != got;
            }
            // Leaving the loop shuts both sockets down, so the end of one side is passed on to the
            // other. They are not closed here, because their numbers are still in open_.
            if (ended) break;
        }
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
    }

    const std::string target_;
    int listener_ = -1;  // guarded by mutex_ once the acceptor runs
    std::thread acceptor_;
    std::mutex mutex_;
    bool cut_ = false;                // guarded by mutex_
    std::vector<int> open_;           // guarded by mutex_; closed by the destructor
    std::vector<std::thread> pipes_;  // guarded by mutex_
};

}  // namespace

// Cases run one after another on a single object and share tmp_, in which several of them use the
// same "data" folder. The server is driven in two ways: as a child process through ServerProcess,
// watched by its answers, stderr and exit code, and as a Server object from serverInProcess(),
// where the test itself decides when bind(), run() and stop() happen.
class TestHealth : public QObject {
    Q_OBJECT

  private slots:
    // QtTest calls this before each case and each data row, and a failure here keeps that case
    // from running without a folder.
    void init() { QVERIFY(tmp_.isValid()); }

    // Plants one marker in the query and one in the Authorization header, then checks that the
    // access log shows neither.
    void healthAnswersOkJsonAndLogsWithoutSecrets() {
        ServerProcess server;
        // Port 0 lets the system choose a free port, so runs side by side do not collide;
        // server.port() gives the number chosen.
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}));

        httplib::Client client("127.0.0.1", server.port());
        const auto res = client.Get("/healthz?session=QUERYSECRET123",
                                    {{"Authorization", "Bearer HEADERSECRET456"}});
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QCOMPARE(res->get_header_value("Content-Type"), std::string("application/json"));
        // get_header_value() returns one value even when the header was sent twice, so the count
        // is checked separately.
        QCOMPARE(res->get_header_value_count("Content-Type"), size_t(1));
        QCOMPARE(jsonObject(res->body), QJsonObject({{"ok", true}}));

        // HEAD answers the same headers without the body.
        const auto head = client.Head("/healthz");
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        QVERIFY(head->body.empty());

        // The pattern takes the whole line, from newline to newline: the status must follow the
        // bare path, so a logged query would not match. Waiting for the line first also gives the
        // two checks below something to search, since the log may trail the answer.
        const auto line = server.waitForStderr(
            QRegularExpression(QStringLiteral(R"(\nGET /healthz 200 \d+\.\dms\n)")), 5000);
        QVERIFY2(line.hasMatch(), qPrintable(server.stderrText()));
        QVERIFY(!server.stderrText().contains(QStringLiteral("QUERYSECRET123")));
        QVERIFY(!server.stderrText().contains(QStringLiteral("HEADERSECRET456")));
    }

    void unknownRoutesAnswer404Json() {
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}));
        httplib::Client client("127.0.0.1", server.port());

        // No credential is sent here or with the POST below, so an unknown path is answered 404
        // without asking for one.
        const auto get = client.Get("/nope");
        QVERIFY(get);
        QCOMPARE(get->status, 404);
        QCOMPARE(get->get_header_value("Content-Type"), std::string("application/json"));
        QCOMPARE(jsonObject(get->body), QJsonObject({{"error", "not found"}}));

        // A body on an unknown route is read within the bound and still answered as JSON.
        const auto post = client.Post("/api/nope", R"({"x":1})", "application/json");
        QVERIFY(post);
        QCOMPARE(post->status, 404);
        QCOMPARE(jsonObject(post->body), QJsonObject({{"error", "not found"}}));

        const auto line = server.waitForStderr(
            QRegularExpression(QStringLiteral(R"(\nPOST /api/nope 404 \d+\.\dms\n)")), 5000);
        QVERIFY2(line.hasMatch(), qPrintable(server.stderrText()));
    }

    // A process whose PostgreSQL store cannot be reached answers the health check with 503, so
    // that a load balancer takes it out.
    void healthReportsAnUnreachableStore() {
        ORVEL_REQUIRE_STORE(StoreKind::Postgres);
        TestStore store(StoreKind::Postgres);
        QVERIFY(QDir().mkpath(tmp_.filePath("relay")));
        const std::string relayDir = tmp_.filePath("relay").toStdString();
        // libpq reads a host that is a folder as the place of a Unix socket named .s.PGSQL. plus
        // the port. The relay listens under that name in its own folder and passes connections on
        // to the real socket.
        auto relay = std::make_unique<SocketRelay>(relayDir + "/.s.PGSQL.5432",
                                                   postgresTestHost() + "/.s.PGSQL.5432");
        QVERIFY(relay->listening());
        std::string url = store.databaseUrl();
        const std::string host = "host=" + postgresTestHost();
        // Checked before the replacement, since replace() at npos would throw and not fail the
        // test with a message.
        QVERIFY(url.find(host) != std::string::npos);
        // Only the server's URL goes through the relay; the TestStore keeps its direct way to the
        // database, so the cut takes the database from the server alone.
        url.replace(url.find(host), host.size(), "host=" + relayDir);
        auto env = cleanEnvironment();
        env.insert("ORVEL_DATABASE_URL", QString::fromStdString(url));
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}, env));
        httplib::Client client("127.0.0.1", server.port());
        // The server may need a while to give up on its database before it answers, and the client
        // must not give up first.
        client.set_read_timeout(std::chrono::seconds(20));
        // Proves that the path through the relay works, so the 503 after the cut can be put down
        // to the cut.
        QCOMPARE(client.Get("/healthz")->status, 200);

        relay->cut();
        const auto down = client.Get("/healthz");
        QVERIFY(down);
        QCOMPARE(down->status, 503);
        // Compares the one key, leaving room for others in the answer. A body without "ok" fails
        // as well, because an absent value does not equal false.
        QCOMPARE(jsonObject(down->body)["ok"], QJsonValue(false));
        QCOMPARE(client.Head("/healthz")->status, 503);
    }

    // The bound is judged from the declared length: the answer comes before any of the body is
    // sent, and the connection is closed rather than read on.
    void bodyOverTheBoundIsRefused() {
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}));

        httplib::Client client("127.0.0.1", server.port());
        // The upload carries a real credential, so the refusal below is about its length and not
        // about who sends it.
        const std::string credential = orvel::server::test::registerInstall(client);
        QVERIFY(!credential.empty());

        // One byte over 8 MiB, the bound for a speech upload with its framing.
        const qsizetype length = qsizetype(8) * 1024 * 1024 + 1;
        // Announces 8388609 bytes (8 * 1024 * 1024 + 1) and sends none. A server that waited for
        // the body would have nothing to read, and readResponse() would get no 413.
        RawConnection connection(server.port());
        QVERIFY(
            connection.send("POST /api/stt HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n"
                            "Authorization: Bearer " +
                            credential +
                            "\r\n"
                            "Content-Type: application/octet-stream\r\n"
                            "Content-Length: " +
                            std::to_string(length) + "\r\n\r\n"));
        const QByteArray answer = QByteArray::fromStdString(connection.readResponse());
        QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(200).constData());
        QCOMPARE(jsonObject(bodyOf(answer.toStdString())),
                 QJsonObject({{"error", "payload too large"}}));
        QVERIFY(connection.readResponse().empty());  // closed by the server
    }

    // A chunked body would not be held to the bound, so it is refused from its header.
    void chunkedBodyIsRefused() {
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}));

        // The request holds one chunk of five bytes and no closing zero chunk, so its body never
        // ends. The path is unknown too: getting 411 and not 404 shows that the header is judged
        // before the route is answered.
        RawConnection connection(server.port());
        QVERIFY(
            connection.send("POST /api/nope HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n"
                            "5\r\nhello\r\n"));
        const QByteArray answer = QByteArray::fromStdString(connection.readResponse());
        QVERIFY2(answer.startsWith("HTTP/1.1 411 "), answer.constData());
        QCOMPARE(jsonObject(bodyOf(answer.toStdString())),
                 QJsonObject({{"error", "length required"}}));
    }

    void flagsWinOverEnvironmentAndDataFolderIsPrivate() {
        auto env = cleanEnvironment();
        // A value that cannot be an address. The start below succeeds only if the flag replaces it
        // before it is parsed.
        env.insert(QStringLiteral("ORVEL_LISTEN"), QStringLiteral("not-an-address"));
        // None of the three levels exists, so the server has to create the parents as well. No
        // --data flag is given, which leaves the variable to decide.
        const QString nested = tmp_.filePath("deeper/still/data");
        env.insert(QStringLiteral("ORVEL_DATA"), nested);

        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0"}, env));
        QCOMPARE(server.dataDir(), nested);

        struct stat info {};
        QCOMPARE(::stat(nested.toLocal8Bit().constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // st_mode also carries the file type, hence the mask. 0700 leaves group and others without
        // any access.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        httplib::Client client("127.0.0.1", server.port());
        const auto res = client.Get("/healthz");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
    }

    // An empty listenEnv leaves ORVEL_LISTEN unset; mentions is text the error must contain. 65536
    // is one past the highest port, and 80x would pass as 80 if parsing stopped at the first
    // character that is no digit.
    void badInputExitsWithUsageError_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("listenEnv");
        QTest::addColumn<QString>("mentions");

        QTest::newRow("unknown flag") << QStringList{"--bogus"} << QString() << "--bogus";
        QTest::newRow("port too large")
            << QStringList{"--listen", "127.0.0.1:65536"} << QString() << "65536";
        QTest::newRow("port not a number")
            << QStringList{"--listen=127.0.0.1:80x"} << QString() << "80x";
        QTest::newRow("no port") << QStringList{"--listen", "127.0.0.1"} << QString()
                                 << "host:port";
        QTest::newRow("missing value") << QStringList{"--data"} << QString() << "--data";
        QTest::newRow("stray argument") << QStringList{"serve"} << QString() << "serve";
        QTest::newRow("bad environment") << QStringList{} << "localhost:99999"
                                         << "ORVEL_LISTEN";
    }

    void badInputExitsWithUsageError() {
        QFETCH(QStringList, args);
        QFETCH(QString, listenEnv);
        QFETCH(QString, mentions);

        auto env = cleanEnvironment();
        if (!listenEnv.isEmpty()) env.insert(QStringLiteral("ORVEL_LISTEN"), listenEnv);
        // No other case uses this name, so finding the folder afterwards would mean that the
        // server created it before it had checked its input.
        const QString data = tmp_.filePath("never-created");
        env.insert(QStringLiteral("ORVEL_DATA"), data);

        const auto result = runToEnd(args, env);
        // 2 stands for wrong usage; failures met while starting with valid arguments exit with 1,
        // as unusableDataFolderOrPortFails() checks.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.stderrText.contains(mentions), qPrintable(result.stderrText));
        QVERIFY(!result.stderrText.contains(QStringLiteral("listening")));
        QVERIFY(!QFileInfo::exists(data));
    }

    void badSettingsExitWithUsageError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("engine") << "ORVEL_STT_ENGINE"
                                << "cloud";
        QTest::newRow("upstream scheme") << "ORVEL_UPSTREAM_URL"
                                         << "ftp://example.test";
        QTest::newRow("timeout not a number") << "ORVEL_UPSTREAM_TIMEOUT_MS"
                                              << "20s";
        QTest::newRow("timeout too small") << "ORVEL_UPSTREAM_TIMEOUT_MS"
                                           << "5";
        QTest::newRow("rate zero") << "ORVEL_HOSTED_RATE_PER_MINUTE"
                                   << "0";
        QTest::newRow("version with suffix") << "ORVEL_LATEST_VERSION"
                                             << "1.2.0-beta";
        // An IPv4 prefix has at most 32 bits, so /33 is the first length that is out of range.
        QTest::newRow("trusted proxy network") << "ORVEL_TRUSTED_PROXIES"
                                               << "10.0.0.0/33";
        QTest::newRow("trusted proxy name") << "ORVEL_TRUSTED_PROXIES"
                                            << "proxy.example";
        QTest::newRow("shutdown past 10 s") << "ORVEL_SHUTDOWN_SECONDS"
                                            << "10";
    }

    // The flags are valid and one variable is set per row, so the setting under test is the reason
    // for the exit. The message has to name that variable, which tells an operator what to
    // correct.
    void badSettingsExitWithUsageError() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        auto env = cleanEnvironment();
        env.insert(name, value);
        const auto result =
            runToEnd({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("d")}, env);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.stderrText.contains(name), qPrintable(result.stderrText));
    }

    // Whoever starts the server reads where speech and polish will go; the key never shows.
    void startLinesNameTheEngines_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("polish");
        QTest::newRow("no key") << QStringList{} << false
                                << "speech engine local (pocketsphinx, English only, because "
                                   "XAI_API_KEY is not set)"
                                << "polish and spell review answer 503 without XAI_API_KEY";
        QTest::newRow("key") << QStringList{} << true << "speech engine upstream http://127.0.0.1:9"
                             << "polish and spell review upstream http://127.0.0.1:9";
        QTest::newRow("key, local speech chosen")
            << QStringList{"--stt-engine", "local"} << true
            << "speech engine local (pocketsphinx, English only)"
            << "polish and spell review upstream http://127.0.0.1:9";
    }

    void startLinesNameTheEngines() {
        QFETCH(QStringList, args);
        QFETCH(bool, withKey);
        QFETCH(QString, speech);
        QFETCH(QString, polish);
        auto env = cleanEnvironment();
        // Removed so that the choice is left to the key: without one speech stays local, with one
        // it goes upstream, unless --stt-engine says otherwise as in the last row.
        env.remove(QStringLiteral("ORVEL_STT_ENGINE"));
        env.insert(QStringLiteral("ORVEL_UPSTREAM_URL"), QStringLiteral("http://127.0.0.1:9"));
        if (withKey) env.insert(QStringLiteral("XAI_API_KEY"), QStringLiteral("xai-SECRET-4711"));

        ServerProcess server;
        QVERIFY(server.start(
            QStringList{"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")} + args, env));
        // Read once and without waiting, so the checks rely on these lines having been printed by
        // the time start() returns.
        const QString text = server.stderrText();
        // The prefix and the newline pin the whole line. Without the newline, a text cut short
        // before its end would match as well.
        QVERIFY2(text.contains("orvel-server: " + speech + "\n"), qPrintable(text));
        QVERIFY2(text.contains("orvel-server: " + polish + "\n"), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("SECRET")));
    }

    void helpPrintsUsageAndExitsZero() {
        const auto result = runToEnd({"--help"});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.stdoutText.contains(QStringLiteral("--listen")));
        QVERIFY(result.stdoutText.contains(QStringLiteral("ORVEL_DATA")));
    }

    void unusableDataFolderOrPortFails() {
        // An empty file stands where the folder should be: the path exists, but cannot serve as a
        // data folder.
        QFile file(tmp_.filePath("a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto notAFolder = runToEnd({"--listen", "127.0.0.1:0", "--data", file.fileName()});
        QCOMPARE(notAFolder.exitCode, 1);
        QVERIFY2(notAFolder.stderrText.contains(QStringLiteral("not a folder")),
                 qPrintable(notAFolder.stderrText));

        ServerProcess first;
        QVERIFY(first.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}));
        // Asks for the port that the first server holds. The data folder is a different one, so
        // the port is the one thing the two servers compete for.
        const auto taken = runToEnd({"--listen", QStringLiteral("127.0.0.1:%1").arg(first.port()),
                                     "--data", tmp_.filePath("data2")});
        QCOMPARE(taken.exitCode, 1);
        QVERIFY2(taken.stderrText.contains(QStringLiteral("cannot listen")),
                 qPrintable(taken.stderrText));
    }

    void signalStopsPromptlyWithExitZero_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("immediately");
        QTest::newRow("SIGTERM after serving") << int(SIGTERM) << false;
        QTest::newRow("SIGINT after serving") << int(SIGINT) << false;
        // In this row the signal follows the start with no request in between, so the server must
        // stop without having served anything.
        QTest::newRow("SIGTERM while idle") << int(SIGTERM) << true;
    }

    void signalStopsPromptlyWithExitZero() {
        QFETCH(int, signal);
        QFETCH(bool, immediately);

        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}));
        if (!immediately) {
            httplib::Client client("127.0.0.1", server.port());
            const auto res = client.Get("/healthz");
            QVERIFY(res);
            QCOMPARE(res->status, 200);
        }

        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(server.process().processId()), signal), 0);
        // Waits far longer than the 3 s allowed below, so that a slow stop is reported with its
        // measured time and not merely as a timeout.
        QVERIFY(server.process().waitForFinished(10000));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        // A process killed by the signal itself would be reported as CrashExit, so this shows that
        // the server caught it and returned from main.
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
        QVERIFY2(server.stderrText().contains(QStringLiteral("orvel-server stopped")),
                 qPrintable(server.stderrText()));

        httplib::Client client("127.0.0.1", server.port());
        QVERIFY(!client.Get("/healthz"));
    }

    // A signal can arrive between bind() and the start of the accept loop, where httplib alone
    // would ignore the stop; in process the order can be forced.
    void stopBeforeRunIsNotLost() {
        const auto created = serverInProcess();
        QVERIFY(created);
        orvel::server::Server& server = *created;
        // From here the port is open but nothing accepts on it yet, which is the gap the signal
        // would have to hit.
        QVERIFY(server.bind() > 0);
        server.stop();
        // Runs in a thread of its own so that the wait can be bounded. The future refers to the
        // server and is declared after it, so it is destroyed first.
        auto run = std::async(std::launch::async, [&server] { return server.run(); });
        const bool returned = run.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // The future of std::async waits for its task when destroyed, so leaving while run() still
        // served would hang the test instead of failing it.
        if (!returned) {
            server.stop();  // the loop is running now, so this one takes; lets the test end
        }
        QVERIFY2(returned, "run() kept serving after stop()");
        QVERIFY(run.get());
    }

    void stopDuringRunReturnsCleanly() {
        const auto created = serverInProcess();
        QVERIFY(created);
        orvel::server::Server& server = *created;
        const int port = server.bind();
        QVERIFY(port > 0);
        auto run = std::async(std::launch::async, [&server] { return server.run(); });
        httplib::Client client("127.0.0.1", port);
        // The answer proves that the accept loop is running before stop() is called, the opposite
        // order to stopBeforeRunIsNotLost().
        const auto res = client.Get("/healthz");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        server.stop();
        QVERIFY(run.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
        QVERIFY(run.get());
    }

    void requestInProgressIsAnsweredBeforeExit() {
        // The client pauses mid-request while the server shuts down; on a slow machine that
        // can outlast the default five idle seconds, which would close it for another reason.
        QProcessEnvironment env = cleanEnvironment();
        env.insert("ORVEL_CLIENT_IDLE_SECONDS", "60");
        ServerProcess server;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", tmp_.filePath("data")}, env));

        // A first answer on a kept-alive connection proves a worker owns it; its log line is
        // written just before that worker waits for the next request.
        RawConnection connection(server.port());
        QVERIFY(connection.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        QVERIFY(connection.readResponse().starts_with("HTTP/1.1 200 "));
        QVERIFY(server.waitForStderr(QRegularExpression(QStringLiteral("GET /healthz 200")), 5000)
                    .hasMatch());

        // Half a request, then the signal; the rest of the body only once the listener is shut.
        QVERIFY(
            connection.send("POST /api/nope HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Connection: close\r\nContent-Length: 10\r\n\r\n12345"));
        // Five of the ten announced body bytes have arrived, so the worker is in the middle of
        // reading a request when the signal comes.
        QCOMPARE(::kill(pid_t(server.process().processId()), SIGTERM), 0);
        QDeadlineTimer deadline(5000);
        // Each round opens a new connection; once one is refused, the listener is closed. qWait()
        // also lets Qt handle the child's events, so the state checked below is current.
        while (RawConnection(server.port()).isConnected() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        QVERIFY2(!deadline.hasExpired(), "the listener stayed open after SIGTERM");
        // With the listener shut, the open request is what keeps the process alive.
        QCOMPARE(server.process().state(), QProcess::Running);

        // Completes the ten bytes. The 404 is the ordinary answer of an unknown route, so it shows
        // the request was handled to its end and not dropped.
        QVERIFY(connection.send("67890"));
        const QByteArray answer = QByteArray::fromStdString(connection.readResponse());
        QVERIFY2(answer.startsWith("HTTP/1.1 404 "), answer.constData());
        QCOMPARE(jsonObject(bodyOf(answer.toStdString())), QJsonObject({{"error", "not found"}}));

        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

  private:
    // A Server on a free loopback port with its data in the test's folder; null when it cannot
    // be created.
    std::unique_ptr<orvel::server::Server> serverInProcess() {
        orvel::server::ServerConfig config;
        config.port = 0;
        config.dataDir = tmp_.filePath("data").toStdString();
        // prepare() returns something that tests true when it fails. It runs before create() so
        // that the server finds its folder in place.
        if (orvel::server::DataDirectory::prepare(config.dataDir)) return nullptr;
        auto created = orvel::server::Server::create(config);
        return created ? std::move(*created) : nullptr;
    }

    QTemporaryDir tmp_;
};

QTEST_GUILESS_MAIN(TestHealth)
#include "TestHealth.moc"

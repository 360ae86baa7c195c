// The listener's table of connections when it is full: connections that send no request make
// room, oldest first, and each network keeps at most its share. The table on its own with
// connections whose states the test sets, then the real binary beside crowds of silent
// connections from many addresses.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSocket.h"
#include "ServerProcess.h"
#include "http/ConnectionTable.h"
#include "http/HttpConnection.h"

using namespace orvel::server;
using namespace orvel::server::test;

namespace {

// How many of the sockets the server has not closed.
int stillOpen(const std::vector<int>& fds) {
    int open = 0;
    for (const int fd : fds) {
        pollfd state{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&state, 1, 0) == 0) ++open;
    }
    return open;
}

bool healthzAnswered(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(10));
    const auto res = client.Get("/healthz");
    return res && res->status == 200;
}

}  // namespace

class TestConnectionTable : public QObject {
    Q_OBJECT

    boost::asio::io_context io_;
    TrustedProxies proxies_;
    long tick_ = 0;
    std::vector<std::shared_ptr<HttpConnection>> open_;

    // A connection from `peer` as the listener accepts it, newer than every one before; null
    // when refused. One it evicted is closed at once, as a silent connection is.
    std::shared_ptr<HttpConnection> accept(ConnectionTable& table, const std::string& peer,
                                           std::shared_ptr<HttpConnection>* evicted = nullptr) {
        auto admission = table.admit(peer);
        if (evicted != nullptr) *evicted = admission.evicted;
        if (!admission.admitted) return nullptr;
        if (admission.evicted) {
            table.remove(admission.evicted.get());
            std::erase(open_, admission.evicted);
        }
        auto connection = std::make_shared<HttpConnection>(boost::asio::ip::tcp::socket(io_), peer,
                                                           std::size_t(1024));
        connection->idleSince = ++tick_;
        table.add(connection);
        open_.push_back(connection);
        return connection;
    }

  private slots:
    void init() { open_.clear(); }

    // Neither a connection kept after its answer nor one that never sent a head holds a place
    // a new client needs; the one that waited longest goes. One being served stays.
    void silentConnectionsMakeRoomOldestFirst() {
        ConnectionTable table(4, 64, proxies_);
        std::vector<std::shared_ptr<HttpConnection>> first;
        for (const char* peer : {"198.51.100.1", "198.51.100.2", "198.51.100.3", "198.51.100.4"}) {
            first.push_back(accept(table, peer));
            QVERIFY(first.back());
        }
        table.setBusy(first[0].get());
        first[2]->keptAlive = true;  // answered once, waiting for its next request
        table.setWaiting(first[2].get(), HttpConnection::State::AwaitingHead, first[2]->idleSince);

        std::shared_ptr<HttpConnection> evicted;
        QVERIFY(accept(table, "203.0.113.1", &evicted));
        QCOMPARE(evicted, first[1]);
        QVERIFY(accept(table, "203.0.113.2", &evicted));
        QCOMPARE(evicted, first[2]);
        QVERIFY(accept(table, "203.0.113.3", &evicted));
        QCOMPARE(evicted, first[3]);
        // Every one left is being served: a newcomer is turned away.
        for (auto& connection : open_) table.setBusy(connection.get());
        QVERIFY(!accept(table, "203.0.113.4", &evicted));
        QVERIFY(!evicted);
    }

    // One network fills the table; a second takes places from it only while the first holds
    // more, then replaces its own; a third takes its place from those holding more than it.
    void eachNetworkKeepsItsShareOfAFullTable() {
        ConnectionTable table(8, 64, proxies_);
        for (int i = 0; i < 8; ++i) QVERIFY(accept(table, "198.51.100.1"));
        for (int i = 0; i < 8; ++i) QVERIFY(accept(table, "203.0.113.9"));
        QCOMPARE(table.heldBy("198.51.100.1"), std::size_t(4));
        QCOMPARE(table.heldBy("203.0.113.9"), std::size_t(4));

        std::shared_ptr<HttpConnection> evicted;
        QVERIFY(accept(table, "192.0.2.7", &evicted));
        QVERIFY(evicted);
        QCOMPARE(evicted->peer, std::string("198.51.100.1"));  // its connections are the oldest
        QCOMPARE(table.heldBy("198.51.100.1"), std::size_t(3));
        QCOMPARE(table.heldBy("192.0.2.7"), std::size_t(1));
    }

    // The cap per network holds with room in the table; a trusted proxy, whose clients share its
    // address, is exempt.
    void aNetworkIsCappedUnlessItIsATrustedProxy() {
        const auto proxies = TrustedProxies::parse("10.0.0.1");
        QVERIFY(proxies);
        ConnectionTable table(16, 2, *proxies);
        QVERIFY(accept(table, "2001:db8:1:2::1"));
        QVERIFY(accept(table, "2001:db8:1:2::2"));
        QVERIFY(!accept(table, "2001:db8:1:2:ffff::3"));  // the same /64
        for (int i = 0; i < 5; ++i) QVERIFY(accept(table, "10.0.0.1"));
    }

    // The real binary with a table of 32: twelve addresses open eight connections each and send
    // nothing. A new client is still answered; then one more address opening 32 connections
    // keeps only about its share of the table, and the new client is answered again.
    void freshClientIsServedBesideSilentCrowds() {
        auto env = cleanEnvironment();
        env.insert("ORVEL_MAX_CONNECTIONS", "32");
        env.insert("ORVEL_CLIENT_IDLE_SECONDS", "120");  // silent connections stay put
        ServerProcess server;
        QTemporaryDir data;
        QVERIFY(server.start({"--listen", "127.0.0.1:0", "--data", data.filePath("d")}, env));
        const std::filesystem::path fds =
            "/proc/" + std::to_string(server.process().processId()) + "/fd";
        // Sockets only: files the server opens on its own schedule (its database's journal, a
        // log) would make the count move under a loaded machine.
        const auto openFiles = [&] {
            long sockets = 0;
            for (const auto& entry : std::filesystem::directory_iterator(fds)) {
                std::error_code error;
                const auto target = std::filesystem::read_symlink(entry.path(), error);
                if (!error && target.string().rfind("socket:", 0) == 0) ++sockets;
            }
            return sockets;
        };
        const auto baseline = openFiles();
        std::vector<int> crowd;
        const auto closeAll = qScopeGuard([&] {
            for (const int fd : crowd) ::close(fd);
        });
        for (int address = 2; address < 14; ++address) {
            for (int i = 0; i < 8; ++i) {
                const int fd = LoopbackSocket::connectFrom("127.0.0." + std::to_string(address),
                                                           server.port());
                QVERIFY(fd >= 0);
                crowd.push_back(fd);
            }
        }
        // Every connection evicted is closed: once the server has taken the whole crowd from its
        // backlog, 32 are left, on both ends.
        QTRY_COMPARE_WITH_TIMEOUT(stillOpen(crowd), 32, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(openFiles(), baseline + 32, 20000);
        for (int i = 0; i < 5; ++i) QVERIFY(healthzAnswered(server.port()));

        std::vector<int> greedy;
        for (int i = 0; i < 32; ++i) {
            const int fd = LoopbackSocket::connectFrom("127.0.0.50", server.port());
            QVERIFY(fd >= 0);
            greedy.push_back(fd);
            crowd.push_back(fd);
        }
        // Thirteen networks share 32 places: the newcomer is held to about three of them.
        QTRY_VERIFY_WITH_TIMEOUT(stillOpen(greedy) <= 4, 20000);
        QVERIFY(stillOpen(greedy) >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(stillOpen(crowd), 32, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(openFiles(), baseline + 32, 20000);
        QVERIFY(healthzAnswered(server.port()));
    }

    // A fresh client waits in the listen queue behind every accept before it, and under a flood
    // of reconnecting clients each of those meets a full table: a full table must let a
    // newcomer in, closing a waiting connection, about as fast as an empty one lets it in.
    // Acceptors on several threads admit at once, each adding its connection a moment after
    // its admission: the caps in all and per network still hold exactly. Every connection is
    // being served, so none makes room and the table must turn the rest away.
    void concurrentAcceptorsKeepTheCaps() {
        constexpr int kThreads = 4;
        constexpr int kTries = 400;
        constexpr std::size_t kMax = 64;
        constexpr std::size_t kPerNetwork = 12;
        ConnectionTable table(kMax, kPerNetwork, proxies_);
        std::mutex heldMutex;
        std::vector<std::shared_ptr<HttpConnection>> held;
        std::atomic<int> ready{0};
        std::vector<std::thread> acceptors;
        for (int t = 0; t < kThreads; ++t) {
            acceptors.emplace_back([&, t] {
                ++ready;
                while (ready < kThreads) std::this_thread::yield();
                for (int i = 0; i < kTries; ++i) {
                    const std::string peer = "198.51.100." + std::to_string((t + i) % 8 + 1);
                    if (!table.admit(peer).admitted) continue;
                    auto connection = std::make_shared<HttpConnection>(
                        boost::asio::ip::tcp::socket(io_), peer, std::size_t(1024));
                    connection->state = HttpConnection::State::Busy;
                    std::this_thread::yield();  // what an acceptor does between the two
                    table.add(connection);
                    const std::lock_guard lock(heldMutex);
                    held.push_back(std::move(connection));
                }
            });
        }
        for (auto& thread : acceptors) thread.join();
        QCOMPARE(held.size(), kMax);
        std::size_t counted = 0;
        for (int n = 1; n <= 8; ++n) {
            const std::size_t network = table.heldBy("198.51.100." + std::to_string(n));
            QVERIFY(network <= kPerNetwork);
            counted += network;
        }
        QCOMPARE(counted, kMax);
        QVERIFY(!table.admit("203.0.113.1").admitted);
    }

    // 32,768 waiting connections from 512 networks, then 8,192 newcomers from those networks,
    // against as many into an empty table. Going through the table for each would take
    // thousands of times longer.
    void aFullTableAdmitsAsFastAsAnEmptyOne() {
        constexpr int kNetworks = 512;
        constexpr int kPerNetwork = 64;
        constexpr int kNewcomers = 8192;
        std::unordered_map<HttpConnection*, std::shared_ptr<HttpConnection>> held;
        const auto peerOf = [](int n) {
            const int network = n % kNetworks;
            return "10.1." + std::to_string(network / 256) + "." + std::to_string(network % 256);
        };
        const auto admit = [&](ConnectionTable& table, const std::string& peer) {
            auto admission = table.admit(peer);
            if (!admission.admitted) return false;
            if (admission.evicted) {
                table.remove(admission.evicted.get());
                held.erase(admission.evicted.get());
            }
            auto connection = std::make_shared<HttpConnection>(boost::asio::ip::tcp::socket(io_),
                                                               peer, std::size_t(1024));
            connection->idleSince = ++tick_;
            table.add(connection);
            held.emplace(connection.get(), std::move(connection));
            return true;
        };
        // The time the newcomers take; -1 when one is refused, 0 once they take longer than
        // `limit` (so that a slow table fails here rather than at the test's timeout).
        const auto timeNewcomers = [&](ConnectionTable& table, qint64 limit) -> qint64 {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kNewcomers; ++i) {
                if (!admit(table, peerOf(i))) return -1;
                if (timer.nsecsElapsed() > limit) return 0;
            }
            return timer.nsecsElapsed();
        };

        ConnectionTable empty(std::size_t(kNetworks) * kPerNetwork * 4, 1'000'000, proxies_);
        const qint64 intoEmpty = timeNewcomers(empty, std::numeric_limits<qint64>::max());
        QVERIFY(intoEmpty > 0);
        held.clear();
        ConnectionTable full(std::size_t(kNetworks) * kPerNetwork, 1'000'000, proxies_);
        for (int i = 0; i < kNetworks * kPerNetwork; ++i) QVERIFY(admit(full, peerOf(i)));
        const qint64 limit = 10 * intoEmpty + 200'000'000;
        const qint64 intoFull = timeNewcomers(full, limit);
        qInfo("%d newcomers: %.1f ms into an empty table, %.1f ms into a full one", kNewcomers,
              double(intoEmpty) / 1e6, double(intoFull) / 1e6);
        QVERIFY2(intoFull > 0, "a full table let the newcomers in too slowly");
        QCOMPARE(full.heldBy(peerOf(0)), std::size_t(kPerNetwork));
        held.clear();
    }
};

QTEST_GUILESS_MAIN(TestConnectionTable)
#include "TestConnectionTable.moc"

// Clients that hold the server's resources cheaply, against the real orvel-server binary on
// 127.0.0.1 (SQLite); bounded in time, nothing leaves loopback.
//
//   slow senders  2 addresses x 2 credentials x 8 connections declaring uploads that together
//                 fill the body budget and sending 20 KiB/s, starting again whenever one is
//                 ended; the share of another client's speech uploads answered 200
//   unread audio  64 requests for one 25 MiB history audio that never read their answers; the
//                 server's resident memory at its peak minus before
//   flood         200 addresses x 64 silent connections, each opened again as soon as the
//                 server closes it, up to 15,000 connects a second from four threads; the
//                 median time of a fresh client's healthz

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "AccountRig.h"
#include "ConnectionFlood.h"
#include "FakeUpstream.h"
#include "ProcessResources.h"
#include "ServerChild.h"
#include "SlowSenders.h"
#include "TestRequests.h"

using namespace orvel::server::test;
using orvel::bench::ServerChild;
using Clock = std::chrono::steady_clock;

namespace {

void bench(const char* name, double value, const char* unit) {
    // The flush puts each figure out at once even when stdout is a pipe, so a later scenario that
    // dies does not take it along.
    std::printf("BENCH %s %.2f %s\n", name, value, unit);
    std::fflush(stdout);
}

// The binary with `settings`, its stderr in a file beside its data folder.
ServerChild startServer(const std::filesystem::path& dataDir,
                        const std::vector<std::string>& settings) {
    std::filesystem::create_directories(dataDir);
    return ServerChild(dataDir, dataDir.string() + ".log", settings);
}

double median(std::vector<double> values) {
    // With no sample the result is -1, a value no latency can have; flood() prints it when no
    // healthz was answered.
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: with 20 samples it is index
    // 10, the eleventh smallest.
    return values[values.size() / 2];
}

void slowSenders(const std::filesystem::path& root) {
    // Declared before the server so that it is destroyed after it: the upstream outlives the
    // process that forwards speech to it.
    FakeUpstream upstream;
    upstream.recordBodies(false);
    upstream.setDefault("/v1/stt", {200, R"({"text":"ok"})", std::chrono::milliseconds(0)});
    ServerChild server =
        startServer(root / "slow", {"XAI_API_KEY=bench", "ORVEL_UPSTREAM_URL=" + upstream.url(),
                                    "ORVEL_HOSTED_RATE_PER_MINUTE=1000000",
                                    "ORVEL_REGISTER_RATE_PER_HOUR=1000000"});
    const int port = server.waitForPort();
    // Port 0 means the server never came up: the scenario prints no BENCH line and main goes on to
    // the next one.
    if (port == 0) {
        std::printf("the server did not start\n");
        return;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    SlowSenders::Plan plan;
    plan.port = port;
    // Eighteen of them fill the default budget above its floor (160 MiB less an eighth) so that
    // no upload but a small one would fit beside them.
    plan.declaredBytes = std::size_t(140) * 1024 * 1024 / 18;
    // Each of the four holders has an install of its own, two to a source address, and the
    // measured client registers a fifth. So it shares neither address nor credential with the slow
    // senders, only the server.
    for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 2; ++i) plan.holders.push_back({source, registerInstall(client)});
    }
    const std::string mine = registerInstall(client);
    SlowSenders attack(plan);
    // The slow senders get four seconds to take their share of the budget before the first upload
    // is counted.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const Multipart speech = speechUpload(wavOf(tonePcm(1'760'000)));
    int served = 0;
    int tried = 0;
    const auto end = Clock::now() + std::chrono::seconds(30);
    // One upload at a time: the next starts only when the last was answered or failed, so a slower
    // server also means fewer tries. An upload begun just before the end still runs to its finish
    // and counts.
    while (Clock::now() < end) {
        ++tried;
        const auto res = client.Post("/api/stt", {{"Authorization", "Bearer " + mine}}, speech.body,
                                     speech.contentType());
        if (res && res->status == 200) ++served;
    }
    std::printf("slow senders: %d of %d speech uploads served, %zu slow uploads begun\n", served,
                tried, attack.started());
    // A refusal, a timeout and a broken connection all count against the ratio: 45 served of 60
    // tried gives 0.75.
    bench("server_victim_stt_ok_ratio_under_slow_senders", double(served) / tried, "ratio");
}

void unreadAudio(const std::filesystem::path& root) {
    ServerChild server = startServer(root / "unread", {"ORVEL_SYNC_RATE_PER_MINUTE=1000000"});
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("the server did not start\n");
        return;
    }
    auto client = patientClient(port, std::chrono::seconds(60));
    const std::string session = signIn(client, root / "unread" / "outbox", "unread@example.com");
    const std::string id = randomInstallId();
    // The history item goes in first; the audio is then uploaded, and later fetched, under the
    // same cloudId.
    const nlohmann::json item{{"cloudId", id},    {"createdAt", 1.0}, {"updatedAt", 2.0},
                              {"deleted", false}, {"status", "ok"},   {"engine", "grok"},
                              {"text", "x"}};
    client.Post("/api/account/history", bearer(session), nlohmann::json{{"items", {item}}}.dump(),
                "application/json");
    const std::string path = "/api/account/history/audio?cloudId=" + id;
    // 26,214,400 bytes are 25 MiB; the 44 taken off leave room for the WAV header, so the whole
    // file comes to exactly that size.
    const auto put =
        client.Put(path, bearer(session), wavOf(tonePcm(26'214'400 - 44)), "audio/wav");
    if (!put || put->status != 200) {
        std::printf("unread audio: the upload failed\n");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The baseline is taken after the upload, so memory the server kept from receiving the file is
    // not charged to the readers.
    const long idle = ProcessResources::statusKb(server.pid(), "VmRSS:");
    // Written by hand for raw sockets, because an HTTP client would read the answer. Nothing here
    // ever calls recv, so the server can send only what the socket buffers take.
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + session + "\r\n\r\n";
    std::vector<int> readers;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) continue;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // The sockets stay open until the health probe is done; closing one earlier would let the
        // server drop that answer.
        readers.push_back(fd);
    }
    long peak = idle;
    const auto end = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < end) {
        // Sampled every 20 ms rather than read from VmHWM, which would also include the peak of
        // the upload itself. Were the file held once per request, 64 readers would add about 1,600
        // MiB.
        peak = std::max(peak, ProcessResources::statusKb(server.pid(), "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto probe = Clock::now();
    const auto health = httplib::Client("127.0.0.1", port).Get("/healthz");
    std::printf("unread audio: resident %ld kB idle, %ld kB at the peak; healthz %s in %.1f ms\n",
                idle, peak, health && health->status == 200 ? "answered" : "failed",
                std::chrono::duration<double, std::milli>(Clock::now() - probe).count());
    for (const int fd : readers) ::close(fd);
    // From kB to MiB: 51,200 kB idle and 153,600 kB at the peak give 100.00.
    bench("server_unread_audio_rss_mb", double(peak - idle) / 1024.0, "MiB");
}

std::vector<double> freshHealthz(int port, int count) {
    std::vector<double> latencies;
    for (int i = 0; i < count; ++i) {
        const auto sent = Clock::now();
        // A new client for every request, so the time includes the TCP connect and any wait to be
        // accepted, which a kept connection would hide.
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(std::chrono::seconds(20));
        client.set_read_timeout(std::chrono::seconds(20));
        const auto res = client.Get("/healthz");
        // Failed requests leave no latency, so the median covers answered ones only; the caller
        // reads the vector's size to tell how many those were.
        if (res && res->status == 200) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    }
    return latencies;
}

// What the flood offers: about what one accepting thread could take at most.
constexpr double kConnectsPerSecond = 15'000;
constexpr int kFloodThreads = 4;

void flood(const std::filesystem::path& root) {
    ServerChild server = startServer(root / "flood", {});
    const int port = server.waitForPort();
    if (port == 0) {
        std::printf("the server did not start\n");
        return;
    }
    // Measured before any flood thread exists, for comparison on the same server.
    const double idle = median(freshHealthz(port, 20));
    // Four threads of 50 addresses each, together offering kConnectsPerSecond.
    std::vector<std::unique_ptr<ConnectionFlood>> crowds;
    // Crowd c takes the 50 addresses from offset c * 50, so no two crowds share one: crowd 2
    // starts at 100. Each offers 3,750 connects a second.
    for (int c = 0; c < kFloodThreads; ++c) {
        crowds.push_back(std::make_unique<ConnectionFlood>(port, 200 / kFloodThreads, 64,
                                                           c * (200 / kFloodThreads),
                                                           kConnectsPerSecond / kFloodThreads));
    }
    const auto reopened = [&crowds] {
        std::size_t all = 0;
        for (const auto& crowd : crowds) all += crowd->reopened();
        return all;
    };
    const auto warm = Clock::now() + std::chrono::seconds(20);
    // 20,000 reopenings exceed the 12,800 connections held at once, so by then the server is
    // closing and accepting steadily. The 20 second limit keeps a server that closes few from
    // stalling the bench.
    while (reopened() < 20000 && Clock::now() < warm) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Counted right before the clock starts, so the closing rate covers just the probes: 30,000
    // more reopenings in 3 s make 10,000 a second.
    const auto before = reopened();
    const auto start = Clock::now();
    const auto latencies = freshHealthz(port, 30);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "flood: fresh healthz median %.1f ms idle, %.1f ms during the flood (%zu of 30 "
        "answered, worst %.1f ms); the server closed %.0f flood connections a second (%.0f "
        "offered)\n",
        idle, median(latencies), latencies.size(),
        latencies.empty() ? -1.0 : *std::max_element(latencies.begin(), latencies.end()),
        double(reopened() - before) / seconds, kConnectsPerSecond);
    bench("server_fresh_healthz_p50_under_connection_flood_ms", median(latencies), "ms");
}

}  // namespace

int main() {
    // Must come before the flood, which alone holds up to 12,800 sockets in this process.
    ProcessResources::raiseFileLimit();
    ::signal(SIGPIPE, SIG_IGN);
    // The process id keeps runs at the same time out of each other's folders.
    const auto root = std::filesystem::temp_directory_path() /
                      ("orvel-bench-pressure-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    slowSenders(root);
    unreadAudio(root);
    flood(root);
    // Setting the variable to anything, even nothing, keeps the data folders and server logs.
    if (!std::getenv("ORVEL_BENCH_KEEP")) std::filesystem::remove_all(root);
    return 0;
}

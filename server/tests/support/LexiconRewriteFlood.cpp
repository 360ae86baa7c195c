#include "LexiconRewriteFlood.h"

#include <chrono>

#include "TestRequests.h"

namespace orvel::server::test {

LexiconRewriteFlood::LexiconRewriteFlood(int port, const httplib::Headers& auth,
                                         LexiconRewrites& rewrites, int connections)
    : port_(port), auth_(auth), rewrites_(rewrites) {
    for (int c = 0; c < connections; ++c) threads_.emplace_back([this] { run(); });
}

LexiconRewriteFlood::~LexiconRewriteFlood() {
    stop();
}

void LexiconRewriteFlood::stop() {
    stop_ = true;
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void LexiconRewriteFlood::run() {
    using Clock = std::chrono::steady_clock;
    auto client = keepAliveClient(port_, std::chrono::seconds(120));
    while (!stop_) {
        const auto res =
            client.Post("/api/account/lexicon", auth_, rewrites_.next(), "application/json");
        if (res && res->status == 200) {
            ++rewritten_;
            continue;
        }
        // The server may close a connection whose large body it will not read before the client
        // sees its answer: no answer at all counts as turned away too.
        if (res && res->status != 429) ++unexpected_;
        ++turnedAway_;
        const auto back = Clock::now() + std::chrono::seconds(1);
        while (!stop_ && Clock::now() < back) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

}  // namespace orvel::server::test

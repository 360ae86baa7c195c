#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LexiconRewrites.h"

namespace orvel::server::test {

// One account pushing rewrites of its whole dictionary from several keep-alive connections at
// once, without pause while they are taken. A push turned away (429, or the connection closed
// at the head of a body the server will not read) comes back a second later, as a client
// within the rules does. One thread per connection; all end when it goes.
class LexiconRewriteFlood {
  public:
    LexiconRewriteFlood(int port, const httplib::Headers& auth, LexiconRewrites& rewrites,
                        int connections);
    ~LexiconRewriteFlood();
    LexiconRewriteFlood(const LexiconRewriteFlood&) = delete;
    LexiconRewriteFlood& operator=(const LexiconRewriteFlood&) = delete;

    // Ends every connection's loop and waits for them.
    void stop();

    // Pushes answered 200.
    int rewritten() const { return rewritten_; }
    // Pushes turned away, whatever the answer.
    int turnedAway() const { return turnedAway_; }
    // Pushes answered neither 200 nor 429.
    int unexpected() const { return unexpected_; }

  private:
    void run();

    const int port_;
    const httplib::Headers auth_;
    LexiconRewrites& rewrites_;
    std::atomic<bool> stop_{false};
    std::atomic<int> rewritten_{0};
    std::atomic<int> turnedAway_{0};
    std::atomic<int> unexpected_{0};
    std::vector<std::thread> threads_;
};

}  // namespace orvel::server::test

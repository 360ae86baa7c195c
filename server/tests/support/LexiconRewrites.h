#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace orvel::server::test {

// Dictionary pushes of the same terms, each push's stamped newer than the last one's, so that
// every row is written again. Built once; each push only overwrites the stamps, so that the
// clients spend their time sending rather than building. Safe to share between threads.
class LexiconRewrites {
  public:
    // `terms` terms, each named "term-<n>-" and `padding` x's.
    LexiconRewrites(int terms, std::size_t padding);

    std::string next();

  private:
    static constexpr int kStampWidth = 9;
    std::string body_;
    std::vector<std::size_t> stamps_;
    std::atomic<int> pushes_{0};
};

}  // namespace orvel::server::test

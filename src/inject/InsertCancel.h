#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace orvel {

// The book of insert generations that lets a cancel stop typing that is under way. Any thread:
// the typing thread reads it while the main thread begins, ends and cancels generations.
class InsertCancel {
  public:
    struct Book {
        uint64_t nextGeneration = 1;
        std::set<uint64_t> active;
        std::set<uint64_t> cancelled;
    };

    uint64_t begin();               // takes the next generation and marks it active
    void end(uint64_t generation);  // whatever the outcome
    void cancelActive();            // every active generation must stop
    bool isCancelled(uint64_t generation) const;
    Book snapshot() const;

  private:
    mutable std::mutex lock_;
    Book book_;
};

}  // namespace orvel

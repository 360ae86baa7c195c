#pragma once

#include <cstdint>
#include <mutex>
#include <set>

namespace orvel {

// The book of insert generations that lets a cancel stop typing that is under way.
struct InsertCancel {
    uint64_t nextGeneration = 1;
    std::set<uint64_t> active;
    std::set<uint64_t> cancelled;

    bool isCancelled(uint64_t generation) const { return cancelled.count(generation) > 0; }

    // The three uses; the caller holds insertCancelLock() around each.
    uint64_t begin();               // takes the next generation and marks it active
    void end(uint64_t generation);  // whatever the outcome
    void cancelActive();            // every active generation must stop
};

// The process-wide book and its lock. Every read or change happens while the lock is held,
// and no other lock is taken meanwhile.
InsertCancel& insertCancel();
std::mutex& insertCancelLock();

}  // namespace orvel

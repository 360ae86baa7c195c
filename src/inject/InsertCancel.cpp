#include "InsertCancel.h"

namespace orvel {

uint64_t InsertCancel::begin() {
    const uint64_t generation = nextGeneration++;
    active.insert(generation);
    return generation;
}

void InsertCancel::end(uint64_t generation) {
    active.erase(generation);
    cancelled.erase(generation);
}

void InsertCancel::cancelActive() {
    cancelled.insert(active.begin(), active.end());
}

InsertCancel& insertCancel() {
    static InsertCancel book;
    return book;
}

std::mutex& insertCancelLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace orvel

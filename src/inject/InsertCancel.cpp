#include "InsertCancel.h"

namespace orvel {

uint64_t InsertCancel::begin() {
    std::lock_guard lock(lock_);
    const uint64_t generation = book_.nextGeneration++;
    book_.active.insert(generation);
    return generation;
}

void InsertCancel::end(uint64_t generation) {
    std::lock_guard lock(lock_);
    book_.active.erase(generation);
    book_.cancelled.erase(generation);
}

void InsertCancel::cancelActive() {
    std::lock_guard lock(lock_);
    book_.cancelled.insert(book_.active.begin(), book_.active.end());
}

bool InsertCancel::isCancelled(uint64_t generation) const {
    std::lock_guard lock(lock_);
    return book_.cancelled.count(generation) > 0;
}

InsertCancel::Book InsertCancel::snapshot() const {
    std::lock_guard lock(lock_);
    return book_;
}

}  // namespace orvel

#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/KeySynthesizer.h"

namespace orvel::test {

// A keyboard that passes everything on to another and notes when the first key of each job
// went down: the start of an insertion's typing, as the target sees it.
class FirstKeyClock : public KeySynthesizer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit FirstKeyClock(KeySynthesizer& keys) : keys_(keys) {}

    // The first key press of each job that pressed one, in the order the jobs began.
    std::vector<Clock::time_point> firstKeys() const;

    std::vector<int> beginJob() override;
    std::map<char32_t, LayoutKey> layoutKeys(qint64 pid) override { return keys_.layoutKeys(pid); }
    bool layoutHolds(bool shiftDown) override { return keys_.layoutHolds(shiftDown); }
    bool remap(const std::vector<KeyAssignment>& assignments) override {
        return keys_.remap(assignments);
    }
    bool key(int code, bool down) override;
    int namedKey(NamedKey key) const override { return keys_.namedKey(key); }
    void pause(std::chrono::microseconds duration) override { keys_.pause(duration); }
    void endJob() override { keys_.endJob(); }
    std::map<int, char32_t> keep(const std::set<int>& codes) override { return keys_.keep(codes); }

  private:
    KeySynthesizer& keys_;
    mutable std::mutex mutex_;
    bool pressedInJob_ = true;
    std::vector<Clock::time_point> firstKeys_;
};

}  // namespace orvel::test

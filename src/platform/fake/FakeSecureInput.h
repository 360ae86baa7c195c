#pragma once

#include <QCoroTask>

#include <atomic>
#include <coroutine>
#include <vector>

#include "platform/SecureInput.h"

namespace orvel {

// Secure input as a test sets it. What is shielded now and the answer kept for other callers
// are apart, as on a desktop: setShielded() is a focus change nobody has read yet, refresh()
// reads it into the kept answer, setEnabled() sets both. A test may hold reads, as of a target
// that does not answer, and must release them before the fake goes. The flags may be set from
// any thread; holding and reads are for the main thread.
class FakeSecureInput : public SecureInput {
  public:
    bool isSecureInputEnabled() const override { return kept_.load(); }
    QCoro::Task<bool> refresh() override {
        ++reads_;
        kept_.store(false);  // the earlier answer was for another focus
        if (held_) {
            Held held{this};
            co_await held;
        }
        const bool on = shielded_.load();
        kept_.store(on);
        co_return on;
    }

    void setEnabled(bool on) {
        shielded_.store(on);
        kept_.store(on);
    }
    void setShielded(bool on) { shielded_.store(on); }
    void holdReads() { held_ = true; }
    // Lets the held reads answer, in order.
    void releaseReads() {
        held_ = false;
        const std::vector<std::coroutine_handle<>> waiting = std::move(waiting_);
        waiting_.clear();
        for (std::coroutine_handle<> h : waiting) h.resume();
    }
    int reads() const { return reads_; }

  private:
    struct Held {
        FakeSecureInput* fake;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> h) { fake->waiting_.push_back(h); }
        void await_resume() const {}
    };

    std::atomic<bool> shielded_{false};
    std::atomic<bool> kept_{false};
    bool held_ = false;
    int reads_ = 0;
    std::vector<std::coroutine_handle<>> waiting_;
};

}  // namespace orvel

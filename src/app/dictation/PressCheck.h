#pragma once

#include <functional>
#include <memory>

#include "platform/Scheduler.h"
#include "platform/SecureInput.h"

namespace orvel {

// The secure-input check of a hot-key press. It reads the field focused at the press afresh
// (the answer kept from an earlier focus says nothing about it) and waits for that read at
// most DictationTimings::kPressSecureRead. The read runs off the main thread; a target that
// does not answer delays the start by the bound and no more, and its field is then not taken
// for a password field: refusing would refuse ordinary fields of any busy program, and the
// checks before anything leaves the process read again. Main thread.
class PressCheck {
  public:
    enum class Verdict { clear, secure, unanswered };

    PressCheck(SecureInput& secure, Scheduler& scheduler);
    ~PressCheck();
    PressCheck(const PressCheck&) = delete;
    PressCheck& operator=(const PressCheck&) = delete;

    // Reads for a press and hands the verdict to `decide`, unless a read for an earlier press
    // is still out (the press is then ignored) or the press is forgotten first. A read that
    // answers at once is decided before this returns.
    void start(std::function<void(Verdict)> decide);
    bool isPending() const;
    // The press was no dictation after all (part of a chord): its verdict is dropped.
    void forget();

  private:
    struct Pending;
    static QCoro::Task<void> decideWhenRead(std::shared_ptr<Pending> pending, SecureInput* secure,
                                            Scheduler* scheduler);
    static QCoro::Task<void> read(std::shared_ptr<Pending> pending, SecureInput* secure);

    SecureInput& secure_;
    Scheduler& scheduler_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace orvel

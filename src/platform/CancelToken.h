#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace orvel {

// A shared cancellation flag. Copies share one state; cancel() may be called from any thread
// and runs the registered callbacks once, on the cancelling thread, outside any lock.
class CancelToken {
  public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs fn on cancel, or at once when already cancelled (then 0 is returned).
    quint64 onCancel(std::function<void()> fn) const;
    void removeOnCancel(quint64 id) const;

  private:
    struct State;
    std::shared_ptr<State> d;
};

}  // namespace orvel

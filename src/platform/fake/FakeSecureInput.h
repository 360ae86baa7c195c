#pragma once

#include <atomic>

#include "platform/SecureInput.h"

namespace orvel {

// Secure input that a test switches on and off, from any thread.
class FakeSecureInput : public SecureInput {
  public:
    bool isSecureInputEnabled() const override { return enabled_.load(); }
    void setEnabled(bool on) { enabled_.store(on); }

  private:
    std::atomic<bool> enabled_{false};
};

}  // namespace orvel

/*
 * Holds a preference that a test changes by hand. change() stores the new value before calling the
 * registered callback, so a listener that asks preference() from inside it gets the new one.
 */
#pragma once

#include <utility>

#include "platform/DesktopColorScheme.h"

namespace orvel {

class FakeDesktopColorScheme : public DesktopColorScheme {
  public:
    Preference preference() const override { return preference_; }
    void setOnChange(std::function<void()> fn) override { onChange_ = std::move(fn); }
    // The desktop switches its preference.
    void change(Preference preference) {
        preference_ = preference;
        if (onChange_) onChange_();
    }

  private:
    Preference preference_ = Preference::none;
    std::function<void()> onChange_;
};

}  // namespace orvel

#pragma once

#include <functional>

namespace orvel {

// The desktop's light or dark preference, which the "system" appearance follows.
class DesktopColorScheme {
  public:
    enum class Preference { none, dark, light };

    virtual ~DesktopColorScheme() = default;
    // As last known; none until the desktop has answered, or when it has no preference.
    virtual Preference preference() const = 0;
    // fn runs on the main thread each time the preference changes, the first answer included.
    virtual void setOnChange(std::function<void()> fn) = 0;
};

}  // namespace orvel

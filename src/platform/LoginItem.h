#pragma once

#include <QString>

#include <tl/expected.hpp>

namespace orvel {

// Whether the application starts with the user's desktop session.
class LoginItem {
  public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Registers or removes the entry; the error is the text the user sees.
    virtual tl::expected<void, QString> setEnabled(bool enabled) = 0;
};

}  // namespace orvel

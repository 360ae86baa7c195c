#pragma once

#include <string>
#include <string_view>

namespace orvel::server {

// The system prompts of the upstream chat calls. They state the JSON answer the server checks,
// and they avoid the heading lines that the application strips from polished text.
class Prompts {
  public:
    // For polish in "clean", "organize" or "answer" mode.
    static std::string polish(std::string_view mode);

    // For the review of a user's correction.
    static std::string spellReview();
};

}  // namespace orvel::server

#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace orvel::server {

// The answer contract of a polish (version 2): what the model must return and what the
// application accepts, checked here so that a broken answer fails on the server, where it is
// logged, rather than in the application.
class PolishAnswer {
  public:
    static constexpr const char* kPromptVersion = "orvel-polish-1";

    struct Candidate {
        std::string heard;
        std::string canonical;
    };

    // Decodes the model's content (bare, or inside a ```json fence) and checks it for `mode`
    // ("clean", "organize" or "answer") and the candidates sent. On success returns the answer
    // object in its canonical form, with our prompt version; otherwise the rule it broke.
    static tl::expected<nlohmann::json, std::string> check(
        std::string_view content, std::string_view mode, const std::vector<Candidate>& candidates);

    // The content without surrounding white space and without a Markdown code fence around it.
    static std::string_view unwrapFence(std::string_view content);
};

}  // namespace orvel::server

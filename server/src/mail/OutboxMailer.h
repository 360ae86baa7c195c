#pragma once

#include <filesystem>

#include "Mailer.h"

namespace orvel::server {

// For servers without a mail relay: each mail becomes a file <outbox>/<time>-<random>.eml,
// readable by the server's user only, its text in plain UTF-8.
class OutboxMailer final : public Mailer {
  public:
    OutboxMailer(std::filesystem::path outbox, std::string from)
        : outbox_(std::move(outbox)), from_(std::move(from)) {}

    tl::expected<void, Failure> sendLoginCode(std::string_view to, std::string_view code) override;

  private:
    const std::filesystem::path outbox_;
    const std::string from_;
};

}  // namespace orvel::server

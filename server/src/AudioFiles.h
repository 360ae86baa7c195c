#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "Failure.h"

namespace orvel::server {

// History audio as files <root>/<account id>/<cloud id>.wav. Names are built only from an
// account id of ours (hex) and a checked lower-case UUID; anything else is refused here too.
class AudioFiles {
  public:
    explicit AudioFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // Replaces the file atomically and durably: a crash leaves the old file or the new one.
    tl::expected<void, Failure> put(std::string_view accountId, std::string_view cloudId,
                                    std::string_view bytes);
    // nullopt when there is no such file.
    tl::expected<std::optional<std::string>, Failure> read(std::string_view accountId,
                                                           std::string_view cloudId);
    // Removes every file of the account.
    tl::expected<void, Failure> removeAccount(std::string_view accountId);

  private:
    tl::expected<std::filesystem::path, Failure> folderOf(std::string_view accountId) const;

    const std::filesystem::path root_;
};

}  // namespace orvel::server

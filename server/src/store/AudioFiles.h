#pragma once

#include <filesystem>

#include "AudioStore.h"

namespace orvel::server {

// History audio as files <root>/<account id>/<cloud id>.wav. Names are built only from an
// account id of ours (hex) and a checked lower-case UUID; anything else is refused here too.
class AudioFiles final : public AudioStore {
  public:
    explicit AudioFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // The files are not part of `db`'s transaction; it only holds the account meanwhile.
    tl::expected<void, Failure> put(SqlSession& db, std::string_view accountId,
                                    std::string_view cloudId, std::string_view bytes) override;
    tl::expected<std::optional<std::string>, Failure> read(std::string_view accountId,
                                                           std::string_view cloudId) override;
    tl::expected<void, Failure> removeAccount(SqlSession& db, std::string_view accountId) override;

  private:
    tl::expected<std::filesystem::path, Failure> folderOf(std::string_view accountId) const;

    const std::filesystem::path root_;
};

}  // namespace orvel::server

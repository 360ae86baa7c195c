#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "AudioStore.h"

namespace orvel::server {

// History audio as files <root>/<account id>/<cloud id>.wav. Names are built only from an
// account id of ours (hex) and a checked lower-case UUID; anything else is refused here too.
class AudioFiles final : public AudioStore {
  public:
    // What a reader returns at a time.
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    explicit AudioFiles(std::filesystem::path root) : root_(std::move(root)) {}

    // The files are not part of `db`'s transaction; it only holds the account meanwhile.
    tl::expected<void, Failure> put(SqlSession& db, std::string_view accountId,
                                    std::string_view cloudId, std::string_view bytes) override;
    tl::expected<std::unique_ptr<AudioReader>, Failure> open(std::string_view accountId,
                                                             std::string_view cloudId) override;
    tl::expected<void, Failure> removeAccount(SqlSession& db, std::string_view accountId) override;

  private:
    tl::expected<std::filesystem::path, Failure> folderOf(std::string_view accountId) const;

    const std::filesystem::path root_;
};

}  // namespace orvel::server

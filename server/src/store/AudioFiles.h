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

    struct Sweep {
        std::size_t files = 0;
        std::uintmax_t bytes = 0;
    };
    // Removes what a killed process left behind: half-written files, and files renamed into
    // place whose row never committed. Runs under the SQLite database's write lock, which every
    // audio write holds from before its file is made until its row commits, so no write is
    // under way meanwhile and every file a committed row names is kept. Entries that are not
    // ours (names that are no account id, links, folders inside account folders) are left
    // alone.
    tl::expected<Sweep, Failure> removeOrphans(const std::filesystem::path& database);

  private:
    tl::expected<std::filesystem::path, Failure> folderOf(std::string_view accountId) const;

    const std::filesystem::path root_;
};

}  // namespace orvel::server

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvel::server {

// The folder that holds the server's database and files.
class DataDirectory {
  public:
    // Creates `dir` with mode 0700 when it is missing (parents with the usual mode); an existing
    // folder is used as it is. Returns a message when the folder cannot be used.
    static std::optional<std::string> prepare(const std::filesystem::path& dir);

    // True when users other than the owner may read or enter the folder.
    static bool isOpenToOthers(const std::filesystem::path& dir);

    // Takes the folder for this process: an exclusive lock on the lock file in it, held until
    // the process ends (the descriptor is never closed, and not passed on to children), so that
    // a second server never opens the same SQLite files. Returns a message when another process
    // holds the folder, or the lock file cannot be made.
    static std::optional<std::string> hold(const std::filesystem::path& dir);

    static constexpr const char* lockFileName = "orvel-server.lock";
};

}  // namespace orvel::server

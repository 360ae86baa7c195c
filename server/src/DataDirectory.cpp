#include "DataDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvel::server {

std::optional<std::string> DataDirectory::prepare(const std::filesystem::path& dir) {
    std::filesystem::path target = dir;
    if (!target.has_filename() && target.has_parent_path()) target = target.parent_path();
    if (target.empty()) return "the data folder path is empty";

    std::error_code ec;
    const auto parent = target.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return "cannot create " + parent.string() + ": " + ec.message();
    }
    // mkdir applies the mode atomically, so the folder is never briefly open to others.
    if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot create " + target.string() + ": " + std::strerror(errno);
    }
    if (!std::filesystem::is_directory(target, ec)) {
        return target.string() + " exists and is not a folder";
    }
    if (::access(target.c_str(), R_OK | W_OK | X_OK) != 0) {
        return "cannot write in " + target.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

bool DataDirectory::isOpenToOthers(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) return false;
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

}  // namespace orvel::server

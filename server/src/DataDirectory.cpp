/*
 * Makes the data folder usable, tells whether others may enter it and claims it for one process. A
 * returned string is the reason for a refusal, and nullopt means success. The lock file is created
 * inside the folder but the folder itself is not, so prepare has to succeed before hold can.
 */
#include "DataDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace orvel::server {

std::optional<std::string> DataDirectory::prepare(const std::filesystem::path& dir) {
    std::filesystem::path target = dir;
    // With "data/" the parent path is "data" itself, so create_directories below would make the
    // target with the usual mode before mkdir could apply 0700. Dropping the trailing slash
    // prevents that.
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
    // EEXIST was let through above, and it is also what mkdir reports when a plain file has the
    // name.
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
    // Any single bit for group or others is enough: 0750 gives true, 0700 gives false. A folder
    // that stat cannot examine has already given false.
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::optional<std::string> DataDirectory::hold(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / lockFileName;
    // O_NOFOLLOW makes the open fail when the lock file's name is a symbolic link, so a file
    // elsewhere is never locked or overwritten.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "cannot open " + file.string() + ": " + std::strerror(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, because pread and close may change errno before it is examined.
        const int why = errno;
        // The holder, when it is a server that wrote its process id there.
        char text[32] = {};
        // One byte less than the buffer is read, so the zeroed last byte still ends the text for
        // strtol.
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        if (why != EWOULDBLOCK) return "cannot lock " + file.string() + ": " + std::strerror(why);
        std::string holder = "another process";
        if (n > 0) {
            const long pid = std::strtol(text, nullptr, 10);
            if (pid > 0) holder = "another process (pid " + std::to_string(pid) + ")";
        }
        return dir.string() + " is in use by " + holder +
               "; one orvel-server at a time uses a data folder";
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Who holds it, for the message of a server refused; the lock holds without the note.
    const bool noted =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    static_cast<void>(noted);
    return std::nullopt;
}

}  // namespace orvel::server

/*
 * Keeps each audio as one file in a folder per account and sweeps out files that no database row
 * names. Account ids pass through `folderOf` and cloud ids through a UUID check before a path is
 * built from them. A write goes to a temporary name and is renamed into place, so a reader holding
 * an open descriptor keeps the bytes it began with. The sweep compares the folders with the rows
 * of `history_audio` inside one SQLite transaction, which must stay open until the last file is
 * judged.
 */
#include "AudioFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sqlite3.h>

#include <memory>
#include <set>
#include <utility>

#include "SqliteSession.h"
#include "Tokens.h"
#include "routes/AccountJson.h"

namespace orvel::server {

namespace {

// Reads `errno` when called, so a caller that closes or unlinks something after the failed call
// saves the value first and puts it back.
tl::unexpected<Failure> failedWithErrno(const std::string& what) {
    return tl::make_unexpected(
        Failure::error("audio files: " + what + ": " + std::strerror(errno)));
}

// Accepts 1 to 64 lower-case hex digits. As neither a dot nor a slash passes, an accepted id is
// always a single folder name below the root: "3fa9" passes, "3FA9", ".." and "" do not.
bool isHex(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// `write` may take fewer bytes than asked, so the loop goes on from what was taken. A result of 0
// counts as a failure, as the loop could otherwise turn forever.
bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += std::size_t(n);
    }
    return true;
}

// A file's own `fsync` does not cover its name; a rename or removal is made durable by syncing the
// folder that lists it.
bool syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Reads an open audio file a piece at a time.
class FileReader final : public AudioReader {
  public:
    // Takes ownership of `fd`, which the destructor closes; copying is deleted because two readers
    // would close it twice.
    FileReader(int fd, std::size_t size) : fd_(fd), size_(size) {}
    ~FileReader() override { ::close(fd_); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    std::size_t size() const override { return size_; }
    std::size_t pieceBytes() const override { return AudioFiles::kPieceBytes; }

    tl::expected<std::string, Failure> next() override {
        // The size fixed at opening decides how much is left: 150000 bytes come as 65536, 65536
        // and 18928, and then the length is 0, the loop is skipped and "" marks the end.
        std::string piece(std::min(AudioFiles::kPieceBytes, size_ - offset_), '\0');
        std::size_t got = 0;
        while (got < piece.size()) {
            const ssize_t n =
                ::pread(fd_, piece.data() + got, piece.size() - got, off_t(offset_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failedWithErrno("cannot read a file");
            // End of file before the promised size is a failure, since a short piece would leave
            // the caller with fewer bytes than `size()` announced.
            if (n == 0) {
                return tl::make_unexpected(Failure::error("audio files: a file became shorter"));
            }
            got += std::size_t(n);
        }
        // Moves on only after a whole piece, so a failed call leaves the offset where it was.
        offset_ += got;
        return piece;
    }

  private:
    const int fd_;
    const std::size_t size_;
    std::size_t offset_ = 0;
};

}  // namespace

tl::expected<std::filesystem::path, Failure> AudioFiles::folderOf(
    std::string_view accountId) const {
    if (!isHex(accountId))
        return tl::make_unexpected(Failure::error("audio files: bad account id"));
    return root_ / std::string(accountId);
}

tl::expected<void, Failure> AudioFiles::put(SqlSession& /*db*/, std::string_view accountId,
                                            std::string_view cloudId, std::string_view bytes) {
    auto folder = folderOf(accountId);
    if (!folder) return tl::make_unexpected(folder.error());
    if (!AccountJson::isUuid(cloudId)) {
        return tl::make_unexpected(Failure::error("audio files: bad cloud id"));
    }
    // `mkdir` makes one level at a time, hence the root before the account's folder; the root's
    // own parent must already exist. A folder that is already there is the usual case.
    for (const auto& dir : {root_, *folder}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return failedWithErrno("cannot create a folder");
        }
    }
    auto random = Tokens::randomHex(8);
    if (!random) return tl::make_unexpected(random.error());
    const auto final = *folder / (std::string(cloudId) + ".wav");
    // The temporary file lies in the same folder as the final one, because `rename` replaces
    // atomically only within one file system.
    const auto temporary = *folder / (std::string(cloudId) + ".tmp-" + *random);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failedWithErrno("cannot create a file");
    // The bytes are synced before the rename; otherwise a crash could leave the final name on a
    // file whose contents never reached the disk.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        errno = savedErrno;
        return failedWithErrno("cannot write a file");
    }
    if (::rename(temporary.c_str(), final.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.c_str());
        errno = renameErrno;
        return failedWithErrno("cannot rename a file");
    }
    // By now the new bytes already stand under the final name, so a failure here does not bring
    // the old ones back.
    if (!syncFolder(*folder)) return failedWithErrno("cannot sync a folder");
    return {};
}

tl::expected<std::unique_ptr<AudioReader>, Failure> AudioFiles::open(std::string_view accountId,
                                                                     std::string_view cloudId) {
    auto folder = folderOf(accountId);
    if (!folder) return tl::make_unexpected(folder.error());
    if (!AccountJson::isUuid(cloudId)) {
        return tl::make_unexpected(Failure::error("audio files: bad cloud id"));
    }
    const auto path = *folder / (std::string(cloudId) + ".wav");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing account folder gives ENOENT too, so an account without any audio also gets the
        // null reader.
        if (errno == ENOENT) return std::unique_ptr<AudioReader>();
        return failedWithErrno("cannot open a file");
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int savedErrno = errno;
        ::close(fd);
        errno = savedErrno;
        return failedWithErrno("cannot read a file's size");
    }
    // The open file stays what it was while a newer upload is renamed over it or the account's
    // folder is removed: the reader sends the bytes it began with.
    return std::unique_ptr<AudioReader>(
        std::make_unique<FileReader>(fd, std::size_t(status.st_size)));
}

tl::expected<void, Failure> AudioFiles::removeAccount(SqlSession& /*db*/,
                                                      std::string_view accountId) {
    auto folder = folderOf(accountId);
    if (!folder) return tl::make_unexpected(folder.error());
    std::error_code ec;
    // A folder that does not exist is no error for `remove_all`, so removing an account twice
    // succeeds.
    std::filesystem::remove_all(*folder, ec);
    if (ec) {
        return tl::make_unexpected(
            Failure::error("audio files: cannot remove an account's folder: " + ec.message()));
    }
    return {};
}

tl::expected<AudioFiles::Sweep, Failure> AudioFiles::removeOrphans(
    const std::filesystem::path& database) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite can hand back a handle even when opening fails, so it is owned before the result is
    // checked.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (opened != SQLITE_OK) {
        return tl::make_unexpected(Failure::error(
            std::string("audio files: cannot open the database: ") + sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(db.get(), 30000);
    SqliteSession session(db.get());
    // The transaction begins before the rows are read: an upload committed between the two would
    // be missing from `kept` and lose its file.
    if (auto begun = session.begin(); !begun) return tl::make_unexpected(begun.error());
    auto rows = session.query("SELECT account_id, cloud_id FROM history_audio", {});
    if (!rows) {
        session.rollback();
        return tl::make_unexpected(rows.error());
    }
    std::set<std::pair<std::string, std::string>> kept;
    for (const auto& row : *rows) kept.emplace(sqlText(row[0]), sqlText(row[1]));

    Sweep sweep;
    std::error_code ec;
    namespace fs = std::filesystem;
    for (fs::directory_iterator accounts(root_, ec), end; !ec && accounts != end;
         accounts.increment(ec)) {
        const auto& account = *accounts;
        const std::string accountId = account.path().filename().string();
        std::error_code inner;
        // `is_directory` follows links, so links are ruled out first.
        if (!isHex(accountId) || account.is_symlink(inner) || !account.is_directory(inner)) {
            continue;
        }
        for (fs::directory_iterator entries(account.path(), inner); !inner && entries != end;
             entries.increment(inner)) {
            const auto& entry = *entries;
            const std::string name = entry.path().filename().string();
            std::error_code kind;
            if (entry.is_symlink(kind) || !entry.is_regular_file(kind)) continue;
            const bool wav = name.size() > 4 && name.ends_with(".wav");
            const std::string cloudId = wav ? name.substr(0, name.size() - 4) : std::string();
            // Any other regular file goes, whatever its name: a ".tmp-" leftover, a UUID without a
            // row, or a stray "notes.txt".
            if (wav && AccountJson::isUuid(cloudId) && kept.contains({accountId, cloudId})) {
                continue;
            }
            std::error_code removal;
            // The size must be taken before the removal; if it cannot be read, the file still
            // counts but adds no bytes.
            const auto size = entry.file_size(removal);
            if (fs::remove(entry.path(), removal)) {
                ++sweep.files;
                if (size != static_cast<std::uintmax_t>(-1)) sweep.bytes += size;
            }
        }
        // An account folder left empty goes too; one that still holds anything stays.
        ::rmdir(account.path().c_str());
    }
    session.rollback();  // nothing was written: the transaction only held the lock
    // A root that does not exist yet means no audio was ever stored, and the sweep reports zero
    // files.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return tl::make_unexpected(
            Failure::error("audio files: cannot list the audio folder: " + ec.message()));
    }
    if (sweep.files > 0 && !syncFolder(root_)) return failedWithErrno("cannot sync a folder");
    return sweep;
}

}  // namespace orvel::server

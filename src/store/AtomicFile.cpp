#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "support/AppSupport.h"

namespace orvel {
namespace {

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

AtomicFile::FaultHook& hook() {
    static AtomicFile::FaultHook h;
    return h;
}

// The errno the test seam wants for this step, or 0.
int injected(AtomicFile::Step step, const QString& path) {
    AtomicFile::FaultHook h;
    {
        std::lock_guard lock(hookMutex());
        h = hook();
    }
    return h ? h(step, path) : 0;
}

// Large files go in pieces, so the test seam can fail a write half-way, as a full disk does.
constexpr qsizetype kPieceBytes = 1 << 20;

IoError failure(int fileCode, int errnoValue) {
    return IoError::file(fileCode, std::make_shared<const IoError>(IoError::posix(errnoValue)));
}

// A rename lives in the folder's entries: until the folder reaches the disk, a crash can bring
// back the old name (or none) although the file's bytes were synced.
std::optional<IoError> syncFolderOf(const QString& path) {
    if (const int e = injected(AtomicFile::Step::syncFolder, path)) {
        return failure(IoError::fileWriteFailed, e);
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(IoError::fileWriteFailed, errno);
    const int rc = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    if (rc != 0) return failure(IoError::fileWriteFailed, e);
    return std::nullopt;
}

}  // namespace

AtomicFile::FaultHook AtomicFile::setFaultHook(FaultHook h) {
    std::lock_guard lock(hookMutex());
    FaultHook previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

std::optional<IoError> AtomicFile::write(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    // A hidden name whose extension is random, so no listing of the folder takes it for data.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                        info.fileName() + QStringLiteral(".XXXXXX"));

    if (const int e = injected(Step::create, path)) return failure(IoError::fileOpenFailed, e);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600: recordings are private
    if (fd < 0) return failure(IoError::fileOpenFailed, errno);

    auto abandon = [&](int errnoValue) {
        ::close(fd);
        ::unlink(temp.constData());
        return failure(IoError::fileWriteFailed, errnoValue);
    };
    qsizetype done = 0;
    while (done < data.size()) {
        if (const int e = injected(Step::write, path)) return abandon(e);
        const size_t piece = size_t(std::min(kPieceBytes, data.size() - done));
        const ssize_t n = ::write(fd, data.constData() + done, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        done += n;
    }
    // On disk before the rename, so a crash never leaves the new name on missing content.
    if (const int e = injected(Step::sync, path)) return abandon(e);
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return failure(IoError::fileWriteFailed, e);
    }
    int e = injected(Step::rename, path);
    if (e == 0 && ::rename(temp.constData(), target.constData()) != 0) e = errno;
    if (e != 0) {
        ::unlink(temp.constData());
        return failure(IoError::fileWriteFailed, e);
    }
    return syncFolderOf(path);
}

std::optional<IoError> AtomicFile::moveNoReplace(const QString& from, const QString& to) {
    if (const int e = injected(Step::rename, from)) return failure(IoError::fileWriteFailed, e);
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return syncFolderOf(to);
    if (errno != EINVAL && errno != ENOSYS) return failure(IoError::fileWriteFailed, errno);
    // A file system without the no-replace rename: a hard link fails on an existing name too.
    if (::link(source.constData(), target.constData()) != 0)
        return failure(IoError::fileWriteFailed, errno);
    ::unlink(source.constData());
    return syncFolderOf(to);
}

std::optional<IoError> AtomicFile::moveReplace(const QString& from, const QString& to) {
    if (const int e = injected(Step::rename, from)) return failure(IoError::fileWriteFailed, e);
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::rename(source.constData(), target.constData()) != 0)
        return failure(IoError::fileWriteFailed, errno);
    return syncFolderOf(to);
}

std::optional<IoError> AtomicFile::makeFolder(const QString& path) {
    if (const int e = AppSupport::makePrivateFolder(path)) {
        return failure(IoError::fileWriteFailed, e);
    }
    return std::nullopt;
}

}  // namespace orvel

/*
 * Takes suggestion files from listing to filing away. Listing looks at names and entry types only;
 * reading opens one entry, checks it again through the descriptor, and returns its text, a refusal
 * with its reason, or a state that means trying later. The size and time stamp returned with the
 * text let a caller ask, before finishing, whether the file has changed since. Finishing writes
 * the receipt and then moves the file, both under one stamp, so that the two can be matched by
 * name.
 */
#include "InboxFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "store/AtomicFile.h"
#include "support/AppSupport.h"

namespace orvel {

namespace {

// The mode must come from lstat or fstat: stat follows links and would never report one. Sockets
// end up as other.
InboxFolder::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return InboxFolder::Kind::regular;
    if (S_ISLNK(mode)) return InboxFolder::Kind::symlink;
    if (S_ISDIR(mode)) return InboxFolder::Kind::directory;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return InboxFolder::Kind::device;
    if (S_ISFIFO(mode)) return InboxFolder::Kind::fifo;
    return InboxFolder::Kind::other;
}

QString refusalOf(InboxFolder::Kind kind) {
    switch (kind) {
        case InboxFolder::Kind::symlink:
            return QStringLiteral("符号链接，未读取");
        case InboxFolder::Kind::directory:
            return QStringLiteral("文件夹，未读取");
        case InboxFolder::Kind::device:
            return QStringLiteral("设备文件，未读取");
        case InboxFolder::Kind::fifo:
            return QStringLiteral("命名管道，未读取");
        case InboxFolder::Kind::other:
        // A regular file has no refusal of its own; read asks for one only after S_ISREG has
        // failed.
        case InboxFolder::Kind::regular:
            break;
    }
    return QStringLiteral("不是普通文件，未读取");
}

InboxFolder::Read refused(const QString& why) {
    return {InboxFolder::Read::Status::refused, {}, why};
}

double seconds(const struct timespec& t) {
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

QString InboxFolder::inbox(const QString& root) {
    const QString path = QDir(root).filePath(QStringLiteral("inbox"));
    // Private like the rest of the data; folders an earlier version made open are closed.
    AppSupport::makePrivateFolder(path);
    AppSupport::makePrivateFolder(QDir(path).filePath(QStringLiteral("done")));
    AppSupport::makePrivateFolder(QDir(path).filePath(QStringLiteral("receipts")));
    return path;
}

QList<InboxFolder::Entry> InboxFolder::pendingFiles(const QString& inbox) {
    QDir dir(inbox);
    if (!dir.exists()) return {};
    // The System flag brings in pipes, device files and broken links, which QDir otherwise leaves
    // out and which are to be answered as well. Hidden entries are dropped by name in the loop.
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // QDir sorts without regard to case by default; this compares code units, so "B.tsv" comes
    // before "a.tsv".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    QList<Entry> entries;
    for (const QString& name : names) {
        if (name.startsWith(u'.')) continue;
        const QString ext = QFileInfo(name).suffix().toLower();
        if (ext != QLatin1String("tsv") && ext != QLatin1String("csv") &&
            ext != QLatin1String("txt") && ext != QLatin1String("md")) {
            continue;
        }
        const QString path = dir.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;  // gone meanwhile
        entries << Entry{path, kindOf(st.st_mode)};
    }
    return entries;
}

InboxFolder::Read InboxFolder::read(const QString& path, Date wallNow) {
    // Only a regular file is opened at all: opening a device can act on it.
    struct stat link {};
    // An empty Read has the status unreadable, so every bare return {} in this method means a
    // later retry, not a refusal.
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0) return {};
    if (!S_ISREG(link.st_mode)) return refused(refusalOf(kindOf(link.st_mode)));
    // O_NOFOLLOW refuses a link that replaced the listed file; O_NONBLOCK keeps a pipe from
    // holding the reader until someone writes into it.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link, which
        // here means it took the file's place after the lstat.
        if (errno == ELOOP) return refused(refusalOf(Kind::symlink));
        return {};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    // The path may have been given to something else between lstat and open; fstat describes what
    // was really opened, and everything below relies on it.
    if (!S_ISREG(st.st_mode)) return refused(refusalOf(kindOf(st.st_mode)));
    if (st.st_size > maxBytes) return refused(QStringLiteral("文件超过 1 MiB，未读取"));
    // A time stamp far in the future is not a write in progress: waiting for it would keep
    // the file in the inbox forever.
    const double age = wallNow.secondsSince1970 - seconds(st.st_mtim);
    // With a limit of 0.35, a file stamped 0.1 seconds ago is young, while one stamped two hours
    // ahead has an age of -7200 and is read.
    if (age < settleSeconds && age > -settleSeconds) return {Read::Status::young, {}, {}};

    QByteArray bytes;
    // The extra byte shows whether the file grew past the limit after fstat: filling all 1048577
    // bytes means it is too long, without reading further.
    bytes.resize(qsizetype(maxBytes) + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        got += n;
    }
    if (got > maxBytes) return refused(QStringLiteral("文件超过 1 MiB，未读取"));
    bytes.truncate(got);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError has a meaning only after it.
    // Stateless makes a sequence cut off at the end count as an error too.
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return {};
    // Size and time are those from before the read, so a file that was appended to during it fails
    // unchangedSince.
    return {Read::Status::text, std::move(text), {}, qint64(st.st_size), seconds(st.st_mtim)};
}

bool InboxFolder::unchangedSince(const QString& path, const Read& read) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // Comparing doubles exactly works because both went through the same conversion in seconds().
    return S_ISREG(st.st_mode) && qint64(st.st_size) == read.size &&
           seconds(st.st_mtim) == read.modified;
}

std::optional<IoError> InboxFolder::finish(const QString& file, const QString& inbox,
                                           const QString& receipt, Date now) {
    const QString s = stamp(now);
    const QDir dir(inbox);
    const QString receipts = dir.filePath(QStringLiteral("receipts"));
    const QString done = dir.filePath(QStringLiteral("done"));
    if (auto error = AtomicFile::makeFolder(receipts)) return error;
    if (auto error = AtomicFile::makeFolder(done)) return error;
    const QFileInfo info(file);
    const QString receiptPath = QDir(receipts).filePath(s + u'-' + info.completeBaseName() +
                                                        QStringLiteral(".receipt.tsv"));
    // The receipt goes first: if it cannot be written, the file is still in the inbox, and no file
    // reaches "done" unanswered. For "a.b.tsv" the names are the stamp plus "-a.b.receipt.tsv" and
    // the stamp plus "-a.b.tsv".
    if (auto error = AtomicFile::write(receiptPath, receipt.toUtf8())) return error;
    return AtomicFile::moveNoReplace(file, QDir(done).filePath(s + u'-' + info.fileName()));
}

QString InboxFolder::stamp(Date now) {
    // Second 0 gives "19691231-160000", eight hours behind UTC. The C locale keeps the digits
    // ASCII whatever the user's settings.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        qint64(now.secondsSince1970 * 1000.0), QTimeZone(QByteArrayLiteral("America/Los_Angeles")));
    return QLocale::c().toString(at, QStringLiteral("yyyyMMdd-HHmmss"));
}

}  // namespace orvel

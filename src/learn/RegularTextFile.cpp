#include "RegularTextFile.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace orvel {
namespace {

// Text holds no NUL and, of the control characters, only tab, line breaks, form feed and the
// escape of coloured terminal output.
bool looksBinary(const QByteArray& bytes) {
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r' &&
               u != 0x1b;
    });
}

}  // namespace

std::optional<QString> RegularTextFile::read(const QString& path, Limits limits) {
    Loaded loaded = load(path, limits);
    if (loaded.refusal != Refusal::none) return std::nullopt;
    return std::move(loaded.text);
}

RegularTextFile::Loaded RegularTextFile::load(const QString& path, Limits limits) {
    const auto refused = [](Refusal why) { return Loaded{QString(), why}; };
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) {
        return refused(errno == EACCES ? Refusal::unreadable : Refusal::notRegular);
    }
    if (!S_ISREG(link.st_mode)) return refused(Refusal::notRegular);
    // O_NOFOLLOW and O_NONBLOCK: a link or a pipe put in the file's place meanwhile neither
    // leads elsewhere nor holds the reader.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(errno == ELOOP ? Refusal::notRegular : Refusal::unreadable);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refused(Refusal::unreadable);
    if (!S_ISREG(st.st_mode)) return refused(Refusal::notRegular);
    if (st.st_size > limits.maxBytes) return refused(Refusal::tooLarge);
    if (st.st_size < limits.minBytes) return refused(Refusal::tooSmall);

    // Room for what the look saw and one byte more, which tells a file that grew since;
    // growth past the limit is caught in steps.
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limits.maxBytes) break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(limits.maxBytes) + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refused(Refusal::unreadable);
        if (n == 0) break;
        got += n;
    }
    if (got > limits.maxBytes) return refused(Refusal::tooLarge);
    if (got < limits.minBytes) return refused(Refusal::tooSmall);
    bytes.truncate(got);
    if (looksBinary(bytes)) return refused(Refusal::binary);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return refused(Refusal::notUtf8);
    return {std::move(text), Refusal::none};
}

}  // namespace orvel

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

std::optional<QString> RegularTextFile::read(const QString& path, Limits limits) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0 || !S_ISREG(link.st_mode)) return std::nullopt;
    // O_NOFOLLOW and O_NONBLOCK: a link or a pipe put in the file's place meanwhile neither
    // leads elsewhere nor holds the reader.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < limits.minBytes || st.st_size > limits.maxBytes) return std::nullopt;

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
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    if (got > limits.maxBytes || got < limits.minBytes) return std::nullopt;
    bytes.truncate(got);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

}  // namespace orvel

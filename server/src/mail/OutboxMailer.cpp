/*
 * Delivers the sign-in mail by writing it to a file of its own in the outbox folder. Success is
 * reported only once the whole message is written and fsync has passed; if either fails, the file
 * is removed and a Failure returned.
 */
#include "OutboxMailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Tokens.h"

namespace orvel::server {

tl::expected<void, Failure> OutboxMailer::sendLoginCode(std::string_view to,
                                                        std::string_view code) {
    // An existing folder is the normal case after the first mail. mkdir makes one level only, so
    // the parent must exist.
    if (::mkdir(outbox_.c_str(), 0700) != 0 && errno != EEXIST) {
        return tl::make_unexpected(Failure::error(
            std::string("outbox: cannot create the folder: ") + std::strerror(errno)));
    }
    auto random = Tokens::randomHex(8);
    if (!random) return tl::make_unexpected(std::move(random.error()));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The random part separates mails made in the same millisecond; the name also serves as the
    // message ID.
    const std::string name = std::to_string(millis) + "-" + *random;
    // Plain UTF-8: whoever reads the file finds the code in it as it is.
    const std::string message =
        loginMessage(from_, to, code, name + "@orvel-server", BodyEncoding::eightBit);
    const auto path = outbox_ / (name + ".eml");
    // O_EXCL makes a name clash fail instead of overwriting a mail, and 0600 keeps the code
    // readable by the owner alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return tl::make_unexpected(Failure::error(
            std::string("outbox: cannot create a mail file: ") + std::strerror(errno)));
    }
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < message.size()) {
        const ssize_t n = ::write(fd, message.data() + written, message.size() - written);
        // An interrupted call wrote nothing and is repeated; a short write moves the offset on,
        // and a result of 0 counts as failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += std::size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return tl::make_unexpected(Failure::error("outbox: cannot write a mail file"));
    }
    return {};
}

}  // namespace orvel::server

#pragma once

#include <QString>

#include <optional>

namespace orvel {

// Reads a file of the user's as UTF-8 text, but only a regular file that is no link, within a
// size range. A FIFO, a device or a socket is never opened (opening one can block or act on
// it), and a file swapped for one of those between the look and the open is refused too. Any
// thread.
class RegularTextFile {
  public:
    struct Limits {
        qint64 minBytes = 0;
        qint64 maxBytes = 0;
    };
    // The text; nothing when the entry is not a regular file, cannot be read, is outside the
    // limits or is not valid UTF-8.
    static std::optional<QString> read(const QString& path, Limits limits);
};

}  // namespace orvel

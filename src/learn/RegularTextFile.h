#pragma once

#include <QString>

#include <optional>

namespace orvel {

// Reads a file of the user's as UTF-8 text, but only a regular file that is no link, within a
// size range, and only text. A FIFO, a device or a socket is never opened (opening one can
// block or act on it), and a file swapped for one of those between the look and the open is
// refused too. Any thread.
class RegularTextFile {
  public:
    struct Limits {
        qint64 minBytes = 0;
        qint64 maxBytes = 0;
    };
    // Why a file was not read.
    enum class Refusal {
        none,
        notRegular,  // a link, a folder, a pipe, a device, or nothing at all
        unreadable,  // it could not be opened or read
        tooSmall,
        tooLarge,
        notUtf8,
        binary,  // NUL bytes or control characters no text holds
    };
    struct Loaded {
        QString text;  // empty when refused
        Refusal refusal = Refusal::none;
    };

    static Loaded load(const QString& path, Limits limits);
    // The text; nothing when load() refuses the file.
    static std::optional<QString> read(const QString& path, Limits limits);
};

}  // namespace orvel

#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "support/Date.h"
#include "support/IoError.h"

namespace orvel {

// The inbox folder of alias suggestions: "inbox" under the application folder, with "done"
// for processed files and "receipts" for the answers.
class InboxFolder {
  public:
    // What an entry is, seen without following a symbolic link.
    enum class Kind { regular, symlink, directory, device, fifo, other };

    struct Entry {
        QString path;
        Kind kind = Kind::regular;
    };

    // What reading one entry gave.
    struct Read {
        enum class Status {
            text,        // read whole: `text` holds it
            young,       // stamped within settleSeconds of now: it may still be being written
            unreadable,  // gone, no permission or not UTF-8: tried again at the next drain
            refused,     // never to be read: `refusal` says why, for its receipt
        };
        Status status = Status::unreadable;
        QString text;
        QString refusal;
        // The file as it was read, to tell whether it changed before it is finished.
        qint64 size = -1;
        double modified = 0;
    };
    // Whether the file still has the size and time stamp it had when it was read.
    static bool unchangedSince(const QString& path, const Read& read);

    static constexpr double settleSeconds = 0.35;
    static constexpr qint64 maxBytes = 1024 * 1024;

    // The "inbox" folder under root; creates it with "done" and "receipts", private to the user
    // (0700), and makes existing ones private (errors ignored).
    static QString inbox(const QString& root);
    // The entries to read now, sorted by name as plain text (so "10.tsv" comes before
    // "9.tsv"): not hidden, extension "tsv", "csv", "txt" or "md" in any letter case. Entries
    // that are not regular files are listed too, with their kind, so that they can be
    // answered; empty when the folder cannot be listed.
    static QList<Entry> pendingFiles(const QString& inbox);
    // Reads one entry without following a link and without blocking on a pipe; refuses
    // anything but a regular file of at most maxBytes. `wallNow` is the clock of the file
    // system's time stamps. Any thread.
    static Read read(const QString& path, Date wallNow);
    // Writes the receipt into "receipts" and moves the file into "done", both under the stamp
    // of `now` in Pacific time; what was done before a failure stays.
    static std::optional<IoError> finish(const QString& file, const QString& inbox,
                                         const QString& receipt, Date now);
    // "yyyyMMdd-HHmmss" in the time zone America/Los_Angeles, whatever the machine's own.
    static QString stamp(Date now);
};

}  // namespace orvel

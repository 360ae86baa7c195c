#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "support/IoError.h"

namespace orvel {

// File operations that are all-or-nothing for readers and after a crash: a reader sees the
// old content or the new, never a part of either.
class AtomicFile {
  public:
    // Replaces the file's content: the bytes go to a temporary file in the same folder, are
    // flushed to disk, the temporary file is renamed over the destination, and the folder is
    // flushed so that the rename survives a crash.
    static std::optional<IoError> write(const QString& path, const QByteArray& data);
    // Renames a file to a name that must be free; never replaces another file (EEXIST). The
    // folder is flushed afterwards.
    static std::optional<IoError> moveNoReplace(const QString& from, const QString& to);
    // Renames a file over the destination in one step: until the rename succeeds the old
    // destination stays whole. The folder is flushed afterwards.
    static std::optional<IoError> moveReplace(const QString& from, const QString& to);
    // Creates the folder and its parents, private to the user (0700).
    static std::optional<IoError> makeFolder(const QString& path);

    // Test seam: before each system call of write() and moveNoReplace() the hook may answer
    // an errno value to fail that call with (0 lets it run).
    enum class Step { create, write, sync, rename, syncFolder };
    using FaultHook = std::function<int(Step step, const QString& path)>;
    static FaultHook setFaultHook(FaultHook hook);  // answers the previous hook
};

}  // namespace orvel

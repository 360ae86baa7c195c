#pragma once

#include <memory>

#include <QString>

namespace orvel {

// A file-system failure: an errno value, or a failure of our own file layer that may wrap
// the errno it came from.
struct IoError {
    enum class Domain { posix, file };
    enum FileCode { fileWriteFailed = 1, fileWriteOutOfSpace = 2, fileOpenFailed = 3 };

    Domain domain = Domain::posix;
    int code = 0;
    std::shared_ptr<const IoError> underlying;

    static IoError posix(int errnoValue) { return {Domain::posix, errnoValue, nullptr}; }
    static IoError file(int fileCode, std::shared_ptr<const IoError> cause = nullptr) {
        return {Domain::file, fileCode, std::move(cause)};
    }
    QString description() const;
};

// True when a file-system error means the disk (or the user's quota) is full, following the
// chain of underlying errors as deep as it goes.
bool isDiskFullWrite(const IoError& error);

}  // namespace orvel

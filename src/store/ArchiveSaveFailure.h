#pragma once

namespace orvel {

// Why writing an audio file failed.
enum class ArchiveSaveFailure { tooShort, diskFull, writeFailed };

// The case name, used in log lines.
constexpr const char* caseName(ArchiveSaveFailure failure) {
    switch (failure) {
        case ArchiveSaveFailure::tooShort:
            return "tooShort";
        case ArchiveSaveFailure::diskFull:
            return "diskFull";
        case ArchiveSaveFailure::writeFailed:
            return "writeFailed";
    }
    return "writeFailed";
}

}  // namespace orvel

#pragma once

namespace orvel::DictationGate {

// Why writing an audio file failed.
enum class ArchiveSaveFailure { tooShort, diskFull, writeFailed };

// The case name, used in log lines.
constexpr const char* name(ArchiveSaveFailure failure) {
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

}  // namespace orvel::DictationGate

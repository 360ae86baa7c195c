/*
 * Maps each output mode to its stored text and its display name, and turns stored text back into a
 * mode.
 */
#include "OutputMode.h"

namespace orvel {

QString rawValue(OutputMode mode) {
    switch (mode) {
        case OutputMode::raw:
            return QStringLiteral("raw");
        case OutputMode::clean:
            return QStringLiteral("clean");
        case OutputMode::organize:
            return QStringLiteral("organize");
        case OutputMode::answer:
            return QStringLiteral("answer");
    }
    return {};
}

QString label(OutputMode mode) {
    switch (mode) {
        case OutputMode::raw:
            return QStringLiteral("原话");
        case OutputMode::clean:
            return QStringLiteral("清理");
        case OutputMode::organize:
            return QStringLiteral("整理");
        case OutputMode::answer:
            return QStringLiteral("回答");
    }
    return {};
}

// Searches allOutputModes through rawValue, so reading and writing share one spelling table; a
// mode missing from that array would be written but never read back.
template <>
std::optional<OutputMode> fromRaw<OutputMode>(const QString& raw) {
    for (OutputMode mode : allOutputModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

}  // namespace orvel

/*
 * Maps a hot key choice to its raw text, its on-screen name and the watched key, and raw text back
 * to a choice.
 */
#include "HotkeyChoice.h"

namespace orvel::HotkeyChoices {

QString rawValue(HotkeyChoice choice) {
    switch (choice) {
        case HotkeyChoice::rightAlt:
            return QStringLiteral("rightOption");
        case HotkeyChoice::leftAlt:
            return QStringLiteral("leftOption");
    }
    return {};
}

QString displayName(HotkeyChoice choice) {
    switch (choice) {
        case HotkeyChoice::rightAlt:
            return QStringLiteral("右侧 Alt");
        case HotkeyChoice::leftAlt:
            return QStringLiteral("左侧 Alt");
    }
    return {};
}

// Searches through rawValue, so "leftOption" gives leftAlt; the match is exact, and other text,
// empty included, gives nullopt.
std::optional<HotkeyChoice> fromRaw(const QString& raw) {
    for (HotkeyChoice c : all) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

KeyEdge::Key key(HotkeyChoice choice) {
    return choice == HotkeyChoice::leftAlt ? KeyEdge::Key::leftAlt : KeyEdge::Key::rightAlt;
}

}  // namespace orvel::HotkeyChoices

#pragma once

#include <QString>

#include <array>
#include <optional>

#include "platform/KeyEventSource.h"

namespace orvel {

// Which Alt key is the dictation hot key. Stored under the settings key "hotkey".
enum class HotkeyChoice { rightAlt, leftAlt };

namespace HotkeyChoices {

inline constexpr std::array<HotkeyChoice, 2> all = {HotkeyChoice::rightAlt, HotkeyChoice::leftAlt};
inline constexpr HotkeyChoice defaultChoice = HotkeyChoice::rightAlt;

QString rawValue(HotkeyChoice choice);
// How every screen names the key: "右侧 Alt", "左侧 Alt".
QString displayName(HotkeyChoice choice);
std::optional<HotkeyChoice> fromRaw(const QString& raw);
// The key watched for the choice.
KeyEdge::Key key(HotkeyChoice choice);

}  // namespace HotkeyChoices
}  // namespace orvel

#pragma once

#include <QtGlobal>

namespace orvel {

// Modifier keys physically held, as bit flags.
namespace ModifierFlag {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;    // Alt, AltGr
inline constexpr quint64 command = 0x100000;  // Super
inline constexpr quint64 anyHeld = shift | control | option | command;
}  // namespace ModifierFlag

// The hardware modifier state: which modifier keys are down right now, whatever window has
// the focus. Main thread.
class ModifierState {
  public:
    virtual ~ModifierState() = default;
    virtual quint64 hardwareFlags() = 0;
};

}  // namespace orvel

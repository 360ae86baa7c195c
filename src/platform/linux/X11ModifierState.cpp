#include "X11ModifierState.h"

#include <X11/Xlib.h>

namespace orvel {

quint64 X11ModifierState::hardwareFlags() {
    std::lock_guard lock(mutex_);
    if (!display_ || !*display_) display_ = std::make_unique<X11Display>();
    if (!*display_) return 0;
    Display* d = display_->get();
    char keys[32] = {};
    XQueryKeymap(d, keys);
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return 0;
    // Modifier rows: Shift, Lock, Control, Mod1 (Alt), Mod2 (Num Lock), Mod3, Mod4 (Super),
    // Mod5 (AltGr). Lock and Num Lock are latched, not held.
    static constexpr quint64 rowFlag[8] = {ModifierFlag::shift,
                                           0,
                                           ModifierFlag::control,
                                           ModifierFlag::option,
                                           0,
                                           0,
                                           ModifierFlag::command,
                                           ModifierFlag::option};
    quint64 flags = 0;
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const int code = map->modifiermap[row * map->max_keypermod + i];
            if (code != 0 && (keys[code / 8] >> (code % 8)) & 1) flags |= rowFlag[row];
        }
    }
    XFreeModifiermap(map);
    return flags;
}

}  // namespace orvel

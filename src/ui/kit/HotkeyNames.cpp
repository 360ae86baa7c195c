/*
 * Maps leftAlt to its label and any other value to the right one.
 */
#include "HotkeyNames.h"

namespace orvel {

QString HotkeyNames::of(HotkeyChoice choice) {
    return choice == HotkeyChoice::leftAlt ? QStringLiteral("左侧 Alt")
                                           : QStringLiteral("右侧 Alt");
}

}  // namespace orvel

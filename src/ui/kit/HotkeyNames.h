#pragma once

#include <QString>

#include "capture/HotkeyChoice.h"

namespace orvel {

// How every screen names the hot key: "右侧 Alt", "左侧 Alt".
namespace HotkeyNames {

QString of(HotkeyChoice choice);

}  // namespace HotkeyNames
}  // namespace orvel

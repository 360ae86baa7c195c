#pragma once

namespace orvel {

// The result of waiting for the user to let go of modifier keys before typing.
enum class ModifierWait { released, timedOut, cancelled };

}  // namespace orvel

#pragma once

#include <QTemporaryDir>

namespace orvel::test {

// Points this process's XDG data, config and runtime folders into `home`, creating them (the
// runtime one private to the user, as the XDG rules want); every process started from here
// inherits them. False when a folder could not be made.
bool useXdgHome(const QTemporaryDir& home);

}  // namespace orvel::test

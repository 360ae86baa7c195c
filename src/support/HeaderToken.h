#pragma once

#include <QString>

namespace orvel {

// Visible ASCII only, at least one character: what may go into an HTTP header line unchanged.
// The backend's credentials and sessions are such tokens; anything else could end one header
// and start another.
bool isHeaderToken(const QString& value);

}  // namespace orvel

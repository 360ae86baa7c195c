#pragma once

#include <chrono>

namespace orvel::server {

// Seconds since 1970 with sub-second precision, the time format of stored rows.
inline double unixTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace orvel::server

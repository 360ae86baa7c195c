/*
 * Reads the system clock as fractional seconds since the epoch.
 */
#include "Date.h"

#include <chrono>

namespace orvel {

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

}  // namespace orvel

#pragma once

#include <compare>

namespace orvel {

// A point in time as seconds since 1970 (UTC), with sub-millisecond precision: the form
// times take in the databases and on the wire.
struct Date {
    double secondsSince1970 = 0;

    static constexpr Date fromSeconds(double seconds) { return Date{seconds}; }
    static Date now();  // the wall clock; code that must run on virtual time asks the Scheduler

    constexpr double operator-(Date other) const {
        return secondsSince1970 - other.secondsSince1970;
    }
    constexpr Date operator+(double seconds) const { return Date{secondsSince1970 + seconds}; }
    constexpr Date operator-(double seconds) const { return Date{secondsSince1970 - seconds}; }
    constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace orvel

/*
 * Draws from a generator kept per thread, so calls share no state; the bounds are first put in
 * order, as the distribution requires.
 */
#include "RetryAfter.h"

#include <algorithm>
#include <random>

namespace orvel::server {

std::string retryAfterSeconds(long least, long most) {
    thread_local std::minstd_rand random{std::random_device{}()};
    least = std::max(1L, least);
    most = std::max(least, most);
    return std::to_string(std::uniform_int_distribution<long>(least, most)(random));
}

}  // namespace orvel::server

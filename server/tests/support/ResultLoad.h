#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::server::test {

// Bounded load on POST api/result over loopback: each request carries a distinct audio_ms, so
// that every acknowledged row can be looked for in the database afterwards.
class ResultLoad {
  public:
    struct Outcome {
        std::vector<std::int64_t> acknowledged;  // audio_ms of every request answered 200
        std::vector<double> latenciesMs;         // of the acknowledged requests
        std::size_t failures = 0;
        double seconds = 0;
    };

    // Runs `connections` client threads until `duration` has passed or `maxRequests` were
    // sent. Numbers start at `firstNumber`.
    static Outcome run(int port, const std::string& credential, int connections,
                       std::chrono::milliseconds duration, std::size_t maxRequests,
                       std::int64_t firstNumber = 1);
};

// The value below which `fraction` of the sorted samples lie.
double percentile(std::vector<double> samples, double fraction);

}  // namespace orvel::server::test

/*
 * Client threads draw numbers from one shared counter and post each as audio_ms, so a number goes
 * out at most once per run. Each thread tallies its own outcome and merges it under the mutex when
 * it ends, and the total is returned after all are joined. The acknowledged numbers therefore come
 * grouped by thread, not in ascending order.
 */
#include "ResultLoad.h"

#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "TestRequests.h"

namespace orvel::server::test {

ResultLoad::Outcome ResultLoad::run(int port, const std::string& credential, int connections,
                                    std::chrono::milliseconds duration, std::size_t maxRequests,
                                    std::int64_t firstNumber) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + duration;
    std::atomic<std::int64_t> next{firstNumber};
    // One past the last number: 1000 requests from 1 give 1001, so 1 to 1000 may be sent.
    const std::int64_t last = firstNumber + std::int64_t(maxRequests);
    std::mutex mutex;
    Outcome outcome;

    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&] {
            auto client = keepAliveClient(port, std::chrono::seconds(5));
            client.set_connection_timeout(std::chrono::seconds(2));
            const httplib::Headers headers = {{"Authorization", "Bearer " + credential},
                                              {"X-Orvel-Version", "0.1.0"}};
            Outcome mine;
            // Checked between requests, so one under way at the deadline still finishes and
            // counts, and the run can outlast its duration.
            while (Clock::now() < deadline) {
                // The atomic increment gives every thread a different number; a failed request
                // does not hand its number back.
                const std::int64_t number = next++;
                if (number >= last) break;
                const std::string body =
                    R"({"result":"quality_dictation","metrics":{"audio_ms":)" +
                    std::to_string(number) +
                    R"(,"finish_to_insert_ms":120,"output_chars":42,"route":"cloud"}})";
                // Taken after the body is built, so that the latency covers the request alone.
                const auto sent = Clock::now();
                const auto res = client.Post("/api/result", headers, body, "application/json");
                if (res && res->status == 200) {
                    mine.acknowledged.push_back(number);
                    mine.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                } else {
                    ++mine.failures;
                    // A server that is gone refuses at once; do not spin on it.
                    if (!res) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            const std::lock_guard lock(mutex);
            outcome.acknowledged.insert(outcome.acknowledged.end(), mine.acknowledged.begin(),
                                        mine.acknowledged.end());
            outcome.latenciesMs.insert(outcome.latenciesMs.end(), mine.latenciesMs.begin(),
                                       mine.latenciesMs.end());
            outcome.failures += mine.failures;
        });
    }
    for (auto& thread : threads) thread.join();
    // Measured after the joins, so it includes requests that ran past the deadline.
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return outcome;
}

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Ten samples at 0.5 give index 5; at 1.0 the product is 10, which the minimum holds to the
    // last index, 9.
    const auto index = std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())));
    return samples[index];
}

}  // namespace orvel::server::test

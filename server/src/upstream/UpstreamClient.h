#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::server {

// What came back from one upstream call.
struct UpstreamReply {
    enum class Outcome {
        Answered,     // an HTTP answer arrived; status and body are set
        TimedOut,     // no complete answer within the time allowed
        Unreachable,  // connection failed, or the answer was malformed or too large
    };
    Outcome outcome = Outcome::Unreachable;
    long status = 0;
    std::string body;
};

// One field of a multipart upload; the value is borrowed and must outlive the call.
struct UpstreamFormField {
    std::string name;
    std::string_view value;
    std::string fileName;     // set for a file part
    std::string contentType;  // set for a file part
};

// Calls the upstream speech and chat APIs with the server's key. Redirects are not followed,
// only http and https are spoken, and every call ends within the configured time. Thread-safe;
// connections are kept and reused between calls.
class UpstreamClient {
  public:
    // The largest answer taken from upstream.
    static constexpr std::size_t kMaxReplyBytes = std::size_t{4} * 1024 * 1024;

    UpstreamClient(std::string baseUrl, std::string key, std::chrono::milliseconds timeout,
                   std::chrono::milliseconds connectTimeout);
    ~UpstreamClient();
    UpstreamClient(const UpstreamClient&) = delete;
    UpstreamClient& operator=(const UpstreamClient&) = delete;

    // POST {base}{path} with a JSON body.
    UpstreamReply postJson(std::string_view path, const std::string& json);

    // POST {base}{path} as multipart/form-data, fields in the given order.
    UpstreamReply postForm(std::string_view path, const std::vector<UpstreamFormField>& fields);

    // Ends the calls in progress and every later one at once, as unreachable: for a shutdown
    // whose deadline has passed.
    void abortAll() { aborted_ = true; }

  private:
    void* acquireHandle();
    void releaseHandle(void* handle);
    UpstreamReply perform(void* handle, std::string_view path, void* extraHeaders);

    const std::string baseUrl_;
    const std::string authorization_;
    const std::chrono::milliseconds timeout_;
    const std::chrono::milliseconds connectTimeout_;
    std::atomic<bool> aborted_{false};
    std::mutex poolMutex_;
    std::vector<void*> idleHandles_;  // guarded by poolMutex_
};

}  // namespace orvel::server

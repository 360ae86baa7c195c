/*
 * An HTTP server on its own thread passes each POST under /v1/ to answer(), which reads the body,
 * records the call, picks a scripted answer and sends it, after a delay if one is set. Test
 * threads and request workers share the scripts and records under one mutex. The condition
 * variable on that mutex lets shutdown cut delays short.
 */
#include "FakeUpstream.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace orvel::server::test {

FakeUpstream::FakeUpstream() {
    // A delayed answer occupies its worker for the whole delay, so the pool size limits how many
    // can wait at once.
    http_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    http_.set_tcp_nodelay(true);
    // Like a real API, keep connections for many requests; httplib's default closes after 5.
    http_.set_keep_alive_max_count(1000);
    http_.Post(R"(/v1/.*)",
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { answer(req, res, reader); });
    // Binding before the thread starts fixes the port, so url() is valid once the constructor
    // returns.
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeUpstream::~FakeUpstream() {
    {
        // Changed under the mutex, so a handler between checking stopped_ and going to sleep
        // cannot miss the notify.
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    http_.stop();
    thread_.join();
}

void FakeUpstream::queue(const std::string& path, Answer answer) {
    const std::lock_guard lock(mutex_);
    queued_[path].push_back(std::move(answer));
}

void FakeUpstream::setDefault(const std::string& path, Answer answer) {
    const std::lock_guard lock(mutex_);
    defaults_[path] = std::move(answer);
}

void FakeUpstream::recordBodies(bool on) {
    const std::lock_guard lock(mutex_);
    recordBodies_ = on;
}

std::vector<FakeUpstream::Call> FakeUpstream::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeUpstream::callCount() const {
    const std::lock_guard lock(mutex_);
    return callCount_;
}

std::string FakeUpstream::chatAnswer(const std::string& content) {
    return nlohmann::json{
        {"id", "fake"},
        {"choices",
         nlohmann::json::array(
             {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
        .dump();
}

void FakeUpstream::answer(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    // httplib would parse a multipart body itself; the tests want the bytes as they came.
    auto& headers = const_cast<httplib::Headers&>(req.headers);
    const auto type = headers.find("Content-Type");
    std::string contentType;
    if (type != headers.end())
        contentType = std::exchange(type->second, "application/octet-stream");
    std::string body;
    reader([&](const char* data, size_t length) {
        body.append(data, length);
        return true;
    });
    // Put back before the call is recorded, so that the record shows the type the client sent.
    if (type != headers.end()) type->second = contentType;

    Answer scripted;
    {
        std::unique_lock lock(mutex_);
        ++callCount_;
        // Recorded before the delay, so calls() already shows a request that is still waiting for
        // its answer.
        calls_.push_back({req.path, req.get_header_value("Authorization"),
                          req.get_header_value("Content-Type"),
                          recordBodies_ ? std::move(body) : std::string()});
        auto& queue = queued_[req.path];
        // Queued answers go first, each used once; then the path's default, which stays; with
        // neither, the Answer's own 200 and "{}" remain.
        if (!queue.empty()) {
            scripted = std::move(queue.front());
            queue.pop_front();
        } else if (const auto it = defaults_.find(req.path); it != defaults_.end()) {
            scripted = it->second;
        }
        if (scripted.delay.count() > 0) {
            // The wait releases the mutex, so other requests are answered meanwhile.
            stopping_.wait_for(lock, scripted.delay, [this] { return stopped_; });
        }
    }
    res.status = scripted.status;
    res.set_content(scripted.body, "application/json");
}

}  // namespace orvel::server::test

/*
 * Sends POST requests with libcurl and sorts each result into answered, timed out or unreachable.
 * postJson() and postForm() take a handle from the pool, set their body on it, let perform() add
 * the common options and run the transfer, then give the handle back, which resets it. Bodies are
 * not copied, so they must stay alive until the transfer is over. The pool is shared under a
 * mutex, while a handle in use belongs to one call alone.
 */
#include "UpstreamClient.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace orvel::server {

namespace {

// More idle connections than this are closed rather than kept.
constexpr std::size_t kMaxIdleHandles = 64;

struct Sink {
    std::string body;
    bool tooLarge = false;
};

// Called by curl for each piece of the answer. Returning fewer bytes than were offered makes the
// transfer fail, so a reply over the limit ends as unreachable; one of exactly kMaxReplyBytes
// still passes.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->body.size() + bytes > UpstreamClient::kMaxReplyBytes) {
        sink->tooLarge = true;
        return 0;  // ends the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

struct ReadCursor {
    std::string_view data;
    size_t offset = 0;
};

// Copies what fits and moves the cursor on. At the end of the value n is 0, which curl takes as
// the end of the data.
size_t readPart(char* buffer, size_t size, size_t count, void* user) {
    auto* cursor = static_cast<ReadCursor*>(user);
    const size_t n = std::min(size * count, cursor->data.size() - cursor->offset);
    std::memcpy(buffer, cursor->data.data() + cursor->offset, n);
    cursor->offset += n;
    return n;
}

// Lets curl rewind a part when it has to send the body again, for example after a reused
// connection turns out to be closed. An offset equal to the size is valid and means the end.
int seekPart(void* user, curl_off_t offset, int origin) {
    auto* cursor = static_cast<ReadCursor*>(user);
    if (origin != SEEK_SET || offset < 0 || size_t(offset) > cursor->data.size()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    cursor->offset = size_t(offset);
    return CURL_SEEKFUNC_OK;
}

// Asks curl to end the transfer once the client has been aborted.
int abortCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

UpstreamClient::UpstreamClient(std::string baseUrl, std::string key,
                               std::chrono::milliseconds timeout,
                               std::chrono::milliseconds connectTimeout)
    : baseUrl_(std::move(baseUrl)),
      authorization_("Authorization: Bearer " + key),
      timeout_(timeout),
      connectTimeout_(connectTimeout) {
    // The global setup runs once per process, however many clients there are, and before any of
    // them creates a handle.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees idle handles only. A handle still in a call is not in the list, so all calls must have
// returned before the client is destroyed.
UpstreamClient::~UpstreamClient() {
    for (void* handle : idleHandles_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

// Takes the handle returned last, or makes a new one outside the lock when none is idle. The
// result is null when curl cannot create one.
void* UpstreamClient::acquireHandle() {
    {
        const std::lock_guard lock(poolMutex_);
        if (!idleHandles_.empty()) {
            void* handle = idleHandles_.back();
            idleHandles_.pop_back();
            return handle;
        }
    }
    return curl_easy_init();
}

void UpstreamClient::releaseHandle(void* handle) {
    auto* curl = static_cast<CURL*>(handle);
    // Drops the options of the last call (its body and headers point at freed memory) but
    // keeps the open connection for the next one.
    curl_easy_reset(curl);
    {
        const std::lock_guard lock(poolMutex_);
        if (idleHandles_.size() < kMaxIdleHandles) {
            idleHandles_.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(curl);
}

// Takes ownership of extraHeaders, which may be null. The caller must have set the body already,
// and must release the handle afterwards, since its options still point at locals of this method.
UpstreamReply UpstreamClient::perform(void* handle, std::string_view path, void* extraHeaders) {
    auto* curl = static_cast<CURL*>(handle);
    std::unique_ptr<curl_slist, SlistDeleter> headers(static_cast<curl_slist*>(extraHeaders));
    // The append returns the head of the list, which is new when the list was empty, so ownership
    // is released and taken back around each call.
    headers.reset(curl_slist_append(headers.release(), authorization_.c_str()));
    headers.reset(curl_slist_append(headers.release(), "Accept: application/json"));
    // curl would otherwise wait for a "100 Continue" before sending a large body.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    const std::string url = baseUrl_ + std::string(path);
    Sink sink;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is therefore an ordinary answer with a 3xx status, which UpstreamFailure reports
    // as 502.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which does not work with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeout_.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeout_.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "orvel-server");
    // Despite its name this switches progress calls on; without it abortCheck would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &aborted_);

    const CURLcode rc = curl_easy_perform(curl);
    UpstreamReply reply;
    // Covers the connect timeout as well as the total one. Other errors, an abort included, keep
    // the default outcome, Unreachable, and a partly received body is dropped.
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        reply.outcome = UpstreamReply::Outcome::TimedOut;
    } else if (rc == CURLE_OK && !sink.tooLarge) {
        reply.outcome = UpstreamReply::Outcome::Answered;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        reply.body = std::move(sink.body);
    }
    return reply;
}

UpstreamReply UpstreamClient::postJson(std::string_view path, const std::string& json) {
    void* handle = acquireHandle();
    if (handle == nullptr) return {};
    auto* curl = static_cast<CURL*>(handle);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.data());
    // With an explicit size curl does not look for a terminating zero. The text itself is only
    // borrowed.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(json.size()));
    auto reply =
        perform(handle, path, curl_slist_append(nullptr, "Content-Type: application/json"));
    releaseHandle(handle);
    return reply;
}

UpstreamReply UpstreamClient::postForm(std::string_view path,
                                       const std::vector<UpstreamFormField>& fields) {
    void* handle = acquireHandle();
    if (handle == nullptr) return {};
    auto* curl = static_cast<CURL*>(handle);
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl));
    // The cursors live until the transfer is over; the values are read in place, not copied.
    std::vector<ReadCursor> cursors(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        cursors[i].data = field.value;
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, field.name.c_str());
        curl_mime_data_cb(part, curl_off_t(field.value.size()), readPart, seekPart, nullptr,
                          &cursors[i]);
        if (!field.fileName.empty()) curl_mime_filename(part, field.fileName.c_str());
        if (!field.contentType.empty()) curl_mime_type(part, field.contentType.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    auto reply = perform(handle, path, nullptr);
    releaseHandle(handle);
    return reply;
}

}  // namespace orvel::server

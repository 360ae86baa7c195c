/*
 * Sends one login code by SMTP, blocking the calling thread until the relay has answered or the
 * time limit ends. The message text is built first, then a curl handle made for this one mail
 * hands it out through a read callback. Handle, recipient list and upload cursor are locals of the
 * call, so no state is shared between two mails.
 */
#include "SmtpMailer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Tokens.h"

namespace orvel::server {

namespace {

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Upload {
    std::string_view data;
    std::size_t offset = 0;
};

// libcurl calls this until it returns 0, which marks the end of the mail. With 10 bytes left and
// room for 4, the calls return 4, 4, 2 and then 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& upload = *static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload.data.size() - upload.offset);
    std::memcpy(buffer, upload.data.data() + upload.offset, n);
    upload.offset += n;
    return n;
}

}  // namespace

tl::expected<void, Failure> SmtpMailer::sendLoginCode(std::string_view to, std::string_view code) {
    auto random = Tokens::randomHex(12);
    if (!random) return tl::make_unexpected(std::move(random.error()));
    // Without an "@", find gives npos, and npos + 1 wraps to 0, so the whole sender string becomes
    // the domain.
    const std::string domain = settings_.from.substr(settings_.from.find('@') + 1);
    const std::string message = loginMessage(settings_.from, to, code, *random + "@" + domain);

    std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
    if (!curl) return tl::make_unexpected(Failure::error("smtp: cannot create a curl handle"));
    const std::string sender = "<" + settings_.from + ">";
    const std::string recipient = "<" + std::string(to) + ">";
    std::unique_ptr<curl_slist, ListCloser> recipients(
        curl_slist_append(nullptr, recipient.c_str()));
    // libcurl keeps only pointers to this cursor and to the recipient list, so both must outlive
    // curl_easy_perform.
    Upload upload{message};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its timeouts, which a process with several threads
    // cannot have.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings_.timeoutMs);
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     settings_.password.empty() ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
    if (!settings_.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        return tl::make_unexpected(Failure::error(std::string("smtp: ") + curl_easy_strerror(rc)));
    }
    return {};
}

}  // namespace orvel::server

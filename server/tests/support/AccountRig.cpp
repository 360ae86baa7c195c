/*
 * Signs a test account in the way a user would: it asks the server for a code, finds that code in
 * the mail files of the outbox folder, and redeems it for a session. The rig sets up the chosen
 * store, runs a server on it and passes its own client and outbox to the free functions, which
 * also work without a rig. A step that fails gives an empty string or nullopt, so callers must
 * check the result before using it.
 */
#include "AccountRig.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace orvel::server::test {

namespace {

std::string base64Decoded(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        if (c >= '0' && c <= '9') value = c - '0' + 52;
        if (c == '+') value = 62;
        if (c == '/') value = 63;
        // Skips padding and the line breaks that mail puts into base64.
        if (value < 0) continue;
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        // Each character adds six bits, and a byte is taken off the top once eight are there. For
        // "TW" the buffer is 19 * 64 + 22 = 1238 with 12 bits; shifted right by 4 it gives 77,
        // "M", and 4 bits wait for the next character.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> codeFromMail(const std::string& mail) {
    // The code must stand alone on a line, indented by four spaces, so other eight-character words
    // in the text don't match.
    static const std::regex kCode("\n    ([A-Z0-9]{8})\r\n");
    const auto bodyStart = mail.find("\r\n\r\n");
    if (bodyStart == std::string::npos) return std::nullopt;
    // Keeps the line end of the last header, so the encoding is found even when it comes last.
    const std::string head = mail.substr(0, bodyStart + 2);
    const bool base64 = head.find("\r\nContent-Transfer-Encoding: base64\r\n") != std::string::npos;
    const std::string body =
        base64 ? base64Decoded(mail.substr(bodyStart + 4)) : mail.substr(bodyStart + 4);
    std::smatch match;
    if (!std::regex_search(body, match, kCode)) return std::nullopt;
    return match[1].str();
}

std::optional<std::string> codeFromOutbox(const std::filesystem::path& outbox,
                                          const std::string& email) {
    std::error_code ec;
    std::optional<std::string> newest;
    std::filesystem::file_time_type newestTime;
    std::string newestName;
    for (const auto& entry : std::filesystem::directory_iterator(outbox, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string mail = text.str();
        // The line ends on both sides make the whole address match, not a part of a longer one.
        if (mail.find("\r\nTo: " + email + "\r\n") == std::string::npos) continue;
        const auto code = codeFromMail(mail);
        if (!code) continue;
        const auto time = entry.last_write_time(ec);
        const std::string name = entry.path().filename().string();
        // Mails written within one tick of the file clock have equal times; the greater file name
        // then decides, since directory order is unspecified.
        if (!newest || time > newestTime || (time == newestTime && name > newestName)) {
            newest = code;
            newestTime = time;
            newestName = name;
        }
    }
    return newest;
}

std::size_t outboxSize(const std::filesystem::path& outbox) {
    std::error_code ec;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(outbox, ec)) {
        count += entry.path().extension() == ".eml";
    }
    return count;
}

httplib::Headers bearer(const std::string& session) {
    return {{"Authorization", "Bearer " + session}};
}

std::string signIn(httplib::Client& client, const std::filesystem::path& outbox,
                   const std::string& email, const std::string& installId) {
    const auto requested = client.Post("/api/login/request",
                                       nlohmann::json{{"email", email}}.dump(), "application/json");
    if (!requested || requested->status != 200) return {};
    // The mail is looked for once, without waiting, so it has to be in the outbox by the time the
    // request is answered.
    const auto code = codeFromOutbox(outbox, email);
    if (!code) return {};
    const auto redeemed = client.Post(
        "/api/login/redeem", nlohmann::json{{"code", *code}, {"install_id", installId}}.dump(),
        "application/json");
    if (!redeemed || redeemed->status != 200) return {};
    const auto body = nlohmann::json::parse(redeemed->body, nullptr, false);
    const auto session = body.is_object() ? body.find("session") : body.end();
    if (session == body.end() || !session->is_string()) return {};
    return session->get<std::string>();
}

// The store adjusts the configuration before the server is built from it.
AccountRig::AccountRig(StoreKind kind, ServerConfig config) : store_(kind) {
    server_ = std::make_unique<InProcessServer>(store_.configure(std::move(config)));
}

std::string AccountRig::signIn(const std::string& email, const std::string& installId) {
    auto http = client();
    // Qualified because the member function hides the free one.
    return test::signIn(http, outbox(), email, installId);
}

}  // namespace orvel::server::test

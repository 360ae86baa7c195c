/*
 * Registers an install id and answers with a fresh credential for it. The store gets the token's
 * SHA-256 and the client gets the token, so this reply is the one place where it is given out.
 */
#include "InstallRoute.h"

#include "JsonInput.h"
#include "JsonReply.h"
#include "Log.h"
#include "Tokens.h"
#include "UnixTime.h"

namespace orvel::server {

bool InstallRoute::isInstallId(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The four dash positions give the 8-4-4-4-12 grouping. Upper-case digits are refused, so
        // one id cannot be registered under two spellings.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void InstallRoute::handle(const HttpRequest&, const std::string& body, HttpResponse& res) {
    const auto json = parseJsonObject(body);
    if (!json) return replyError(res, 400, "expected a JSON object");
    const std::string* installId = stringMember(*json, "install_id");
    if (installId == nullptr || !isInstallId(*installId)) {
        return replyError(res, 400, "install_id must be a lower-case UUID");
    }
    // Each step runs only if the one before succeeded. The token is passed on after its hash has
    // been stored, so a client never receives a credential that the store refused.
    const auto credential = Tokens::newCredential().and_then([&](std::string token) {
        return store_.addInstallCredential(*installId, Tokens::sha256Hex(token), unixTime())
            .map([&] { return std::move(token); });
    });
    if (!credential) {
        logLine("install register: " + credential.error().message);
        return replyError(res, 500, "registration failed, try again later");
    }
    replyJson(res, 200, nlohmann::json{{"credential", *credential}});
}

}  // namespace orvel::server

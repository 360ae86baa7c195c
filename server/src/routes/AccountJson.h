#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "store/AccountRecords.h"

namespace orvel::server {

// The account routes' wire forms: checks what clients send (an error is a short message for the
// client) and writes what they read.
class AccountJson {
  public:
    // The address trimmed and in lower case; nullopt unless it is one plain address (printable
    // ASCII without spaces or the characters that would change a mail header or the SMTP
    // envelope, one "@", a "." after it).
    static std::optional<std::string> email(std::string_view raw);

    // A lower-case UUID, the form of install ids and cloud ids.
    static bool isUuid(std::string_view text);

    // One pushed history record, reduced to the keys the contract names.
    static tl::expected<HistoryRecord, std::string> historyRecord(const nlohmann::json& item);
    // A stored record as pulls give it, with hasAudio.
    static nlohmann::json historyItem(const HistoryRecord& record);

    // A dictionary push; every key of every term and alias is required with its type.
    static tl::expected<Lexicon, std::string> lexicon(const nlohmann::json& body);
    // One entry of a dictionary answer.
    static nlohmann::json termJson(const LexiconTerm& term);
    static nlohmann::json aliasJson(const LexiconAlias& alias);
};

}  // namespace orvel::server

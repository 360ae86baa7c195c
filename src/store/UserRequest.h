#pragma once

#include <QString>

#include <optional>

#include "support/Date.h"

namespace orvel {

// A free-text request to the maker, stored first and delivered afterwards.
struct UserRequest {
    qint64 id = 0;
    QString text;
    Date createdAt;
    std::optional<Date> submittedAt;
    std::optional<QString> remoteId;
    std::optional<QString> lastError;

    bool isSubmitted() const { return submittedAt.has_value(); }
    bool operator==(const UserRequest&) const = default;
};

}  // namespace orvel

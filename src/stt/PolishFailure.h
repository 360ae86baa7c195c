#pragma once

#include <QJsonParseError>
#include <QString>

#include <variant>

#include "BlockedBySecureInput.h"
#include "support/OrvelError.h"
#include "support/UrlError.h"

namespace orvel {

// Why the polish step gave no result: its own error (missing credential, refused or
// unusable answer), secure input, a failed request, or a body that is not JSON at all.
using PolishFailure =
    std::variant<OrvelError, BlockedBySecureInput, UrlErrorCode, QJsonParseError::ParseError>;

// The text a log line or the user sees for the failure.
QString describe(const PolishFailure& failure);

}  // namespace orvel

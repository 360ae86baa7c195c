#pragma once

#include <QString>

#include <variant>

#include "BlockedBySecureInput.h"
#include "platform/TaskCancelled.h"
#include "stt/CloudSttError.h"

namespace orvel {

// Why a cloud transcription gave no text: the request's own error, secure input, or a cancel.
using SttFailure = std::variant<CloudSttError, BlockedBySecureInput, TaskCancelled>;

// The text a log line or the user sees for the failure.
QString describe(const SttFailure& failure);

}  // namespace orvel

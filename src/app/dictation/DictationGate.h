#pragma once

#include <QSet>
#include <QString>

#include "stt/SttFailure.h"
#include "support/OutputMode.h"
#include "support/UrlError.h"

// Pure decisions of the dictation session after a recognition failure and after a polish:
// which class a failure is (the one retry, the on-device offer), what the user is told, and
// whether a polished text may replace the transcript. No state; any thread.
namespace orvel::DictationGate {

// Recoverable classes first: network, transient and missingCredential.
enum class CloudFailure { network, transient, missingCredential, other };
enum class CloudToast { offline, timeout, unavailable, failed };
enum class PolishVerdict { accept, tooLong, tooShort, protectedChanged };

bool isRecoverable(CloudFailure failure);

// The request never left the machine or its connection broke.
bool isDisconnected(UrlErrorCode code);
CloudFailure cloudFailure(int httpStatus);
CloudFailure cloudFailure(UrlErrorCode code);
CloudFailure cloudFailure(const CloudSttError& error);
// Secure input and cancellations are `other`.
CloudFailure cloudFailure(const SttFailure& error);

CloudToast cloudToast(const SttFailure& error);
QString cloudToastLine(const SttFailure& error, bool saved);
QString cloudStatusLine(const SttFailure& error, bool saved);
// The overlay's line for a recognition failure that ends the dictation with no toast of its
// own class: audio too short to send says so, any other by its toast kind.
QString sessionFailureToastLine(const SttFailure& error, bool saved);
// A status line said on the overlay: the same words, its " · " read as a comma.
QString toastLineOf(const QString& statusLine);

// Addresses, e-mail addresses, amounts, shortcuts and code spans, lower-cased.
QSet<QString> protectedFragments(const QString& text);
PolishVerdict polishVerdict(const QString& raw, const QString& polished, OutputMode mode);

}  // namespace orvel::DictationGate

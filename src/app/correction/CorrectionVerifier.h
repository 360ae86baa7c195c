#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "app/correction/CorrectionIssue.h"
#include "stt/CloudServices.h"

namespace orvel {

// The client of the backend's spell review of a correction (POST api/verify-correction): it
// sends the text before and after the edit with the user's protected terms and returns the
// findings. Never fails towards its caller: every problem gives an empty list. Main thread;
// the request itself waits on the event loop.
class CorrectionVerifier {
  public:
    static QCoro::Task<QList<CorrectionIssue>> check(CloudServices services, QString original,
                                                     QString corrected, QStringList protectedTerms);

    // The findings of a 200 answer's body, protected terms (ignoring case) left out; empty
    // when the body is not the expected JSON.
    static QList<CorrectionIssue> interpret(const QByteArray& body,
                                            const QStringList& protectedTerms);
};

}  // namespace orvel

#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

#include "platform/Scheduler.h"
#include "support/Brand.h"

namespace orvel {

class InstallIdentity;

// The install's registration with the backend ("api/install/register"): the service credential
// its hosted requests carry as bearer token. The install identity keeps what it answers.
class RegistrationClient {
  public:
    static QUrl endpoint(const QUrl& base = Brand::siteUrl());  // base + "/api/install/register"

    // When the install holds no credential: asks the backend for one and has the install keep
    // it. Answers whether a credential is held afterwards. A call while another is under way
    // answers false at once. Main thread.
    static QCoro::Task<bool> obtainCredential(InstallIdentity* install,
                                              QUrl base = Brand::siteUrl(),
                                              Duration timeout = std::chrono::seconds(20));

    // One registration exchange: the credential of a 200 answer when it is a header token;
    // absent, with a log line, on anything else.
    static QCoro::Task<std::optional<QString>> request(QUrl base, QString installId,
                                                       Duration timeout);
};

}  // namespace orvel

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

#include "support/Brand.h"

namespace orvel {

class InstallIdentity;
class Keychain;
class Scheduler;

// Sends one outcome record (a result label and optional metrics, never dictated text) to the
// backend's result route. Fire and forget: its only trace is one log line. Installations
// without a credential of their own send nothing.
class ResultTelemetry {
  public:
    static QUrl endpoint(const QUrl& base = Brand::siteUrl());  // base + "/api/result"
    // The client token built into the application, a setting of the build: an install whose
    // credential equals it sends nothing.
    static QString clientToken();

    // {"result": label} and "metrics" when given.
    static QByteArray body(const QString& result, const std::optional<QJsonObject>& metrics);

    // The bearer is the install's credential; the account session for its header is read from
    // the keychain off the main thread. The request's timeout is the hosted 20 s. Main thread.
    static QCoro::Task<> submit(Scheduler* scheduler, Keychain* keychain, InstallIdentity* install,
                                QUrl base, QString result,
                                std::optional<QJsonObject> metrics = std::nullopt);
};

}  // namespace orvel

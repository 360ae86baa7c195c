#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

#include "stt/CloudServices.h"
#include "support/Brand.h"

namespace orvel {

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

    // Uses services.scheduler, install, keychain (the account session for its header) and
    // base; the request's timeout is the hosted 20 s. Main thread.
    static QCoro::Task<> submit(CloudServices services, QString result,
                                std::optional<QJsonObject> metrics = std::nullopt);
};

}  // namespace orvel

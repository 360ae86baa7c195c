#include "InstallIdentity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

#include <QCoroNetworkReply>

#include <functional>

#include "AccountIdentity.h"
#include "platform/Keychain.h"
#include "platform/SettingsBackend.h"
#include "support/Log.h"

namespace orvel {
namespace {

struct Stored {
    QString installId;
    std::optional<QString> credential;
};

// Runs off the main thread: only the keychain is touched.
Stored readStored(Keychain* keychain, const std::optional<QString>& mirror) {
    const QString service = QLatin1String(InstallIdentity::service);
    Stored out;
    const std::optional<QString> id = InstallIdentity::read(
        *keychain, service, QLatin1String(InstallIdentity::idAccount), mirror);
    if (id && !id->isEmpty()) {
        out.installId = id->toLower();
    } else {
        out.installId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        InstallIdentity::write(*keychain, service, QLatin1String(InstallIdentity::idAccount),
                               out.installId, QStringLiteral("Orvel install ID"));
    }
    // A credential has no clear-text copy to fall back on.
    out.credential =
        InstallIdentity::read(*keychain, service, QLatin1String(InstallIdentity::credAccount));
    if (out.credential && !out.credential->isEmpty() &&
        !InstallIdentity::isHeaderToken(*out.credential)) {
        // It could never be sent; a new one is obtained in its place.
        logEvent("install credential unusable length=%d", static_cast<int>(out.credential->size()));
        out.credential.reset();
    }
    return out;
}

QCoro::Task<std::optional<QString>> requestCredential(QUrl url, QString installId,
                                                      Duration timeout) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("install_id"), installId}})
                                .toJson(QJsonDocument::Compact);

    // The reply is a child of the manager; both go only after the reply has finished.
    auto* manager = new QNetworkAccessManager();
    QNetworkReply* reply = manager->post(request, body);
    co_await reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray answer = reply->readAll();
    const int networkError = static_cast<int>(reply->error());
    manager->deleteLater();

    if (!status.isValid()) {
        logEvent("install register failed error=%d", networkError);
        co_return std::nullopt;
    }
    if (status.toInt() != 200) {
        logEvent("install register failed status=%d", status.toInt());
        co_return std::nullopt;
    }
    const QJsonValue credential =
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("credential"));
    if (!credential.isString() || !InstallIdentity::isHeaderToken(credential.toString())) {
        logEvent("install register answer unreadable bytes=%d", static_cast<int>(answer.size()));
        co_return std::nullopt;
    }
    co_return credential.toString();
}

}  // namespace

InstallIdentity::InstallIdentity(Scheduler* scheduler, Keychain* keychain,
                                 SettingsBackend* settings, QString installId,
                                 std::optional<QString> credential, Binding binding)
    : scheduler_(scheduler),
      keychain_(keychain),
      settings_(settings),
      installId_(std::move(installId)),
      credential_(std::move(credential)),
      binding_(std::move(binding)) {}

QCoro::Task<std::unique_ptr<InstallIdentity>> InstallIdentity::load(Scheduler* scheduler,
                                                                    Keychain* keychain,
                                                                    SettingsBackend* settings) {
    const std::optional<QString> mirror =
        settings->stringValue(QLatin1String(legacyMirrorPrefix) + QLatin1String(idAccount));
    Binding binding;
    if (const auto bound = settings->stringValue(QLatin1String(boundUserIdKey));
        bound && !bound->isEmpty()) {
        binding = {true, *bound};
    }
    // Awaited objects are named locals here and below: GCC 12 destroys non-trivial temporaries
    // of a co_await expression twice.
    std::function<Stored()> read = [keychain, mirror] { return readStored(keychain, mirror); };
    auto reading = scheduler->offMain<Stored>(std::move(read));
    Stored stored = co_await std::move(reading);
    co_return std::unique_ptr<InstallIdentity>(
        new InstallIdentity(scheduler, keychain, settings, std::move(stored.installId),
                            std::move(stored.credential), std::move(binding)));
}

std::optional<QString> InstallIdentity::credential() const {
    std::lock_guard lock(lock_);
    return credential_;
}

tl::expected<QString, OrvelError> InstallIdentity::requireCredential() const {
    std::lock_guard lock(lock_);
    if (credential_ && !credential_->isEmpty()) return *credential_;
    return tl::unexpected(OrvelError::config(missingCredentialMessage()));
}

InstallIdentity::Binding InstallIdentity::binding() const {
    std::lock_guard lock(lock_);
    return binding_;
}

void InstallIdentity::persistBoundUserId(const QString& userId) {
    if (userId.isEmpty()) return;
    {
        std::lock_guard lock(lock_);
        binding_ = {true, userId};
    }
    settings_->setValue(QLatin1String(boundUserIdKey), userId);
}

QCoro::Task<bool> InstallIdentity::obtainCredential(QUrl base, Duration timeout) {
    if (const auto held = credential(); held && !held->isEmpty()) co_return true;
    if (registering_) co_return false;
    registering_ = true;
    QPointer<InstallIdentity> self(this);

    const QUrl url(base.toString() + QStringLiteral("/api/install/register"));
    auto requesting = requestCredential(url, installId_, timeout);
    const std::optional<QString> obtained = co_await requesting;
    if (!self) co_return false;
    if (!obtained) {
        registering_ = false;
        co_return false;
    }

    Keychain* keychain = keychain_;
    const QString value = *obtained;
    std::function<bool()> store = [keychain, value] {
        return write(*keychain, QLatin1String(service), QLatin1String(credAccount), value,
                     QStringLiteral("Orvel install credential"));
    };
    auto storing = scheduler_->offMain<bool>(std::move(store));
    const bool kept = co_await std::move(storing);
    if (!self) co_return false;
    {
        std::lock_guard lock(lock_);
        credential_ = value;
    }
    registering_ = false;
    logEvent("install credential registered kept=%d", kept ? 1 : 0);
    co_return true;
}

std::optional<QString> InstallIdentity::read(Keychain& keychain, const QString& service,
                                             const QString& account,
                                             const std::optional<QString>& legacyMirror) {
    if (auto text = AccountIdentity::read(keychain, service, account)) return text;
    if (legacyMirror && !legacyMirror->isEmpty()) {
        logEvent("install identity restored from mirror account=%s", qUtf8Printable(account));
        return legacyMirror;
    }
    return std::nullopt;
}

bool InstallIdentity::write(Keychain& keychain, const QString& service, const QString& account,
                            const QString& value, const QString& label) {
    // The keychain logs why it failed; nothing goes anywhere else.
    return keychain.write(service, account, value.toUtf8(), label).has_value();
}

void InstallIdentity::attachHosted(QNetworkRequest& request, const QString& bearer,
                                   const std::optional<QString>& session) {
    if (isHeaderToken(bearer)) {
        request.setRawHeader("Authorization", "Bearer " + bearer.toLatin1());
    } else {
        logEvent("hosted bearer left out: not a header token length=%d",
                 static_cast<int>(bearer.size()));
    }
    request.setRawHeader("X-Orvel-Version", Brand::version().toUtf8());
    if (session) {
        if (isHeaderToken(*session)) {
            request.setRawHeader("X-Orvel-Session", session->toLatin1());
        } else {
            logEvent("hosted session left out: not a header token length=%d",
                     static_cast<int>(session->size()));
        }
    }
    request.setTransferTimeout(20'000);
}

bool InstallIdentity::isHeaderToken(const QString& value) {
    if (value.isEmpty()) return false;
    for (const QChar c : value) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
    }
    return true;
}

QString missingCredentialMessage() {
    return QStringLiteral("这台电脑上的 Orvel 还没有服务凭证，暂时不能使用云端识别。");
}

}  // namespace orvel

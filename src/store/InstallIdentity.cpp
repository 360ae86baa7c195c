/*
 * Loads and holds the installation's id, credential and account binding. load() first reads the
 * settings, then sends the keychain work off the main thread, and builds the object only when both
 * parts are there. From then on, credential_ and binding_ are read and replaced under lock_, while
 * the id is constant. A newly issued credential enters through keepCredential(), and
 * requireCredential() hands it out or returns an error.
 */
#include "InstallIdentity.h"

#include <QPointer>
#include <QUuid>

#include <functional>

#include "AccountIdentity.h"
#include "SettingsStore.h"
#include "platform/Keychain.h"
#include "platform/SettingsBackend.h"
#include "support/HeaderToken.h"
#include "support/Log.h"

namespace orvel {
namespace {

// Carries the keychain results from the worker back to load().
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
    // An empty id counts as missing. Lower-casing keeps the id in one form even if the stored text
    // has capitals.
    if (id && !id->isEmpty()) {
        out.installId = id->toLower();
    } else {
        // The new id serves this run whether or not the write succeeds.
        out.installId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        InstallIdentity::write(*keychain, service, QLatin1String(InstallIdentity::idAccount),
                               out.installId, QStringLiteral("Orvel install ID"));
    }
    // A credential has no clear-text copy to fall back on.
    out.credential =
        InstallIdentity::read(*keychain, service, QLatin1String(InstallIdentity::credAccount));
    // Only the length is logged, as the value is a secret. An empty credential passes through here
    // and is turned down later by requireCredential().
    if (out.credential && !out.credential->isEmpty() && !isHeaderToken(*out.credential)) {
        // It could never be sent; a new one is obtained in its place.
        logEvent("install credential unusable length=%d", static_cast<int>(out.credential->size()));
        out.credential.reset();
    }
    return out;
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
    // The mirror is fetched before the worker starts, so that the worker has no need of the
    // settings.
    const std::optional<QString> mirror = settings->stringValue(
        QString(SettingsKey::legacyInstallMirrorPrefix) + QLatin1String(idAccount));
    Binding binding;
    // An empty stored id means unbound, matching persistBoundUserId(), which never stores one.
    if (const auto bound = settings->stringValue(SettingsKey::boundUserId);
        bound && !bound->isEmpty()) {
        binding = {true, *bound};
    }
    // The mirror is captured by value, but the keychain only as a pointer, so it must outlive the
    // read.
    std::function<Stored()> read = [keychain, mirror] { return readStored(keychain, mirror); };
    auto reading = scheduler->offMain<Stored>(std::move(read));
    Stored stored = co_await std::move(reading);
    // The constructor is private, which rules out std::make_unique.
    co_return std::unique_ptr<InstallIdentity>(
        new InstallIdentity(scheduler, keychain, settings, std::move(stored.installId),
                            std::move(stored.credential), std::move(binding)));
}

std::optional<QString> InstallIdentity::credential() const {
    std::lock_guard lock(lock_);
    return credential_;
}

// Test and copy share one lock, so keepCredential() cannot swap the value between them. Calling
// credential() in here would deadlock, because std::mutex is not recursive.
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
        // The inner block releases the lock before the settings are written, so readers on other
        // threads don't wait for that.
        std::lock_guard lock(lock_);
        binding_ = {true, userId};
    }
    settings_->setValue(SettingsKey::boundUserId, userId);
}

// The credential is taken by value because the coroutine uses it after suspending, when a caller's
// reference might be gone. The object itself may be destroyed during the write; hence the worker
// captures the keychain and not this, and members are touched only after self is checked.
QCoro::Task<void> InstallIdentity::keepCredential(QString credential) {
    QPointer<InstallIdentity> self(this);
    Keychain* keychain = keychain_;
    std::function<bool()> store = [keychain, credential] {
        return write(*keychain, QLatin1String(service), QLatin1String(credAccount), credential,
                     QStringLiteral("Orvel install credential"));
    };
    auto storing = scheduler_->offMain<bool>(std::move(store));
    // The result goes only to the log: the credential is held in memory even when it is false.
    const bool kept = co_await std::move(storing);
    if (!self) co_return;
    {
        std::lock_guard lock(lock_);
        credential_ = credential;
    }
    logEvent("install credential registered kept=%d", kept ? 1 : 0);
}

std::optional<QString> InstallIdentity::read(Keychain& keychain, const QString& service,
                                             const QString& account,
                                             const std::optional<QString>& legacyMirror) {
    // Text from the keychain wins over the mirror. Callers that pass no mirror, as for the
    // credential, get nothing when the keychain has none.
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

// The text says in Chinese that this computer has no Orvel service credential yet and cloud
// recognition is unavailable for now.
QString missingCredentialMessage() {
    return QStringLiteral("这台电脑上的 Orvel 还没有服务凭证，暂时不能使用云端识别。");
}

}  // namespace orvel

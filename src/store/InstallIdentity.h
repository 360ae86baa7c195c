#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/Scheduler.h"
#include "support/OrvelError.h"

namespace orvel {

class Keychain;
class SettingsBackend;

// Shown when the install holds no service credential; cloud recognition says the same.
QString missingCredentialMessage();

// The identity of this installation: its install id, the service credential that the hosted
// routes of the backend accept as bearer token, and the binding to a user account. Secrets
// live only in the keychain; when the keychain cannot keep the credential it is held in
// memory for this run and obtained again at the next start.
class InstallIdentity : public QObject {
  public:
    static constexpr const char* service = "com.tesmar.orvel";
    static constexpr const char* idAccount = "orvel-install-id";
    static constexpr const char* credAccount = "orvel-install-credential";

    struct Binding {
        bool isBound = false;
        std::optional<QString> boundUserId;
    };

    // Reads the install id and the credential from the keychain off the main thread (a locked
    // keyring may ask the user) and the binding from the settings. Without a readable id a
    // fresh one is created and stored. Main thread.
    static QCoro::Task<std::unique_ptr<InstallIdentity>> load(Scheduler* scheduler,
                                                              Keychain* keychain,
                                                              SettingsBackend* settings);

    // Lower-case UUID; never changes, read without the lock.
    const QString& installId() const { return installId_; }

    // A copy taken under the lock.
    std::optional<QString> credential() const;
    // The credential when it is present and not empty, else the missing-credential error.
    tl::expected<QString, OrvelError> requireCredential() const;

    Binding binding() const;
    // Records the binding to an account; an empty id changes nothing. Main thread.
    void persistBoundUserId(const QString& userId);

    // Registration with the backend runs once at a time: while one is under way, another
    // answers at once. Set by the registration client. Main thread.
    bool isRegistering() const { return registering_; }
    void setRegistering(bool registering) { registering_ = registering; }
    // Keeps a credential the backend issued: written to the keychain off the main thread and
    // held from then on, for this run only when the keychain cannot keep it. Main thread.
    QCoro::Task<void> keepCredential(QString credential);

    // The keychain value as UTF-8 text; when there is none, the clear-text copy an earlier
    // version kept under "install-mirror-<account>" (read by the caller from the settings)
    // when it is not empty. Blocks on the keychain.
    static std::optional<QString> read(Keychain& keychain, const QString& service,
                                       const QString& account,
                                       const std::optional<QString>& legacyMirror = {});
    // Creates or replaces the item; failures are logged. Blocks on the keychain.
    static bool write(Keychain& keychain, const QString& service, const QString& account,
                      const QString& value, const QString& label);

  private:
    InstallIdentity(Scheduler* scheduler, Keychain* keychain, SettingsBackend* settings,
                    QString installId, std::optional<QString> credential, Binding binding);

    Scheduler* scheduler_;
    Keychain* keychain_;
    SettingsBackend* settings_;
    const QString installId_;

    mutable std::mutex lock_;  // guards credential_ and binding_
    std::optional<QString> credential_;
    Binding binding_;

    bool registering_ = false;  // main thread
};

}  // namespace orvel

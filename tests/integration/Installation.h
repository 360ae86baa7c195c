#pragma once

#include <QByteArray>
#include <QSignalSpy>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

#include "LoopbackBackend.h"
#include "net/AccountClient.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/QtScheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "stt/CloudServices.h"

namespace orvel::test {

// One installation's identities as the application builds them at start-up, on a fake keychain
// and fake settings, on the real event loop.
struct Installation {
    QtScheduler scheduler;
    FakeKeychain keychain;
    FakeSettingsBackend settings;
    FakeSecureInput secureInput;
    std::unique_ptr<InstallIdentity> install;
    std::unique_ptr<AccountIdentity> account;
    std::unique_ptr<QSignalSpy> changes;  // the account's accountDidChange

    // Loads both identities with whatever the keychain and the settings hold.
    bool load(const QUrl& base) {
        install = QCoro::waitFor(InstallIdentity::load(&scheduler, &keychain, &settings));
        if (!install) return false;
        account = QCoro::waitFor(
            AccountIdentity::load(&scheduler, &keychain, &settings, install.get(), base));
        if (!account) return false;
        changes = std::make_unique<QSignalSpy>(account.get(), &AccountIdentity::accountDidChange);
        return true;
    }

    CloudServices cloud(const QUrl& base) {
        return {&scheduler, install.get(), &keychain, &secureInput, base};
    }

    std::optional<QByteArray> storedSession() const {
        return keychain.stored(QLatin1String(AccountIdentity::service),
                               QLatin1String(AccountIdentity::sessionAccount));
    }
    // Requests a code, reads it from the server's outbox and redeems it; the session the
    // keychain then holds ("" when none).
    QString signIn(const LoopbackBackend& backend, const QString& email) {
        QCoro::waitFor(AccountClient::requestCode(account.get(), email));
        const QString code = backend.mailedCode(email);
        if (code.isEmpty()) return {};
        QCoro::waitFor(AccountClient::redeem(account.get(), code));
        return QString::fromUtf8(storedSession().value_or(QByteArray()));
    }
    void storeSession(const QByteArray& token) {
        keychain.put(QLatin1String(AccountIdentity::service),
                     QLatin1String(AccountIdentity::sessionAccount), token);
    }
};

}  // namespace orvel::test

#pragma once

#include <QCoroTask>
#include <QTest>

#include <memory>

#include "harness/RecordingHttpServer.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/QtScheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"
#include "stt/CloudServices.h"

namespace orvel::test {

// The hosted clients wired to fakes and a loopback server, on the real event loop.
struct CloudFixture {
    FakeKeychain keychain;
    FakeSettingsBackend settings;
    FakeSecureInput secureInput;
    // After the fakes its work reads: its pool's threads are joined before they go, so a session
    // read still running when a test ends never reads a destroyed keychain.
    QtScheduler scheduler;
    RecordingHttpServer server;
    std::unique_ptr<InstallIdentity> install;

    explicit CloudFixture(const std::optional<QByteArray>& credential = QByteArray("cred-0123")) {
        if (credential) {
            keychain.put(QLatin1String(InstallIdentity::service),
                         QLatin1String(InstallIdentity::credAccount), *credential);
        }
        install = QCoro::waitFor(InstallIdentity::load(&scheduler, &keychain, &settings));
        if (!server.listen()) qFatal("loopback server did not start");
    }

    void storeSession(const QByteArray& token) {
        keychain.put(QLatin1String(AccountIdentity::service),
                     QLatin1String(AccountIdentity::sessionAccount), token);
    }

    CloudServices services(Duration timeout = std::chrono::seconds(10)) {
        return {&scheduler, install.get(), &keychain, &secureInput, server.url(), timeout};
    }
};

// 16-bit PCM of the given length whose bytes count up, so any cut or shift shows.
inline QByteArray pcmOf(qsizetype bytes) {
    QByteArray pcm(bytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes; ++i) pcm[i] = static_cast<char>(i * 7 + 3);
    return pcm;
}

}  // namespace orvel::test

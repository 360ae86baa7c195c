/*
 * These tests check how an installation's ID, credential and user binding are loaded from a
 * keychain and a settings store, and what is written back. Each case plants stored values in the
 * fakes, loads an identity, and then compares both the identity and the write counters. The ID may
 * fall back to a copy in the settings and is created when nothing usable exists, whereas the
 * credential has no such fallback. The last test reads an account entry straight from the
 * keychain, without loading an identity.
 */
#include <QRegularExpression>
#include <QTest>

#include <QCoroTask>

#include "harness/LogCapture.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeSettingsBackend.h"
#include "platform/linux/QtScheduler.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"

using namespace orvel;
using namespace orvel::test;

namespace {

const QString kService = QStringLiteral("com.tesmar.orvel");
const QString kIdAccount = QStringLiteral("orvel-install-id");
const QString kCredAccount = QStringLiteral("orvel-install-credential");
// Upper case is left out on purpose, so a fresh ID that was not in lower case fails the match.
const QRegularExpression kLowerUuid(
    "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// Calling load() again on the same Install acts as a restart, since the keychain and settings keep
// their contents. An identity writes to these settings later, through persistBoundUserId, so the
// Install has to outlive it.
struct Install {
    QtScheduler scheduler;
    FakeKeychain keychain;
    FakeSettingsBackend settings;

    std::unique_ptr<InstallIdentity> load() {
        // The load is a coroutine; waitFor runs an event loop until it finishes, which lets the
        // tests stay synchronous.
        return QCoro::waitFor(InstallIdentity::load(&scheduler, &keychain, &settings));
    }
};

}  // namespace

class TestInstallIdentity : public QObject {
    Q_OBJECT

  private slots:
    void installId_data() {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("mirror");
        QTest::addColumn<QString>("expected");  // empty: a fresh id
        QTest::addColumn<bool>("writtenBack");
        // The stream operator of a test row needs the exact column type, so the missing value is a
        // typed optional and not a bare nullopt.
        const auto none = std::optional<QByteArray>();
        QTest::newRow("upper case is used in lower case")
            << std::optional<QByteArray>("0A1B2C3D-AAAA-4BBB-8CCC-0123456789AB") << true << ""
            << "0a1b2c3d-aaaa-4bbb-8ccc-0123456789ab" << false;
        QTest::newRow("empty is replaced") << std::optional<QByteArray>("") << true << ""
                                           << "" << true;
        QTest::newRow("none is created") << none << true << ""
                                         << "" << true;
        QTest::newRow("not UTF-8 is replaced")
            << std::optional<QByteArray>("\xff\xfe") << true << ""
            << "" << true;
        // The copy is put in lower case but need not look like a UUID, and it is not written to
        // the keychain.
        QTest::newRow("legacy copy when the keychain has none") << none << true << "MIRRORED-ID"
                                                                << "mirrored-id" << false;
        // A fresh ID is still handed out, but nothing can be stored, so no write is expected.
        QTest::newRow("no keychain") << none << false << ""
                                     << "" << false;
    }

    void installId() {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(bool, available);
        QFETCH(QString, mirror);
        QFETCH(QString, expected);
        QFETCH(bool, writtenBack);
        Install f;
        // The fake does not count put() as a write: the upper-case row plants an entry and still
        // expects zero writes.
        if (stored) f.keychain.put(kService, kIdAccount, *stored, "old label");
        f.keychain.setUnavailable(!available);
        if (!mirror.isEmpty()) f.settings.setRaw("install-mirror-orvel-install-id", mirror);
        LogCapture log;

        const auto identity = f.load();
        // A fresh ID can't be known beforehand, so its shape is checked instead of its value.
        if (expected.isEmpty()) {
            QVERIFY(kLowerUuid.match(identity->installId()).hasMatch());
        } else {
            QCOMPARE(identity->installId(), expected);
        }
        QCOMPARE(f.keychain.writes(), writtenBack ? 1 : 0);
        if (writtenBack) {
            QCOMPARE(f.keychain.stored(kService, kIdAccount), identity->installId().toUtf8());
            // The rows with a bad stored value planted "old label", so this shows that replacing
            // the value renews the label as well.
            QCOMPARE(f.keychain.labelOf(kService, kIdAccount), QString("Orvel install ID"));
        }
        QCOMPARE(
            log.contains("[语] install identity restored from mirror account=orvel-install-id"),
            !mirror.isEmpty());
        // Neither a fresh ID nor a restored one goes into the settings, even when the keychain is
        // unavailable.
        QCOMPARE(f.settings.writes(), 0);
    }

    void idStaysTheSameAcrossStarts() {
        Install f;
        const QString first = f.load()->installId();
        QCOMPARE(f.load()->installId(), first);
        // The first load creates and stores the ID, the second finds it, so there is one write in
        // total.
        QCOMPARE(f.keychain.writes(), 1);
    }

    void storedCredential_data() {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<QString>("required");  // empty: the missing-credential error
        QTest::newRow("none") << std::optional<QByteArray>() << "";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "";
        QTest::newRow("token") << std::optional<QByteArray>("cred-A.b_c~9") << "cred-A.b_c~9";
        // The whole value is refused, not cut at the first control byte: the outcome is the
        // missing-credential error, never "cred".
        QTest::newRow("control bytes") << std::optional<QByteArray>("cred\r\nX-Evil: 1") << "";
        QTest::newRow("not UTF-8") << std::optional<QByteArray>("cred\xff") << "";
    }

    void storedCredential() {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(QString, required);
        Install f;
        if (stored) f.keychain.put(kService, kCredAccount, *stored);
        // A clear-text copy of a credential is never taken.
        f.settings.setRaw("install-mirror-orvel-install-credential", "clear-text-cred");
        const auto identity = f.load();
        const auto credential = identity->requireCredential();
        if (required.isEmpty()) {
            QVERIFY(!credential.has_value());
            QCOMPARE(credential.error(), OrvelError::config(missingCredentialMessage()));
        } else {
            QCOMPARE(credential.value(), required);
        }
    }

    void binding() {
        Install f;
        QVERIFY(!f.load()->binding().isBound);

        f.settings.setRaw("orvel-bound-user-id", "a@b.co");
        // The identity is loaded again after the setting is planted, so the binding comes from
        // what was stored beforehand.
        const auto identity = f.load();
        QVERIFY(identity->binding().isBound);
        QCOMPARE(identity->binding().boundUserId, std::optional<QString>("a@b.co"));

        // An empty user ID is ignored: it neither clears the binding nor causes a write.
        identity->persistBoundUserId("");
        QCOMPARE(identity->binding().boundUserId, std::optional<QString>("a@b.co"));
        QCOMPARE(f.settings.writes(), 0);

        // The new binding shows at once in the same identity, without another load, and is also
        // stored.
        identity->persistBoundUserId("new@b.co");
        QCOMPARE(identity->binding().boundUserId, std::optional<QString>("new@b.co"));
        QCOMPARE(f.settings.stringValue("orvel-bound-user-id"), std::optional<QString>("new@b.co"));
    }

    void accountRead_data() {
        QTest::addColumn<std::optional<QByteArray>>("stored");
        QTest::addColumn<bool>("available");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("none") << std::optional<QByteArray>() << true << std::optional<QString>();
        // An empty entry stays distinct from a missing one here, whereas requireCredential()
        // treats both as missing.
        QTest::newRow("empty") << std::optional<QByteArray>("") << true
                               << std::optional<QString>("");
        QTest::newRow("UTF-8") << std::optional<QByteArray>("tök€n-123") << true
                               << std::optional<QString>("tök€n-123");
        // The byte C3 opens a two-byte UTF-8 sequence that never completes, so the entire entry
        // reads as absent.
        QTest::newRow("not UTF-8")
            << std::optional<QByteArray>("tok\xc3") << true << std::optional<QString>();
        QTest::newRow("no keychain")
            << std::optional<QByteArray>("tok") << false << std::optional<QString>();
    }

    void accountRead() {
        QFETCH(std::optional<QByteArray>, stored);
        QFETCH(bool, available);
        QFETCH(std::optional<QString>, expected);
        FakeKeychain keychain;
        if (stored) keychain.put(kService, "orvel-account-session", *stored);
        // The entry is planted first, so the "no keychain" row holds a value and still reads as
        // absent; the caller sees the same result as for no entry.
        keychain.setUnavailable(!available);
        QCOMPARE(AccountIdentity::read(keychain, kService, "orvel-account-session"), expected);
    }
};

QTEST_GUILESS_MAIN(TestInstallIdentity)
#include "TestInstallIdentity.moc"

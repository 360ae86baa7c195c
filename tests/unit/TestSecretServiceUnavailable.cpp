#include <QTest>

#include "harness/LogCapture.h"
#include "platform/linux/SecretServiceKeychain.h"

using namespace orvel;

// A desktop without a Secret Service: nothing is kept anywhere, reads answer absent, writes
// fail, and the log says why.
class TestSecretServiceUnavailable : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Before the first libsecret call, which binds the process to its session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvel-test-bus");
    }

    void nothingIsKept() {
        SecretServiceKeychain keychain;
        test::LogCapture log;

        const auto written =
            keychain.write("com.tesmar.orvel", "orvel-test-item", "secret-1", "Orvel test item");
        QVERIFY(!written.has_value());
        QCOMPARE(written.error().kind, KeychainError::Kind::unavailable);
        QVERIFY(!written.error().reason.isEmpty());
        QVERIFY(!written.error().reason.contains("secret-1"));

        QCOMPARE(keychain.read("com.tesmar.orvel", "orvel-test-item"), std::nullopt);
        QVERIFY(!keychain.remove("com.tesmar.orvel", "orvel-test-item").has_value());

        const QStringList lines = log.lines();
        QCOMPARE(lines.filter("keychain write failed account=orvel-test-item").size(), 1);
        QCOMPARE(lines.filter("keychain read failed account=orvel-test-item").size(), 1);
        QVERIFY(lines.filter("secret-1").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceUnavailable)
#include "TestSecretServiceUnavailable.moc"

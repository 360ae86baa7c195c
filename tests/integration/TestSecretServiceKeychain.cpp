/*
 * Exercises a keychain wrapper by writing, reading and removing secrets filed under a service and
 * an account name. The setup slot makes the account prefix the other slots share, so it has to run
 * first, as Qt Test ensures. Each slot then builds its own keychain object and removes the items
 * it wrote, unless a failed check returns early. A read gives an optional, which keeps a missing
 * item apart from one that holds no bytes.
 */
#include <QTest>
#include <QUuid>

#include <thread>

#include "harness/TestEnvironment.h"
#include "platform/linux/SecretServiceKeychain.h"

using namespace orvel;

// Round trips through the test desktop's gnome-keyring. Each run uses its own account names,
// so a keyring left over from another run cannot answer for this one.
class TestSecretServiceKeychain : public QObject {
    Q_OBJECT

    const QString service = QStringLiteral("com.tesmar.orvel");
    QString prefix;

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DBUS_SESSION_BUS_ADDRESS");
        prefix = "orvel-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "-";
    }

    void writeReadReplaceRemove() {
        SecretServiceKeychain keychain;
        const QString account = prefix + "session";
        QCOMPARE(keychain.read(service, account), std::nullopt);

        // Nine characters become 12 bytes in UTF-8 (two for ö, three for €), so a store that
        // counted characters or narrowed to Latin-1 would fail the comparison.
        const QByteArray first = QStringLiteral("tök€n-123").toUtf8();
        QVERIFY(keychain.write(service, account, first, "Orvel test").has_value());
        QCOMPARE(keychain.read(service, account), first);

        QVERIFY(keychain.write(service, account, "second", "Orvel test").has_value());
        QCOMPARE(keychain.read(service, account), QByteArray("second"));

        QVERIFY(keychain.remove(service, account).has_value());
        QCOMPARE(keychain.read(service, account), std::nullopt);
        // Removing an absent item counts as success, so callers need not check for it first.
        QVERIFY(keychain.remove(service, account).has_value());  // already gone
    }

    // Items differ by account and by service; bytes come back as stored, even when they are
    // empty or not text.
    void itemsAreKeptApartAndExact() {
        SecretServiceKeychain keychain;
        const QString a = prefix + "a";
        const QString b = prefix + "b";
        // The length is explicit because the first byte is NUL: measured as a C string, the value
        // would be empty.
        const QByteArray binary("\x00\xff\r\n", 4);
        QVERIFY(keychain.write(service, a, "", "Orvel test").has_value());
        QVERIFY(keychain.write(service, b, binary, "Orvel test").has_value());
        QVERIFY(keychain.write("com.tesmar.other", a, "other", "Orvel test").has_value());

        // An empty value must come back as a present item; nullopt would fail here.
        QCOMPARE(keychain.read(service, a), QByteArray(""));
        QCOMPARE(keychain.read(service, b), binary);
        QCOMPARE(keychain.read("com.tesmar.other", a), QByteArray("other"));

        QVERIFY(keychain.remove(service, a).has_value());
        QCOMPARE(keychain.read("com.tesmar.other", a), QByteArray("other"));
        QVERIFY(keychain.remove(service, b).has_value());
        QVERIFY(keychain.remove("com.tesmar.other", a).has_value());
    }

    void callsFromSeveralThreads() {
        SecretServiceKeychain keychain;
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int i = 0; i < 4; ++i) {
            // The index is captured by value since the loop changes it while threads run. Failures
            // are counted because QCOMPARE would only return from the lambda.
            threads.emplace_back([&, i] {
                const QString account = prefix + "thread-" + QString::number(i);
                const QByteArray value = "value-" + QByteArray::number(i);
                if (!keychain.write(service, account, value, "Orvel test")) ++failures;
                if (keychain.read(service, account) != value) ++failures;
                if (!keychain.remove(service, account)) ++failures;
            });
        }
        // Joining comes before the check: the count is final only then, and the threads use this
        // function's locals.
        for (auto& thread : threads) thread.join();
        QCOMPARE(failures.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeychain)
#include "TestSecretServiceKeychain.moc"

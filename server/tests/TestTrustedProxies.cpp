// Which address the limits key on: the peer's, or behind a trusted proxy the nearest address in
// X-Forwarded-For that is not a trusted proxy itself.

#include <QtTest>
#include <string>
#include <vector>

#include "http/TrustedProxies.h"

using orvel::server::TrustedProxies;

class TestTrustedProxies : public QObject {
    Q_OBJECT

  private slots:
    // Each string in "forwarded" is one header line and may hold several addresses separated by
    // commas. The lines are read as one list, from its end back to its start.
    void clientAddress_data() {
        QTest::addColumn<QString>("proxies");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("forwarded");
        QTest::addColumn<QString>("client");

        QTest::newRow("no proxies: header ignored")
            << ""
            << "198.51.100.7" << QStringList{"203.0.113.1"} << "198.51.100.7";
        QTest::newRow("untrusted peer: header ignored")
            << "10.0.0.1"
            << "198.51.100.7" << QStringList{"203.0.113.1"} << "198.51.100.7";
        QTest::newRow("trusted peer") << "10.0.0.1"
                                      << "10.0.0.1" << QStringList{"203.0.113.1"} << "203.0.113.1";
        QTest::newRow("forged entries before the real client")
            << "10.0.0.1"
            << "10.0.0.1" << QStringList{"1.2.3.4, 203.0.113.1"} << "203.0.113.1";
        QTest::newRow("chain of trusted proxies")
            << "10.0.0.0/8"
            << "10.0.0.1" << QStringList{"203.0.113.1, 10.2.3.4", "10.9.9.9"} << "203.0.113.1";
        QTest::newRow("trusted peer without header") << "10.0.0.1"
                                                     << "10.0.0.1" << QStringList{} << "10.0.0.1";
        // "unknown" is met first, so the address to its left is never used and the peer's own
        // remains.
        QTest::newRow("malformed entry stops the walk")
            << "10.0.0.0/8"
            << "10.0.0.1" << QStringList{"203.0.113.1, unknown"} << "10.0.0.1";
        QTest::newRow("IPv6 network")
            << "2001:db8::/32"
            << "2001:db8::5" << QStringList{"2001:db8:ffff::1, 2001:db9::1"} << "2001:db9::1";
        QTest::newRow("IPv4 prefix boundary")
            << "192.168.0.0/23"
            << "192.168.2.1" << QStringList{"203.0.113.1"} << "192.168.2.1";
        QTest::newRow("IPv4 inside prefix")
            << "192.168.0.0/23"
            << "192.168.1.200" << QStringList{"203.0.113.1"} << "203.0.113.1";
    }

    void clientAddress() {
        QFETCH(QString, proxies);
        QFETCH(QString, peer);
        QFETCH(QStringList, forwarded);
        QFETCH(QString, client);
        const auto parsed = TrustedProxies::parse(proxies.toStdString());
        // An empty list must parse too: it means that no proxy is trusted.
        QVERIFY(parsed);
        std::vector<std::string> values;
        for (const auto& value : forwarded) values.push_back(value.toStdString());
        QCOMPARE(QString::fromStdString(parsed->clientOf(peer.toStdString(), values)), client);
    }

    // One bad entry refuses the whole list, even beside a good one, and a slash without a number
    // is not taken as a default prefix.
    void badListsAreRefused_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("name") << "proxy.example";
        QTest::newRow("v4 prefix too long") << "10.0.0.0/33";
        QTest::newRow("v6 prefix too long") << "::1/129";
        QTest::newRow("empty prefix") << "10.0.0.0/";
        QTest::newRow("one bad of two") << "10.0.0.1, 10.0.0.300";
    }

    void badListsAreRefused() {
        QFETCH(QString, list);
        const auto parsed = TrustedProxies::parse(list.toStdString());
        QVERIFY(!parsed);
        QVERIFY(!parsed.error().empty());
    }
};

QTEST_GUILESS_MAIN(TestTrustedProxies)
#include "TestTrustedProxies.moc"

// The desktop's light or dark preference read from the desktop portal over a real session bus
// of the test's own (a dbus-daemon), with a portal the test serves itself: read at start, and
// followed when the portal tells of a change, also when the portal or its setting came only
// after the application had started.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <memory>
#include <optional>

#include "platform/linux/PortalColorScheme.h"

using namespace orvel;

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's settings object: answers Read with the scheme it holds, or with the portal's
// not-found error while it holds none.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    std::optional<uint> scheme;

    bool publish() {
        return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
               bus_.registerService(kService);
    }
    void change(uint value) {
        scheme = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << kGroup << kKey << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

  public slots:
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& call) {
        if (group != kGroup || key != kKey || !scheme) {
            call.setDelayedReply(true);
            bus_.send(call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                            QStringLiteral("Requested setting not found")));
            return {};
        }
        // The portal's Read wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*scheme)));
    }

  private:
    QDBusConnection bus_;
};

using Preference = DesktopColorScheme::Preference;

}  // namespace

Q_DECLARE_METATYPE(orvel::DesktopColorScheme::Preference)

class TestPortalColorScheme : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        QVERIFY(daemon_.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 20000));
        const QByteArray address = daemon_.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // The application's own connection is the session bus; the portal gets one of its own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        address_ = QString::fromUtf8(address);
    }
    void cleanupTestCase() {
        daemon_.kill();
        daemon_.waitForFinished();
    }

    // Whenever the portal and its value come, the preference follows: a portal serving the
    // value at start is read; one that starts later, or gains the setting later, is followed
    // by its change signal; a change back to "no preference" is followed too.
    void followsThePortal_data() {
        QTest::addColumn<bool>("portalAtStart");
        QTest::addColumn<bool>("valueAtStart");
        QTest::newRow("portal and value at start") << true << true;
        QTest::newRow("value set after start") << true << false;
        QTest::newRow("portal started after the application") << false << false;
    }
    void followsThePortal() {
        QFETCH(bool, portalAtStart);
        QFETCH(bool, valueAtStart);
        const QString name = QStringLiteral("portal-%1").arg(++connections_);
        QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
        QVERIFY(bus.isConnected());
        auto portal = std::make_unique<FakePortal>(bus);
        const auto leave = qScopeGuard([&] {
            bus.unregisterService(kService);
            bus.unregisterObject(kPath);
            portal.reset();
            QDBusConnection::disconnectFromBus(name);
        });
        if (valueAtStart) portal->scheme = 1;
        if (portalAtStart) QVERIFY(portal->publish());

        PortalColorScheme scheme;
        int changes = 0;
        scheme.setOnChange([&] { ++changes; });
        if (valueAtStart) {
            QTRY_COMPARE_WITH_TIMEOUT(scheme.preference(), Preference::dark, 20000);
            QCOMPARE(changes, 1);
        } else {
            // The read has been answered (or has failed) before anything changes.
            QTest::qWait(200);
            QCOMPARE(scheme.preference(), Preference::none);
            if (!portalAtStart) QVERIFY(portal->publish());
            portal->change(1);
            QTRY_COMPARE_WITH_TIMEOUT(scheme.preference(), Preference::dark, 20000);
        }
        portal->change(2);
        QTRY_COMPARE_WITH_TIMEOUT(scheme.preference(), Preference::light, 20000);
        portal->change(0);
        QTRY_COMPARE_WITH_TIMEOUT(scheme.preference(), Preference::none, 20000);
        QCOMPARE(changes, 3);
    }

  private:
    QProcess daemon_;
    QString address_;
    int connections_ = 0;
};

QTEST_GUILESS_MAIN(TestPortalColorScheme)
#include "TestPortalColorScheme.moc"

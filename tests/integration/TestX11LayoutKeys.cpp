// Which characters go on the keyboard layout's own keys on the test desktop (a US layout), and
// when none do: an input method that may take the keys in, a key another client grabbed, a
// modifier the user holds.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "harness/TestEnvironment.h"
#include "platform/linux/X11KeySynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orvel;

namespace {

constexpr int kTimeoutMs = 15000;

// The layout keys a job on this display finds for the application pid.
std::map<char32_t, LayoutKey> layoutFor(qint64 pid) {
    QTemporaryDir dir;
    X11KeySynthesizer keys(dir.filePath(QStringLiteral("spare-keys")));
    keys.beginJob();
    std::map<char32_t, LayoutKey> layout = keys.layoutKeys(pid);
    keys.endJob();
    return layout;
}

// A process that sleeps under the name and environment given, ended when this goes away.
struct Sleeper {
    Sleeper(const QString& name, const QMap<QString, QString>& env) {
        const QString program = dir.filePath(name);
        QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto it = env.begin(); it != env.end(); ++it) environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.start(program, {QStringLiteral("60")});
        process.waitForStarted(kTimeoutMs);
    }
    ~Sleeper() {
        process.kill();
        process.waitForFinished(kTimeoutMs);
    }
    QTemporaryDir dir;
    QProcess process;
};

}  // namespace

class TestX11LayoutKeys : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"); }

    void theLayoutsCharactersAreFoundAtTheirLevel() {
        const std::map<char32_t, LayoutKey> layout = layoutFor(QCoreApplication::applicationPid());
        Display* d = XOpenDisplay(nullptr);
        QVERIFY(d);
        const int a = XKeysymToKeycode(d, XK_a);
        const int one = XKeysymToKeycode(d, XK_1);
        const int space = XKeysymToKeycode(d, XK_space);
        XCloseDisplay(d);
        QCOMPARE(layout.at(U'a'), (LayoutKey{a, false}));
        QCOMPARE(layout.at(U'A'), (LayoutKey{a, true}));
        QCOMPARE(layout.at(U'1'), (LayoutKey{one, false}));
        QCOMPARE(layout.at(U'!'), (LayoutKey{one, true}));
        QCOMPARE(layout.at(U' '), (LayoutKey{space, false}));
        // Not on a US layout's keys: they go on spare keys.
        for (char32_t absent : {U'\u00e9', U'\u4f1a', U'\u00a0', U'\t', U'\n'}) {
            QVERIFY2(!layout.count(absent), qPrintable(QString::number(absent, 16)));
        }
        // The keypad's digits are no layout key for a digit: terminals may send them otherwise.
        for (const auto& entry : layout) QVERIFY(entry.second.code < 79 || entry.second.code > 91);
    }

    void inputMethodsLeaveEverythingOnSpareKeys_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("layoutKept");

        QTest::newRow("target asks GTK for ibus") << "target"
                                                  << "GTK_IM_MODULE"
                                                  << "ibus" << false;
        QTest::newRow("target asks Qt for fcitx") << "target"
                                                  << "QT_IM_MODULE"
                                                  << "fcitx" << false;
        QTest::newRow("target asks Xlib for an XIM server") << "target"
                                                            << "XMODIFIERS"
                                                            << "@im=ibus" << false;
        QTest::newRow("the toolkit's own simple module") << "target"
                                                         << "GTK_IM_MODULE"
                                                         << "simple" << true;
        QTest::newRow("an input method daemon for this display")
            << "ibus-daemon"
            << "DISPLAY" << qEnvironmentVariable("DISPLAY") << false;
        QTest::newRow("an input method daemon for another display") << "ibus-daemon"
                                                                    << "DISPLAY"
                                                                    << ":4242" << true;
    }

    void inputMethodsLeaveEverythingOnSpareKeys() {
        QFETCH(QString, name);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(bool, layoutKept);
        Sleeper process(name, {{variable, value}});
        QVERIFY(process.process.processId() > 0);
        const bool kept = !layoutFor(process.process.processId()).empty();
        QCOMPARE(kept, layoutKept);
    }

    void anXimServerOnTheDisplayLeavesEverythingOnSpareKeys() {
        Display* d = XOpenDisplay(nullptr);
        QVERIFY(d);
        const Atom servers = XInternAtom(d, "XIM_SERVERS", False);
        const Atom server = XInternAtom(d, "@server=orvel-test", False);
        XChangeProperty(d, DefaultRootWindow(d), servers, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&server), 1);
        XSync(d, False);
        const bool kept = !layoutFor(QCoreApplication::applicationPid()).empty();
        XDeleteProperty(d, DefaultRootWindow(d), servers);
        XSync(d, False);
        const bool keptAfter = !layoutFor(QCoreApplication::applicationPid()).empty();
        XCloseDisplay(d);
        QVERIFY(!kept);
        QVERIFY(keptAfter);
    }

    // A client that grabbed q as it is typed would get the tap; with Shift held it would not.
    void aKeyGrabbedAtTheStateOfTheTapsIsLeftOut() {
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const int q = XKeysymToKeycode(other, XK_q);
        XGrabKey(other, q, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        const std::map<char32_t, LayoutKey> layout = layoutFor(QCoreApplication::applicationPid());
        XCloseDisplay(other);
        QVERIFY(!layout.count(U'q'));
        QCOMPARE(layout.at(U'Q'), (LayoutKey{q, true}));
        QVERIFY(layout.count(U'w'));
    }

    // A layout key is tapped only while the keyboard is as the job found it, apart from our own
    // Shift.
    void aModifierTheUserHoldsIsSeen_data() {
        QTest::addColumn<unsigned long>("modifier");
        QTest::newRow("Control") << (unsigned long)XK_Control_L;
        QTest::newRow("Shift") << (unsigned long)XK_Shift_L;
        QTest::newRow("Alt") << (unsigned long)XK_Alt_L;
    }

    void aModifierTheUserHoldsIsSeen() {
        QFETCH(unsigned long, modifier);
        QTemporaryDir dir;
        X11KeySynthesizer keys(dir.filePath(QStringLiteral("spare-keys")));
        keys.beginJob();
        QVERIFY(!keys.layoutKeys(QCoreApplication::applicationPid()).empty());
        QVERIFY(keys.layoutHolds(false));
        Display* user = XOpenDisplay(nullptr);
        QVERIFY(user);
        const unsigned code = XKeysymToKeycode(user, modifier);
        QVERIFY(code != 0);
        XTestFakeKeyEvent(user, code, True, CurrentTime);
        XSync(user, False);
        const bool heldSeen = !keys.layoutHolds(false);
        XTestFakeKeyEvent(user, code, False, CurrentTime);
        XSync(user, False);
        const bool freeSeen = keys.layoutHolds(false);
        // Our own Shift is expected where we said it is down.
        const int shift = keys.namedKey(KeySynthesizer::NamedKey::shift);
        keys.key(shift, true);
        keys.pause(std::chrono::microseconds{0});
        const bool ownShift = keys.layoutHolds(true) && !keys.layoutHolds(false);
        keys.key(shift, false);
        keys.endJob();
        XCloseDisplay(user);
        QVERIFY(heldSeen);
        QVERIFY(freeSeen);
        QVERIFY(ownShift);
    }
};

QTEST_GUILESS_MAIN(TestX11LayoutKeys)
#include "TestX11LayoutKeys.moc"

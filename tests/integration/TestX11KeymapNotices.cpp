// Our own windows and the keymap changes of typing: a job's changes are not announced to them
// one by one, and whatever changed meanwhile reaches them once the job is over.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>

#include "harness/TestEnvironment.h"
#include "platform/linux/X11KeySynthesizer.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

using namespace orvel;

namespace {

constexpr int kTimeoutMs = 15000;

// Gives a key one symbol, or none, as another client would: a layout switch, say.
bool setKey(Display* d, int code, KeySym sym) {
    XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return false;
    int oneLevel = XkbOneLevelIndex;
    const int groups = sym == NoSymbol ? 0 : 1;
    bool ok = XkbChangeTypesOfKey(xkb, code, groups, XkbGroup1Mask, &oneLevel, nullptr) == Success;
    if (ok && groups) XkbKeySymEntry(xkb, code, 0, 0) = sym;
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(code);
    changes.num_key_syms = 1;
    ok = ok && XkbChangeMap(d, xkb, &changes);
    XSync(d, False);
    XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
    return ok;
}

// Counts the events of our windows' connection that match. Installed after the typing's own
// filter, it is asked first.
struct EventWatch : QAbstractNativeEventFilter {
    explicit EventWatch(std::function<bool(const xcb_generic_event_t*)> matches)
        : matches(std::move(matches)) {
        qApp->installNativeEventFilter(this);
    }
    ~EventWatch() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" && matches(static_cast<xcb_generic_event_t*>(message)))
            ++seen;
        return false;
    }
    std::function<bool(const xcb_generic_event_t*)> matches;
    std::atomic<int> seen{0};
};

// A tap on a key, as the user's keyboard would send it; answers once our main loop has taken
// in the release.
bool tap(Display* d, int code) {
    EventWatch release([code](const xcb_generic_event_t* e) {
        return (e->response_type & 0x7f) == XCB_KEY_RELEASE && e->pad0 == code;
    });
    XTestFakeKeyEvent(d, unsigned(code), True, CurrentTime);
    XTestFakeKeyEvent(d, unsigned(code), False, CurrentTime);
    XSync(d, False);
    return QTest::qWaitFor([&] { return release.seen > 0; }, kTimeoutMs);
}

}  // namespace

class TestX11KeymapNotices : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ORVEL_REQUIRE_ENV("DISPLAY"); }

    void aJobsChangesReachOurWindowsOnlyAfterIt() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field, kTimeoutMs));
        field.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&field, kTimeoutMs));
        field.setFocus();
        Display* user = XOpenDisplay(nullptr);
        QVERIFY(user);
        // The server tells every client to reload the keymap when the keys come from another
        // device than the last ones: the typing's own taps come from the same one as these.
        QVERIFY(tap(user, XKeysymToKeycode(user, XK_Shift_L)));

        QTemporaryDir dir;
        X11KeySynthesizer keys(dir.filePath(QStringLiteral("spare-keys")));
        const std::vector<int> spares = keys.beginJob();
        QVERIFY(spares.size() >= 2);
        struct Restore {
            Display* d;
            int code;
            ~Restore() {
                setKey(d, code, NoSymbol);
                XCloseDisplay(d);
            }
        } restore{user, spares[1]};
        const int code = spares[1];
        EventWatch notices([code](const xcb_generic_event_t* e) {
            const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(e);
            return (e->response_type & 0x7f) == XCB_MAPPING_NOTIFY &&
                   m->request == XCB_MAPPING_KEYBOARD && m->first_keycode <= code &&
                   code < m->first_keycode + m->count;
        });

        QVERIFY(keys.remap({{spares[0], U'x'}}));
        // The user's change, taken in by our main loop while the job goes on.
        QVERIFY(setKey(user, spares[1], XK_q));
        QTRY_VERIFY_WITH_TIMEOUT(notices.seen > 0, kTimeoutMs);
        // Our windows still know the keymap as it was: the job's symbol types nothing in them.
        QVERIFY(tap(user, spares[0]));
        QCOMPARE(field.text(), QString());
        keys.endJob();

        QVERIFY(tap(user, spares[1]));
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("q"), kTimeoutMs);
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop = orvel::test::missingEnvironment({"DISPLAY"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestX11KeymapNotices test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestX11KeymapNotices.moc"

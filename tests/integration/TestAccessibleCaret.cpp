// The caret of real fields read through the accessibility bus, in a text with characters outside
// the BMP before and after it: Qt counts its offsets in UTF-16 units, GTK in characters, and
// either must give the caret where it is, or dictations lose their spacing and land one off.

#include <QApplication>
#include <QCoroTask>
#include <QTest>

#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "harness/XTestInput.h"

#include <X11/keysym.h>

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;
using orvel::test::XTestInput;
using Outcome = TextInjector::Outcome;

namespace {

constexpr int kTimeoutMs = 15000;

bool startField(RealDesktop& d, DesktopApp& app, const QString& kind) {
    const bool started =
        kind == QLatin1String("gtk3-textview")
            ? app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)})
            : app.start(QStringLiteral(ORVEL_FIELD_APP), {kind});
    return started && d.waitForField(app.pid(), kTimeoutMs);
}

// The caret read through the bus, where the field has one and nothing is selected.
std::optional<qint64> caretOf(RealDesktop& d, qint64 pid) {
    const TextSnapshot read = QCoro::waitFor(d.ax.focusedText(pid));
    if (!read.selection || read.selection->length != 0) return std::nullopt;
    return read.selection->location;
}

}  // namespace

class TestAccessibleCaret : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"); }

    void caretAroundEmojiKeepsTheSpacing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("Qt line edit") << "lineedit";
        QTest::newRow("Qt plain text edit") << "plain";
        QTest::newRow("GTK 3 text view") << "gtk3-textview";
    }

    // Two dictations, the first holding an emoji, get one space between them; the caret moved
    // back over an emoji is read where it is, and a third dictation lands there, spaced,
    // between the two emoji.
    void caretAroundEmojiKeepsTheSpacing() {
        QFETCH(QString, kind);
        RealDesktop d;
        DesktopApp app;
        QVERIFY(startField(d, app, kind));
        QCoro::waitFor(d.tracker.captureSession());

        const QString first = QStringLiteral("Thumbs up 👍 from Anna");
        Outcome out = d.insert(first);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(app.dump(), first);
        QTRY_COMPARE_WITH_TIMEOUT(caretOf(d, app.pid()), std::optional<qint64>(first.size()),
                                  kTimeoutMs);

        out = d.insert(QStringLiteral("see you 🎉"));
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        const QString two = first + QStringLiteral(" see you 🎉");
        QCOMPARE(app.dump(), two);

        // Back over " see you 🎉": the caret follows "Anna".
        XTestInput input;
        const int left = XKeysymToKeycode(input.display(), XK_Left);
        for (int i = 0; i < 10; ++i) {
            input.syntheticKey(left, true);
            input.syntheticKey(left, false);
        }
        XSync(input.display(), False);
        const qint64 afterAnna = first.size();
        QTRY_COMPARE_WITH_TIMEOUT(caretOf(d, app.pid()), std::optional<qint64>(afterAnna),
                                  kTimeoutMs);

        out = d.insert(QStringLiteral("and Ben"));
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(app.dump(), QStringLiteral("Thumbs up 👍 from Anna and Ben see you 🎉"));
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestAccessibleCaret test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestAccessibleCaret.moc"

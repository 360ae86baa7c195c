// The typing matrix: every kind of real field on the test desktop gets the same texts, each
// typed into a cleared field by the real insertion stack. The field's content is read back by
// its own application, never through our reader, and the verdict must agree with it: success
// only when the field holds exactly the text, a one-line field never fires its default action.
//
// One application process per kind serves its rows in turn; a kind starts when its first row
// runs and ends when the next kind starts.

#include <QApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"
#include "inject/TextInjector.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/QtScheduler.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "platform/linux/X11ModifierState.h"
#include "platform/linux/X11Permissions.h"
#include "platform/linux/X11SecureInput.h"
#include "platform/linux/X11Workspace.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orvel;
using Outcome = TextInjector::Outcome;

namespace {

constexpr int kTimeoutMs = 15000;
// A browser starts slowly on a loaded machine.
constexpr int kStartTimeoutMs = 60000;
// The length limit of the limited fields, in UTF-16 units as both toolkits count it.
constexpr int kMaxLength = 12;

const QString kEnglish =
    QStringLiteral("Hello world, this is a dictation test: 100% done! é ü ñ ß 20°");
const QString kMixed = QStringLiteral("你好 world，这是 Orvel 听写测试。Meeting at 3pm OK");
const QString kTwoLines = QStringLiteral("First line of the note.\nSecond line, done.");
const QString kEmoji = QStringLiteral("👍🏽 café e\u0301 🇨🇳");

// More distinct characters than the spare keys hold, so that every key that carries
// characters for a while is typed on.
QString everySpareKey() {
    QString s;
    for (char32_t cp = 0x4e00; cp < 0x4e00 + 120; ++cp) {
        s += QString::fromUcs4(&cp, 1);
        if (cp % 30 == 0) s += QStringLiteral(" ok ");
    }
    return s;
}

// Only to know when a field is ready and empty for us: the content itself is judged from what
// the application says it holds.
std::optional<QString> readField(test::RealDesktop& d, qint64 pid) {
    return QCoro::waitFor(d.ax.focusedText(pid)).value;
}

// What sets one kind of field apart.
struct Kind {
    bool singleLine = false;  // Return fires its default action
    bool limited = false;     // holds at most kMaxLength UTF-16 units
    bool readable = true;     // our reader can see its text
    bool browser = false;
};

Kind kindOf(const QString& kind) {
    Kind k;
    k.singleLine = kind == QLatin1String("qt-lineedit") || kind == QLatin1String("qt-maxlength") ||
                   kind == QLatin1String("gtk3-entry") || kind == QLatin1String("chromium-input") ||
                   kind == QLatin1String("chromium-maxlength");
    k.limited = kind.endsWith(QLatin1String("-maxlength"));
    k.readable = kind != QLatin1String("xterm");
    k.browser = kind.startsWith(QLatin1String("chromium"));
    return k;
}

// A page whose field reports its own value, through the browser's log on stderr, when F8 is
// pressed, and empties itself on F9: the keys come after the typed ones, so the report holds
// everything the page received before it, and it never passes through the accessibility tree.
constexpr char kPage[] = R"(<!doctype html><meta charset=utf-8><title>field</title>
<body><form id=form></form><script>
const kind = location.hash.slice(1);
const form = document.getElementById('form');
const field = document.createElement(kind === 'textarea' ? 'textarea' : 'input');
if (kind === 'maxlength') field.maxLength = 12;
field.style.width = '95vw';
if (kind === 'textarea') field.style.height = '80vh';
form.appendChild(field);
let submits = 0;
form.addEventListener('submit', e => { e.preventDefault(); ++submits; });
function utf8base64(s) {
  let bin = '';
  for (const b of new TextEncoder().encode(s)) bin += String.fromCharCode(b);
  return btoa(bin);
}
document.addEventListener('keydown', e => {
  if (e.key === 'F8') {
    e.preventDefault();
    console.log('ORVEL-DUMP ' + submits + ' ' + utf8base64(field.value));
  } else if (e.key === 'F9') {
    e.preventDefault();
    field.value = '';
    console.log('ORVEL-CLEARED');
  }
}, true);
field.focus();
</script>)";

// One running application with its field, ended by its PID.
class Field {
  public:
    explicit Field(QString kind) : kind_(std::move(kind)), display_(XOpenDisplay(nullptr)) {}
    ~Field() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
        if (display_) XCloseDisplay(display_);
        // A browser's helpers may still write into its profile for a moment after it ends.
        QElapsedTimer t;
        t.start();
        while (!dir_.remove() && t.elapsed() < kTimeoutMs) QTest::qWait(100);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const QString& kind() const { return kind_; }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    bool start() {
        if (!dir_.isValid() || !display_) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("ASAN_OPTIONS"));
        process_.setProcessEnvironment(env);
        const QString python = QStringLiteral("/usr/bin/python3");
        if (kind_ == QLatin1String("qt-lineedit")) {
            process_.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("lineedit")});
        } else if (kind_ == QLatin1String("qt-maxlength")) {
            process_.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("maxlength")});
        } else if (kind_ == QLatin1String("qt-textedit")) {
            process_.start(QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("textedit")});
        } else if (kind_ == QLatin1String("gtk3-entry")) {
            process_.start(python, {QStringLiteral(ORVEL_GTK_FIELD), QStringLiteral("entry")});
        } else if (kind_ == QLatin1String("gtk3-textview")) {
            process_.start(python, {QStringLiteral(ORVEL_GTK_FIELD)});
        } else if (kind_ == QLatin1String("gtk4-textview")) {
            process_.start(python, {QStringLiteral(ORVEL_GTK4_FIELD)});
        } else if (kind_ == QLatin1String("xterm")) {
            // Characters pass as they come, no line editing; the output file appears only
            // once that is set. CR from the line break key reads as "\n".
            terminalOut_ = dir_.filePath(QStringLiteral("xterm.out"));
            process_.start(
                QStringLiteral("xterm"),
                {QStringLiteral("-u8"), QStringLiteral("-e"), QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("stty -icanon -echo && exec cat > \"$0\""),
                 terminalOut_});
        } else if (kindOf(kind_).browser) {
            const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
            QFile page(dir_.filePath(QStringLiteral("field.html")));
            if (chromium.isEmpty() || !page.open(QIODevice::WriteOnly)) return false;
            page.write(kPage);
            page.close();
            // The page's reports come in the browser's log.
            process_.setProcessChannelMode(QProcess::MergedChannels);
            process_.start(
                chromium,
                {QStringLiteral("--enable-logging=stderr"),
                 QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--no-sandbox"),
                 QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                 QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                 QStringLiteral("--user-data-dir=") + dir_.filePath(QStringLiteral("chromium")),
                 QStringLiteral("--app=file://") + page.fileName() + QLatin1Char('#') +
                     kind_.mid(int(qstrlen("chromium-")))});
        } else {
            return false;
        }
        return process_.waitForStarted(kTimeoutMs);
    }

    // The terminal has set its line mode up.
    bool terminalReady() const { return terminalOut_.isEmpty() || QFile::exists(terminalOut_); }

    // Empties the field; true once the application says it is empty.
    bool clear() {
        if (!terminalOut_.isEmpty()) {
            terminalStart_ = QFileInfo(terminalOut_).size();
            return true;
        }
        if (kindOf(kind_).browser) return !browserAsk(XK_F9, "ORVEL-CLEARED").isEmpty();
        return ask("clear") == "cleared";
    }

    // What the field holds as its application reads it; empty when it does not answer.
    QString dump() {
        if (!terminalOut_.isEmpty()) {
            QFile f(terminalOut_);
            if (!f.open(QIODevice::ReadOnly) || !f.seek(terminalStart_)) return {};
            return QString::fromUtf8(f.readAll());
        }
        if (kindOf(kind_).browser) return QString::fromUtf8(QByteArray::fromBase64(browserDump(1)));
        return QString::fromUtf8(QByteArray::fromBase64(ask("dump")));
    }

    // A key from the test's own keyboard, as a user would press it.
    void press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }

    // How often the field fired its default action (Return, a form's submit); -1 when unknown.
    int activations() {
        if (kindOf(kind_).browser) {
            bool ok = false;
            const int n = browserDump(0).toInt(&ok);
            return ok ? n : -1;
        }
        bool ok = false;
        const int n = ask("activations").toInt(&ok);
        return ok ? n : -1;
    }

  private:
    // One command on stdin, its one-line answer from stdout.
    QByteArray ask(const QByteArray& command) {
        process_.readAllStandardOutput();
        process_.write(command + '\n');
        QElapsedTimer t;
        t.start();
        QByteArray line;
        while (!line.endsWith('\n') && t.elapsed() < kTimeoutMs && running()) {
            process_.waitForReadyRead(100);
            line += process_.readAllStandardOutput();
        }
        return line.trimmed();
    }

    // Presses a key the page answers in the browser's log, and returns the answer's line. A
    // browser that has just taken the focus may drop the first key: it is pressed again until
    // answered. Both keys may come twice; a later report then orders them before what follows.
    QByteArray browserAsk(KeySym key, const QByteArray& marker) {
        process_.readAllStandardOutput();
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        qint64 pressedAt = -1;
        while (t.elapsed() < kTimeoutMs && running()) {
            if (pressedAt < 0 || t.elapsed() - pressedAt > 2000) {
                press(key);
                pressedAt = t.elapsed();
            }
            process_.waitForReadyRead(100);
            seen += process_.readAllStandardOutput();
            const qsizetype at = seen.indexOf(marker);
            if (at >= 0) {
                const qsizetype end = seen.indexOf('\n', at);
                if (end >= 0) return seen.mid(at, end - at);
            }
        }
        return {};
    }

    // Field 0 of the page's report is its submit count, field 1 its value in base64.
    QByteArray browserDump(int which) {
        static const QRegularExpression report(
            QStringLiteral("^ORVEL-DUMP (\\d+) ([A-Za-z0-9+/=]*)"));
        const QRegularExpressionMatch m =
            report.match(QString::fromLatin1(browserAsk(XK_F8, "ORVEL-DUMP")));
        return m.hasMatch() ? m.captured(which + 1).toLatin1() : QByteArray();
    }

    QString kind_;
    QTemporaryDir dir_;
    QProcess process_;
    Display* display_;
    QString terminalOut_;
    qint64 terminalStart_ = 0;
};

// Code points spelled out, for a failure message that survives any console.
QString spelled(const QString& s) {
    QStringList out;
    for (const char32_t cp : s.toUcs4()) {
        out << (cp >= 0x20 && cp < 0x7f ? QString(QChar(cp))
                                        : QStringLiteral("U+%1").arg(uint(cp), 4, 16, QChar(u'0')));
    }
    return out.join(QString());
}

}  // namespace

class TestTypingMatrix : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RealDesktop> desktop_;
    std::unique_ptr<Field> field_;

    // The application of this kind, started unless it runs already; a different kind ends.
    Field* fieldOf(const QString& kind) {
        if (field_ && field_->kind() == kind && field_->running()) return field_.get();
        field_.reset();
        field_ = std::make_unique<Field>(kind);
        return field_->start() ? field_.get() : nullptr;
    }

  private slots:
    void initTestCase() {
        ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS");
        desktop_ = std::make_unique<test::RealDesktop>();
    }

    void cleanupTestCase() {
        field_.reset();
        desktop_.reset();
    }

    void typedTextArrivesAndTheVerdictSaysSo_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const char* kinds[] = {
            "qt-lineedit",    "qt-textedit",       "qt-maxlength", "gtk3-entry",
            "gtk3-textview",  "gtk4-textview",     "xterm",        "chromium-textarea",
            "chromium-input", "chromium-maxlength"};
        const std::pair<const char*, QString> texts[] = {{"English", kEnglish},
                                                         {"mixed Chinese and English", kMixed},
                                                         {"two lines", kTwoLines},
                                                         {"emoji and a combining mark", kEmoji}};
        for (const char* kind : kinds) {
            for (const auto& [name, text] : texts) {
                QTest::addRow("%s, %s", kind, name) << QString::fromLatin1(kind) << text;
            }
            // A browser reads some keys by their position, whatever symbol they carry.
            if (kindOf(QString::fromLatin1(kind)).browser) {
                QTest::addRow("%s, every spare key", kind)
                    << QString::fromLatin1(kind) << everySpareKey();
            }
        }
    }

    void typedTextArrivesAndTheVerdictSaysSo() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const Kind k = kindOf(kind);
        test::RealDesktop& d = *desktop_;
        Field* field = fieldOf(kind);
        QVERIFY2(field, "the application did not start");
        // Any application may take long to start on a busy machine.
        const int startMs = kStartTimeoutMs;
        QTRY_VERIFY_WITH_TIMEOUT(d.isFront(field->pid()), startMs);
        QTRY_VERIFY_WITH_TIMEOUT(field->terminalReady(), kTimeoutMs);
        // A page answers only once it has loaded and focused its field.
        if (k.readable) QTRY_VERIFY_WITH_TIMEOUT(d.fieldReadable(field->pid()), startMs);
        QVERIFY(field->clear());
        QTRY_COMPARE_WITH_TIMEOUT(field->dump(), QString(), kTimeoutMs);
        if (k.readable) {
            // The verdict compares the field before and after: it must see it empty first.
            QTRY_COMPARE_WITH_TIMEOUT(readField(d, field->pid()), std::optional<QString>(QString()),
                                      startMs);
        }
        const int activationsBefore = k.singleLine ? field->activations() : 0;
        QVERIFY(activationsBefore >= 0);
        QCoro::waitFor(d.tracker.captureSession());
        QVERIFY(d.tracker.sessionTarget());
        QCOMPARE(d.tracker.sessionTarget()->pid, field->pid());

        const Outcome outcome = d.insert(text);

        // What the field should hold: a line break is a space in a one-line field, and a
        // limited field keeps its first characters.
        const QString whole = k.singleLine ? QString(text).replace(u'\n', u' ') : text;
        const QString expected = k.limited ? whole.left(kMaxLength) : whole;
        // The application may show the last keys a moment after the verdict.
        QString held;
        QElapsedTimer waited;
        waited.start();
        while ((held = field->dump()) != expected && waited.elapsed() < 5000) QTest::qWait(100);
        qInfo("%s: %s/%s, field holds %s", qPrintable(kind), qPrintable(outcome.method),
              qPrintable(outcome.reason),
              held == whole
                  ? "the whole text"
                  : qPrintable(QStringLiteral("[") + spelled(held) + QStringLiteral("]")));

        // Never a success the field does not bear out.
        if (outcome.method == QLatin1String("verified_success")) {
            QVERIFY2(held == whole,
                     qPrintable(
                         QStringLiteral("verified, yet the field holds [%1]").arg(spelled(held))));
        }
        QCOMPARE(outcome.inserted, outcome.method == QLatin1String("verified_success"));
        if (k.singleLine) QCOMPARE(field->activations(), activationsBefore);
        QVERIFY2(held == expected,
                 qPrintable(QStringLiteral("the field holds [%1]").arg(spelled(held))));
        if (!k.readable) {
            QCOMPARE(outcome.method, QStringLiteral("unknown_after_injection"));
        } else if (held == whole) {
            QCOMPARE(outcome.method, QStringLiteral("verified_success"));
        } else {
            QCOMPARE(outcome.method, QStringLiteral("likely_failed"));
        }
        if (k.singleLine) {
            // The count of default actions is live: Return from the keyboard adds one.
            field->press(XK_Return);
            QTRY_COMPARE_WITH_TIMEOUT(field->activations(), activationsBefore + 1, kTimeoutMs);
        }
        // The spare keys are empty again, those kept for a late reader too, and nothing is left
        // to repair.
        QTRY_VERIFY_WITH_TIMEOUT(d.injector.keysReleased(), kTimeoutMs);
        QVERIFY(!QFile::exists(d.dir.filePath(QStringLiteral("spare-keys"))));
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestTypingMatrix test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestTypingMatrix.moc"

// Typing into targets that answer late: a GTK 4 text view started at the lowest priority with
// every core busy never holds a wrong character (what is lost is reported partial with the
// rest to paste, or unknown when the field answered no read at all in time), and a first read
// it answers only after the call's timeout is waited for instead of typing blind; a starved
// one-line field whose element goes unread never gets Return; a field that stops answering is
// offered what it was not seen to hold; a field far behind its keys that keeps showing more
// gets the whole text; a terminal stopped now and then gets every character of lines that
// need the keys of the lines before.

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <random>

#include "harness/CpuLoad.h"
#include "harness/DesktopApp.h"
#include "harness/RealDesktop.h"
#include "harness/TerminalDictations.h"
#include "harness/TestEnvironment.h"
#include "platform/linux/AtSpiAccessibility.h"

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::RealDesktop;
using Outcome = TextInjector::Outcome;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr int kInsertions = 16;

// The real reader, whose next read of a field's text stops the target for a while first: that
// read gets no answer within its timeout, the ones after it do once the target runs again.
class LateFirstTextRead : public Accessibility {
  public:
    explicit LateFirstTextRead(Accessibility& inner) : inner_(inner) {}

    void stallNextTextRead(qint64 pid, int ms) {
        pid_ = pid;
        stallMs_ = ms;
    }
    int stalls() const { return stalls_; }

    QCoro::Task<qint64> focusedApplicationPid() override { return inner_.focusedApplicationPid(); }
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) override {
        return inner_.focusedElement(pid);
    }
    QCoro::Task<TextSnapshot> focusedText(qint64 pid) override {
        if (pid_ > 0 && pid == pid_) {
            ::kill(pid_t(pid), SIGSTOP);
            QTimer::singleShot(stallMs_, [pid] { ::kill(pid_t(pid), SIGCONT); });
            pid_ = 0;
            ++stalls_;
        }
        return inner_.focusedText(pid);
    }

  private:
    Accessibility& inner_;
    qint64 pid_ = 0;
    int stallMs_ = 0;
    int stalls_ = 0;
};

// The real reader, except for the reads the test leaves unanswered as reads past their
// timeout are: every read of the focused element, or the reads of a field's text after the
// first ones.
class UnansweredReads : public Accessibility {
  public:
    explicit UnansweredReads(Accessibility& inner) : inner_(inner) {}

    void leaveElementsUnanswered() { elements_ = false; }
    // From now on the next n reads of a text are answered, none after them.
    void answerTexts(int n) { texts_ = n; }

    QCoro::Task<qint64> focusedApplicationPid() override { return inner_.focusedApplicationPid(); }
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) override {
        if (!elements_) co_return std::nullopt;
        co_return co_await inner_.focusedElement(pid);
    }
    QCoro::Task<TextSnapshot> focusedText(qint64 pid) override {
        if (texts_ == 0) {
            TextSnapshot none;
            none.busy = true;
            co_return none;
        }
        if (texts_ > 0) --texts_;
        co_return co_await inner_.focusedText(pid);
    }

  private:
    Accessibility& inner_;
    bool elements_ = true;
    int texts_ = -1;
};

// Texts of 20 to 35 distinct characters (Chinese, Latin letters and digits, punctuation,
// accented letters) with repeats, so that each takes several batches of keys.
QStringList mixedTexts(int count) {
    QString pool = QStringLiteral(
        "我们今天讨论一下这个项目的进度主要是关于语音输入部分目前识别准确率已经很高但在嘈杂环境");
    pool += QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    pool += QStringLiteral("，。！？、：；“”（）,.!?:;'\"()-+%@#éüñß°«»");
    std::mt19937 random(20261216);
    QStringList out;
    for (int t = 0; t < count; ++t) {
        std::uniform_int_distribution<int> distinct(20, 35);
        QString chars = pool;
        std::shuffle(chars.begin(), chars.end(), random);
        chars.truncate(distinct(random));
        QString text = chars;
        std::uniform_int_distribution<int> pick(0, int(chars.size()) - 1);
        for (int i = 0; i < chars.size() / 2; ++i) text += chars[pick(random)];
        std::shuffle(text.begin(), text.end(), random);
        // Never a space at either end: the field is read back as it is.
        out << text;
    }
    return out;
}

bool startField(RealDesktop& d, DesktopApp& app, QString program, QStringList args,
                bool lowestPriority) {
    if (lowestPriority) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-n"), QStringLiteral("19")} + args;
        program = QStringLiteral("/usr/bin/nice");
    }
    return app.start(program, args) &&
           RealDesktop::waitUntil([&] { return d.isFront(app.pid()); }, 4 * kTimeoutMs) &&
           d.waitForField(app.pid(), 4 * kTimeoutMs);
}

bool startGtk4Field(RealDesktop& d, DesktopApp& app, bool lowestPriority) {
    return startField(d, app, QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(ORVEL_GTK4_FIELD)}, lowestPriority);
}

// The field program's answer to a command, one line; empty when none came in time. A field at
// the lowest priority on a busy machine answers in its own time.
std::optional<QByteArray> askField(DesktopApp& app, const QByteArray& command) {
    app.process.readAllStandardOutput();
    app.process.write(command + '\n');
    QElapsedTimer t;
    t.start();
    QByteArray line;
    while (!line.endsWith('\n') && t.elapsed() < 8 * kTimeoutMs) {
        app.process.waitForReadyRead(100);
        line += app.process.readAllStandardOutput();
    }
    if (!line.endsWith('\n')) return std::nullopt;
    return line.trimmed();
}

bool clearField(DesktopApp& app) {
    return askField(app, "clear") == QByteArray("cleared");
}

std::optional<QString> fieldText(DesktopApp& app) {
    const std::optional<QByteArray> line = askField(app, "dump");
    if (!line) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromBase64(*line));
}

// The units at the start of held that the insertion before typed and the field took in only
// after the test emptied it: the test's "clear" comes on another path than the keys, and can
// overtake key events still queued. Those are that text's own characters in order, late;
// anything else is this insertion's. before: empty when that insertion was verified, and so
// had nothing left to arrive.
qsizetype lateOfBefore(const QString& held, const QString& text, const QString& before) {
    qsizetype from = 0;  // in before
    for (qsizetype late = 0; late <= held.size(); ++late) {
        if (text.startsWith(QStringView(held).mid(late))) return late;
        if (late == held.size()) break;
        from = before.indexOf(held[late], from);
        if (from < 0) break;
        ++from;
    }
    return 0;
}

}  // namespace

class TestTypingSlowTarget : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"); }

    // The view shares a core with busy workers at a seventieth of their weight: its reads and
    // its keys come late, the first read included. Each text arrives whole, or its beginning
    // up to a batch the field showed with the rest offered; never a wrong character, and no
    // verdict says what the field does not show.
    void aLowPriorityViewUnderLoadGetsNoWrongCharacter() {
        AtSpiAccessibility real;
        LateFirstTextRead reader(real);
        RealDesktop d(reader);
        DesktopApp app;
        QVERIFY2(startGtk4Field(d, app, true), "the field did not come up");
        test::CpuLoad load;
        QVERIFY2(load.start(), "stress-ng is missing; scripts/install-deps installs it");
        QCoro::waitFor(d.tracker.captureSession());
        QCOMPARE(d.tracker.sessionTarget()->pid, app.pid());

        int exact = 0;
        int partial = 0;
        int unknown = 0;
        int untyped = 0;
        int lateBefore = 0;
        QStringList faults;
        QString before;
        for (const QString& text : mixedTexts(kInsertions)) {
            QVERIFY(clearField(app));
            const Outcome out = d.insert(text, 6 * kTimeoutMs);
            const std::optional<QString> read = fieldText(app);
            QVERIFY2(read, "the field did not tell its text");
            const qsizetype late = lateOfBefore(*read, text, before);
            before = out.method == QLatin1String("verified_success") ? QString() : text;
            lateBefore += late > 0 ? 1 : 0;
            const QString held = read->mid(late);
            const QString verdict = out.method + QLatin1Char(' ') + out.reason;
            const auto fault = [&](const QString& what) {
                faults << QStringLiteral(
                              "%1 (%2 of %3 units, behind %4 late), %5 offering %6 units")
                              .arg(what)
                              .arg(held.size())
                              .arg(text.size())
                              .arg(late)
                              .arg(verdict)
                              .arg(out.missing.size());
            };
            if (!text.startsWith(held)) {
                qsizetype at = 0;
                while (at < held.size() && at < text.size() && held[at] == text[at]) ++at;
                fault(QStringLiteral("wrong characters from unit %1").arg(at));
            } else if (held == text) {
                ++exact;
                if (out.method == QLatin1String("likely_failed")) fault(QStringLiteral("exact"));
            } else if (out.reason == QLatin1String("partial")) {
                ++partial;
                if (held + out.missing != text) fault(QStringLiteral("partial"));
            } else if (out.reason == QLatin1String("ax-unreadable")) {
                // The field answered no read within the insertion's waits: nothing is claimed,
                // and what is offered is the end of the text.
                ++unknown;
                if (!text.endsWith(out.missing)) fault(QStringLiteral("unread"));
            } else if (held.isEmpty() &&
                       ((out.reason == QLatin1String("ax-unchanged") && out.missing == text) ||
                        out.method == QLatin1String("known_preflight_failure"))) {
                // The field shows none of it and the verdict says so: an unchanged field's
                // offer is the whole text, and a refusal before typing typed nothing.
                ++untyped;
            } else {
                fault(QStringLiteral("lost"));
            }
        }
        qInfo(
            "%d of %d insertions exact, %d partial, %d unread, %d not typed; %d behind late "
            "characters of the one before",
            exact, kInsertions, partial, unknown, untyped, lateBefore);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QCOMPARE(reader.stalls(), 0);
    }

    // The target answers the check before typing, then stops for longer than a read's
    // timeout as its field is first read: that read is waited for, each batch is seen to
    // arrive, and the text is verified.
    void aLateFirstReadIsWaitedFor() {
        AtSpiAccessibility real;
        LateFirstTextRead reader(real);
        RealDesktop d(reader);
        DesktopApp app;
        QVERIFY2(startGtk4Field(d, app, false), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        for (const QString& text : mixedTexts(3)) {
            QVERIFY(clearField(app));
            reader.stallNextTextRead(app.pid(), 1500);
            const Outcome out = d.insert(text, 6 * kTimeoutMs);
            QCOMPARE(app.dump(), text);
            QCOMPARE(out.method, QStringLiteral("verified_success"));
        }
        QCOMPARE(reader.stalls(), 3);
    }

    void aStarvedOneLineFieldNeverGetsReturn_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("Qt line edit")
            << QStringLiteral(ORVEL_FIELD_APP) << QStringList{QStringLiteral("lineedit")};
        QTest::newRow("GTK 3 entry")
            << QStringLiteral("/usr/bin/python3")
            << QStringList{QStringLiteral(ORVEL_GTK_FIELD), QStringLiteral("entry")};
    }

    // A one-line field with every core busy, whose focused element no read names in time: not
    // known to take line breaks, it gets spaces for them, and its default action (a chat's
    // send, a form's submit) never fires.
    void aStarvedOneLineFieldNeverGetsReturn() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        AtSpiAccessibility real;
        UnansweredReads reader(real);
        RealDesktop d(reader);
        DesktopApp app;
        QVERIFY2(startField(d, app, program, args, false), "the field did not come up");
        reader.leaveElementsUnanswered();
        test::CpuLoad load;
        QVERIFY2(load.start(), "stress-ng is missing; scripts/install-deps installs it");
        QCoro::waitFor(d.tracker.captureSession());
        QCOMPARE(d.tracker.sessionTarget()->pid, app.pid());
        int pastTheBreak = 0;
        for (const QString& rest : mixedTexts(kInsertions)) {
            QVERIFY(clearField(app));
            d.insert(QStringLiteral("ok\n") + rest, 6 * kTimeoutMs);
            const std::optional<QString> held = fieldText(app);
            QVERIFY2(held, "the field did not tell its text");
            pastTheBreak += held->startsWith(QLatin1String("ok ")) ? 1 : 0;
        }
        qInfo("%d of %d insertions typed past the line break", pastTheBreak, kInsertions);
        QCOMPARE(askField(app, "activations"), std::optional<QByteArray>("0"));
        QVERIFY2(pastTheBreak > 0, "no insertion got past its line break");
    }

    // The field answers the read before typing and the one after the first key change, and no
    // read after them: what arrived cannot be told, so the offer holds the whole text, never
    // only what was not tapped.
    void aFieldThatStopsAnsweringIsOfferedWhatItWasNotSeenToHold() {
        AtSpiAccessibility real;
        UnansweredReads reader(real);
        RealDesktop d(reader);
        DesktopApp app;
        QVERIFY2(startGtk4Field(d, app, false), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        for (const QString& text : mixedTexts(2)) {
            QVERIFY(clearField(app));
            reader.answerTexts(2);
            const Outcome out = d.insert(text, 6 * kTimeoutMs);
            reader.answerTexts(-1);
            QCOMPARE(out.method, QStringLiteral("unknown_after_injection"));
            const std::optional<QString> held = fieldText(app);
            QVERIFY(held);
            QVERIFY2(text.startsWith(*held), "wrong characters");
            QCOMPARE(out.missing, text);
        }
    }

    // xterm, off the accessibility bus, is stopped for 600 ms of every 1.5 s: it takes in the
    // key events of a stop only when it runs again, with the keymap of then. Lines called
    // 300 ms apart, each needing characters the one before did not, arrive whole and in order:
    // no key it may still read changes meanwhile.
    void aTerminalStoppedNowAndThenGetsEveryCharacter() {
        RealDesktop d;
        QTimer stopper;
        stopper.setTimerType(Qt::PreciseTimer);
        stopper.setSingleShot(true);
        qint64 pid = 0;
        bool stopped = false;
        connect(&stopper, &QTimer::timeout, this, [&] {
            stopped = !stopped;
            ::kill(pid_t(pid), stopped ? SIGSTOP : SIGCONT);
            stopper.start(stopped ? 600 : 900);
        });
        const QStringList lines = test::TerminalDictations::keyReuse();
        QStringList texts;
        for (int i = 0; i < kInsertions; ++i) texts << lines[i % lines.size()];
        const test::TerminalDictations run = test::TerminalDictations::run(
            d, texts, std::chrono::milliseconds(300), 0, 20 * kTimeoutMs, [&](qint64 terminal) {
                pid = terminal;
                stopper.start(900);
            });
        stopper.stop();
        QCOMPARE(run.startMs.size(), size_t(texts.size()));
        for (const QString& method : run.methods)
            QCOMPARE(method, QStringLiteral("unknown_after_injection"));
        QCOMPARE(run.arrived, run.expected);
    }

    // The field takes in each key 80 ms after the one before, far behind the keys it is sent,
    // and keeps showing more: it is waited for as long as it does, and gets the whole text,
    // though that takes twice the waits' budget.
    void aSlowFieldThatKeepsShowingMoreGetsTheWholeText() {
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(
            startField(d, app, QStringLiteral(ORVEL_FIELD_APP), {QStringLiteral("slow")}, false),
            "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        const QString text =
            QStringLiteral("Move the weekly sync to Thursday at three, and bring the notes. ")
                .repeated(3)
                .trimmed();
        QVERIFY(text.size() > 150);
        const Outcome out = d.insert(text, 6 * kTimeoutMs);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(app.dump(), text);
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    AtSpiAccessibility::keepGLibOffTheMainThread();
    QApplication app(argc, argv);
    TestTypingSlowTarget test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestTypingSlowTarget.moc"

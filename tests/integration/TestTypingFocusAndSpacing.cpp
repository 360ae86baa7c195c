// Typing into real applications on the test desktop where the field does something of its own:
// tabs that would move the focus, the focus moving away mid-typing, characters that arrive out
// of order, an input method in front of the field, and dictations typed one after another into
// the same field.

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include "harness/DesktopApp.h"
#include "harness/InputMethodDaemon.h"
#include "harness/RealDesktop.h"
#include "harness/TestEnvironment.h"

using namespace orvel;
using orvel::test::DesktopApp;
using orvel::test::InputMethodDaemon;
using orvel::test::RealDesktop;
using Outcome = TextInjector::Outcome;

namespace {

constexpr int kTimeoutMs = 15000;
// A browser starts slowly on a loaded machine.
constexpr int kBrowserTimeoutMs = 60000;

// Distinct characters, so that the text takes several batches of keys.
QString distinctCharacters(int count) {
    QString s;
    for (int i = 0; i < count; ++i) s += QChar(0x4e00 + i);
    return s;
}

std::optional<QString> readField(RealDesktop& d, qint64 pid) {
    return QCoro::waitFor(d.ax.focusedText(pid)).value;
}

// Code points spelled out, for a failure message that survives any console.
QString spelledOut(const QString& s) {
    QStringList out;
    for (const char32_t cp : s.toUcs4()) {
        out << (cp >= 0x20 && cp < 0x7f ? QString(QChar(cp))
                                        : QStringLiteral("U+%1").arg(uint(cp), 4, 16, QChar(u'0')));
    }
    return out.join(QString());
}

// Starts a field of this kind and waits until it is in front and readable.
bool startField(RealDesktop& d, DesktopApp& app, const QString& kind,
                const QMap<QString, QString>& env = {}) {
    bool started = false;
    if (kind == QLatin1String("gtk4-textview")) {
        started =
            app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK4_FIELD)}, env);
    } else if (kind == QLatin1String("gtk3-entry")) {
        started = app.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(ORVEL_GTK_FIELD), QStringLiteral("entry")});
    } else if (kind == QLatin1String("gtk3-textview")) {
        started = app.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVEL_GTK_FIELD)});
    } else if (kind.startsWith(QLatin1String("gtk3-"))) {
        started = app.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(ORVEL_GTK_FIELD), kind.mid(5)});
    } else if (kind == QLatin1String("browser-textarea")) {
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        started = !chromium.isEmpty() && app.startBrowser(chromium, d.dir.path());
    } else {
        started = app.start(QStringLiteral(ORVEL_FIELD_APP), {kind}, env);
    }
    const int timeout = kind.startsWith(QLatin1String("browser")) ? kBrowserTimeoutMs : kTimeoutMs;
    return started && RealDesktop::waitUntil([&] { return d.isFront(app.pid()); }, timeout) &&
           d.waitForField(app.pid(), timeout);
}

}  // namespace

class TestTypingFocusAndSpacing : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ORVEL_REQUIRE_ENV("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"); }

    void tabsNeverMoveTheFocus_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("takesTabs");
        QTest::newRow("GTK 3 entry") << "gtk3-entry" << false;
        QTest::newRow("Qt line edit") << "lineedit" << false;
        QTest::newRow("browser text area") << "browser-textarea" << false;
        QTest::newRow("GTK 3 text view, which types tabs") << "gtk3-textview" << true;
        QTest::newRow("Qt text edit, which types tabs") << "textedit" << true;
        // A word processor's text body; in a table Tab moves to the next cell.
        QTest::newRow("editable paragraph, which types tabs") << "gtk3-paragraph" << true;
        QTest::newRow("editable paragraph in a table cell") << "gtk3-table-paragraph" << false;
    }

    // The Tab key moves the focus out of most fields (in a browser, to its address bar) or
    // selects the field's text: a tab is typed as a space there, and the field keeps the focus
    // and the whole text.
    void tabsNeverMoveTheFocus() {
        QFETCH(QString, kind);
        QFETCH(bool, takesTabs);
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, kind), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        const QString text = QStringLiteral("名字\tname\t值 value\tend");
        const Outcome outcome = d.insert(text);
        const QString expected = takesTabs ? text : QString(text).replace(u'\t', u' ');
        // Read through the focused element: the field still has the focus and the text.
        QTRY_COMPARE_WITH_TIMEOUT(readField(d, app.pid()), std::optional<QString>(expected),
                                  kTimeoutMs);
        if (!kind.startsWith(QLatin1String("browser"))) QCOMPARE(app.dump(), expected);
        QCOMPARE(outcome.method, QStringLiteral("verified_success"));
    }

    // The focus moves to a second view of the same text after the tenth character: the keys
    // still land in the text and it reads as typed, yet they no longer go where the insertion
    // began. Typing stops, and the verdict is not a success.
    void focusMovedMidTypingIsNeverASuccess() {
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, QStringLiteral("split")), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        const QString text = distinctCharacters(60);
        const Outcome outcome = d.insert(text);
        QCOMPARE(outcome.method, QStringLiteral("likely_failed"));
        QCOMPARE(outcome.reason, QStringLiteral("focus-moved"));
        const QString held = app.dump();
        QVERIFY2(held.size() >= 10 && held.size() < text.size() && text.startsWith(held),
                 qPrintable(held));
        // The offer holds the text after what the first view was seen to show.
        QVERIFY(!outcome.missing.isEmpty() && text.endsWith(outcome.missing));
        QVERIFY(text.size() - outcome.missing.size() <= 10);
    }

    // After its tenth character the field puts every character at the tenth place, as an input
    // method that reverses what it is given: typing stops at the first batch that does not
    // arrive as typed, and the copy offer holds the text after the batches that did.
    void aBeginningThatArrivedIsPartial() {
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, QStringLiteral("reversing")), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        const QString text = distinctCharacters(40);
        const Outcome outcome = d.insert(text);
        QCOMPARE(outcome.method, QStringLiteral("likely_failed"));
        QCOMPARE(outcome.reason, QStringLiteral("partial"));
        const qsizetype arrived = text.size() - outcome.missing.size();
        QVERIFY2(arrived > 0 && arrived <= 10, qPrintable(outcome.missing));
        QCOMPARE(outcome.missing, text.mid(arrived));
        QVERIFY(app.dump().startsWith(text.left(arrived)));
    }

    // A line edit holds 12 characters and drops the keys after them: the partial verdict,
    // with the rest to paste, comes soon (under two seconds on a quiet machine; the bound
    // here leaves room for a loaded one), not after the waits for a slow target.
    void aFieldThatTakesOnlyPartIsDecidedSoon() {
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, QStringLiteral("maxlength")), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        const QString text = QStringLiteral("Call me back after lunch, the line was busy");
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = d.insert(text);
        const qint64 ms = clock.elapsed();
        QCOMPARE(outcome.reason, QStringLiteral("partial"));
        QCOMPARE(app.dump(), text.left(12));
        QCOMPARE(outcome.missing, text.mid(12));
        QVERIFY2(ms < 4000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // The field puts a line break in only a while after its key, at the caret of then: keys
    // after a line break wait until the field shows it, and the lines arrive in order (or what
    // did not arrive is offered).
    void aLineBreakTheFieldTakesLateKeepsItsPlace() {
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, QStringLiteral("latebreak")), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        const QString text = QStringLiteral("第一行 one\n第二行 two\n\n") + distinctCharacters(20) +
                             QStringLiteral("\nend");
        const Outcome outcome = d.insert(text);
        const QString held = app.dump();
        if (outcome.method == QLatin1String("verified_success")) {
            QCOMPARE(held, text);
        } else {
            QCOMPARE(outcome.reason, QStringLiteral("partial"));
            QCOMPARE(held + outcome.missing, text);
        }
    }

    void anInputMethodInFrontKeepsTheOrder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("GTK 4 text view") << "gtk4-textview";
        QTest::newRow("Qt text edit") << "plain";
    }

    // A field behind ibus with its pinyin engine on: the toolkit's input method module hands
    // each key to the daemon and takes the answers in its own time, so keys tapped one right
    // after the other reached the text in another order (a GTK 4 view reversed them). Every
    // text arrives exact, and the verdict says what the field holds.
    void anInputMethodInFrontKeepsTheOrder() {
        QFETCH(QString, kind);
        const QString absent = InputMethodDaemon::missing();
        if (!absent.isEmpty()) {
            const QByteArray why =
                ("ibus is not installed (missing " + absent + "); scripts/install-deps installs it")
                    .toUtf8();
            if (test::underCI()) QFAIL(why.constData());
            QSKIP(why.constData());
        }
        InputMethodDaemon ibus;
        QVERIFY2(ibus.start(), "ibus with its pinyin engine did not come up");
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, kind, ibus.clientEnvironment()), "the field did not come up");
        const QStringList texts{
            QStringLiteral("会议改到周三 at 3pm，请通知 Alice。"),
            QStringLiteral("Orvel 听写测试：hello world 你好世界"),
            QStringLiteral("明天 10:30 在 Room B 开会, OK?"),
            QStringLiteral("下载 version 2.4 之后重启电脑"),
            QStringLiteral("请把 report.pdf 发给王经理 today"),
            QStringLiteral("我们 Friday 去北京，坐 G101 次列车"),
            QStringLiteral("价格是 ¥199 或者 $29 each"),
            QStringLiteral("email: li.ming@example.com 联系李明"),
            QStringLiteral("第三季度 revenue 增长了 12%！"),
            QStringLiteral("Zoom 链接已发，密码 abc123 请查收"),
        };
        int exact = 0;
        QStringList wrong;
        for (const QString& text : texts) {
            QVERIFY(app.clear());
            QTRY_COMPARE_WITH_TIMEOUT(readField(d, app.pid()), std::optional<QString>(QString()),
                                      kTimeoutMs);
            QCoro::waitFor(d.tracker.captureSession());
            QElapsedTimer took;
            took.start();
            const Outcome outcome = d.insert(text);
            const qint64 ms = took.elapsed();
            // The view may show the last keys a moment after the verdict.
            QString held;
            RealDesktop::waitUntil([&] { return (held = app.dump()) == text; }, 3000);
            qInfo("%s/%s in %lld ms: %s", qPrintable(outcome.method), qPrintable(outcome.reason),
                  ms, held == text ? "exact" : qPrintable(spelledOut(held)));
            // The verdict matches the view, whatever it holds.
            QCOMPARE(outcome.method == QLatin1String("verified_success"), held == text);
            if (held == text) {
                ++exact;
            } else {
                wrong << spelledOut(held);
            }
        }
        QVERIFY2(exact == int(texts.size()),
                 qPrintable(QStringLiteral("%1 of %2 exact; the view held: %3")
                                .arg(exact)
                                .arg(texts.size())
                                .arg(wrong.join(QStringLiteral(" | ")))));
    }

    void consecutiveDictationsReadAsWritten_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("dictations");
        QTest::addColumn<QString>("expected");
        const QStringList english{"go forward ten meters", "she was not until then.",
                                  "Then 10 more"};
        const QString spaced = english.join(u' ');
        const QStringList chinese{"往前走十米。", "她直到那时", "才来"};
        QTest::newRow("Qt text edit, English") << "plain" << english << spaced;
        QTest::newRow("GTK 3 text view, English") << "gtk3-textview" << english << spaced;
        QTest::newRow("Qt text edit, Chinese") << "plain" << chinese << chinese.join(QString());
    }

    // Each dictation is typed where the last one ended: words of scripts written with spaces
    // get one between them, Chinese none.
    void consecutiveDictationsReadAsWritten() {
        QFETCH(QString, kind);
        QFETCH(QStringList, dictations);
        QFETCH(QString, expected);
        RealDesktop d;
        DesktopApp app;
        QVERIFY2(startField(d, app, kind), "the field did not come up");
        QCoro::waitFor(d.tracker.captureSession());
        for (const QString& text : dictations) {
            const Outcome outcome = d.insert(text);
            QCOMPARE(outcome.method, QStringLiteral("verified_success"));
        }
        QCOMPARE(app.dump(), expected);
    }
};

int main(int argc, char** argv) {
    const bool onTestDesktop =
        orvel::test::missingEnvironment({"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}).isEmpty();
    qputenv("QT_QPA_PLATFORM", onTestDesktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    TestTypingFocusAndSpacing test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestTypingFocusAndSpacing.moc"

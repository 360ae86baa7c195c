#include <QTest>

#include <algorithm>
#include <atomic>

#include "InjectorRig.h"
#include "harness/LogCapture.h"
#include "inject/TextInjector.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeModifierState.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePermissions.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/VirtualScheduler.h"

using namespace orvel;
using namespace std::chrono_literals;
using Outcome = TextInjector::Outcome;
using orvel::test::kEditor;
using orvel::test::Rig;

namespace {

QCoro::Task<void> driveWait(TextInjector* injector, uint64_t generation, CancelToken task,
                            std::optional<ModifierWait>* out) {
    QCoro::Task<ModifierWait> waiting =
        injector->waitForModifiersReleased(generation, std::move(task));
    *out = co_await waiting;
}

QCoro::Task<void> driveTyping(TextInjector* injector, QString text, int* finished) {
    QCoro::Task<void> typing = injector->typeOnQueue(std::move(text), 999999);
    co_await typing;
    ++*finished;
}

}  // namespace

class TestTextInjector : public QObject {
    Q_OBJECT

  private slots:
    void insertFlow_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("arrived");
        QTest::addColumn<bool>("onPasteboard");

        const QString text = QStringLiteral("你好 world，第一行。\n第二行 ok");
        QTest::newRow("verified") << "" << text << "verified_success"
                                  << "ok" << text << false;
        QTest::newRow("field unreadable") << "unreadable" << text << "unknown_after_injection"
                                          << "ax-unreadable" << text << false;
        // Keys change only after the field has shown the taps on them: typing stops after the
        // first batch, the seven characters the first of three groups of spare keys carries.
        QTest::newRow("field never changes") << "frozen" << text << "likely_failed"
                                             << "ax-unchanged" << text.left(7) << false;
        // The offer then holds only what is missing, so pasting it never doubles the start.
        QTest::newRow("field keeps the first 17 of 20") << "limited" << text << "likely_failed"
                                                        << "partial" << text << false;
        QTest::newRow("single-line field: a line break is typed as a space")
            << "single-line" << text << "verified_success"
            << "ok" << QString(text).replace(u'\n', u' ') << false;
        // The probe's read of the element went unanswered (a busy target): the element is read
        // again before the first line break is typed, and only a multi-line text takes it.
        QTest::newRow("one-line field read late: a line break is typed as a space")
            << "single-line-late" << text << "verified_success"
            << "ok" << QString(text).replace(u'\n', u' ') << false;
        QTest::newRow("text area read late: a line break is typed")
            << "text-area-late" << text << "verified_success"
            << "ok" << text << false;
        // Off the accessibility bus (a terminal) nothing can ever tell: keys go in as they are.
        QTest::newRow("no element at all: a line break is typed")
            << "off-bus" << text << "unknown_after_injection"
            << "ax-unreadable" << text << false;
        QTest::newRow("caret alone moves") << "caret-only" << text << "verified_success"
                                           << "ok" << text << false;
        // The Tab key moves the focus out of most fields, or selects their text.
        const QString tabbed = QStringLiteral("名字	name		值 ok");
        QTest::newRow("tabs where the Tab key would move the focus are spaces")
            << "" << tabbed << "verified_success"
            << "ok" << QString(tabbed).replace(u'\t', u' ') << false;
        QTest::newRow("tabs in a view that types them")
            << "takes-tab" << tabbed << "verified_success"
            << "ok" << tabbed << false;
        QTest::newRow("secure input: nothing typed, clipboard untouched")
            << "secure" << text << "known_preflight_failure"
            << "secure-input"
            << "" << false;
        // Asked before the wait for the modifiers too; only the answer after it counts.
        QTest::newRow("secure input on during the modifier wait: nothing typed")
            << "secure-late" << text << "known_preflight_failure"
            << "secure-input"
            << "" << false;
        QTest::newRow("password field: nothing typed, clipboard untouched")
            << "password" << text << "known_preflight_failure"
            << "secure-input"
            << "" << false;
        QTest::newRow("not editable: clipboard holds the text")
            << "static" << text << "known_preflight_failure"
            << "ax-not-editable"
            << "" << true;
        QTest::newRow("front changed: clipboard") << "front" << text << "known_preflight_failure"
                                                  << "front-changed"
                                                  << "" << true;
        QTest::newRow("cannot post: clipboard") << "nopost" << text << "known_preflight_failure"
                                                << "cannot-post"
                                                << "" << true;
        QTest::newRow("oversized character: clipboard")
            << ""
            << "ok " + QString::fromUtf8("🏴") + QString::fromUcs4(U"\U000E0067").repeated(10)
            << "known_preflight_failure"
            << "grapheme-over-20"
            << "" << true;
        QTest::newRow("cancelled before typing") << "cancel" << text << "cancelled"
                                                 << "user-cancel"
                                                 << "" << false;
        QTest::newRow("task cancelled") << "task-cancel" << text << "cancelled"
                                        << "user-cancel"
                                        << "" << false;
        QTest::newRow("empty") << ""
                               << ""
                               << "known_preflight_failure"
                               << "empty"
                               << "" << false;
    }

    void insertFlow() {
        QFETCH(QString, setup);
        QFETCH(QString, text);
        QFETCH(QString, method);
        QFETCH(QString, reason);
        QFETCH(QString, arrived);
        QFETCH(bool, onPasteboard);
        Rig rig;
        CancelToken task;
        // The element answers, with no text to read (a terminal).
        if (setup == "unreadable") rig.ax.setTextSource([](qint64) { return TextSnapshot{}; });
        if (setup == "frozen") {
            rig.ax.setTextSource([](qint64) {
                return TextSnapshot{QStringLiteral("abc"), TextRange{3, 0}};
            });
        }
        if (setup == "caret-only") {
            rig.ax.setTextSource([&rig](qint64) {
                return TextSnapshot{std::nullopt, TextRange{rig.keys.typed().size(), 0}};
            });
        }
        if (setup == "limited") {
            rig.ax.setTextSource([&rig](qint64) {
                const QString kept = rig.keys.typed().left(17);
                return TextSnapshot{kept, TextRange{kept.size(), 0}};
            });
        }
        if (setup == "single-line" || setup == "single-line-late") {
            FocusedElement entry;
            entry.role = QStringLiteral("AXTextField");
            entry.focused = true;
            entry.singleLine = true;
            rig.ax.setElement(kEditor.pid, entry);
        }
        if (setup.endsWith(QLatin1String("-late"))) {
            rig.reads.silentElements = true;
            rig.reads.silentUntil = rig.scheduler.now() + 1;
        }
        if (setup == "off-bus") {
            rig.ax.setElement(kEditor.pid, std::nullopt);
            rig.startSession();
        }
        if (setup == "takes-tab") {
            FocusedElement view;
            view.role = QStringLiteral("AXTextArea");
            view.focused = true;
            view.takesTab = true;
            rig.ax.setElement(kEditor.pid, view);
        }
        if (setup == "secure") rig.secure.setEnabled(true);
        if (setup == "secure-late") {
            rig.scheduler.after(10ms, [&rig] { rig.secure.setEnabled(true); });
        }
        if (setup == "static") {
            FocusedElement label;
            label.role = QStringLiteral("AXStaticText");
            label.focused = true;
            rig.ax.setElement(kEditor.pid, label);
        }
        if (setup == "password") {
            // The secure-input cache has not seen the field yet; the probe's read has.
            FocusedElement field;
            field.role = QStringLiteral("AXTextField");
            field.subrole = QStringLiteral("AXSecureTextField");
            field.isPassword = true;
            field.focused = true;
            rig.ax.setElement(kEditor.pid, field);
        }
        if (setup == "front") rig.workspace.front = RunningApp{777, "x", "X", 1};
        if (setup == "nopost") rig.permissions.post = false;
        if (setup == "cancel") {
            rig.modifiers.flags = ModifierFlag::option;  // still waiting when the cancel comes
            rig.scheduler.after(100ms, [&rig] { rig.injector->cancelActive(); });
        }
        if (setup == "task-cancel") {
            rig.modifiers.flags = ModifierFlag::shift;
            rig.scheduler.after(100ms, [task] { task.cancel(); });
        }
        const uint64_t nextGeneration = rig.injector->insertCancel().snapshot().nextGeneration;
        const int writesBefore = rig.injector->pasteboardWrites();

        const Outcome out = rig.insert(text, task);
        QCOMPARE(out.method, method);
        QCOMPARE(out.reason, reason);
        QCOMPARE(out.inserted, method == "verified_success");
        QCOMPARE(rig.keys.typed().replace(QChar(0x2028), u'\n'), arrived);
        QCOMPARE(rig.pasteboard.count, qint64(onPasteboard ? 1 : 0));
        QCOMPARE(rig.injector->pasteboardWrites() - writesBefore, onPasteboard ? 1 : 0);
        if (onPasteboard) QCOMPARE(rig.pasteboard.text, text);
        // A field not seen to hold any of it (unread, or never changing) may hold none of it:
        // the offer is the whole text.
        const bool notHeld = method == QLatin1String("unknown_after_injection") ||
                             method == QLatin1String("likely_failed");
        QCOMPARE(out.missing, setup == "limited" ? text.mid(17) : notHeld ? text : QString());
        if (!arrived.isEmpty()) QCOMPARE(rig.keys.record().lostTaps, 0);

        const InsertCancel::Book book = rig.injector->insertCancel().snapshot();
        QVERIFY(book.active.empty());
        QVERIFY(book.cancelled.empty());
        QCOMPARE(book.nextGeneration, nextGeneration + (text.isEmpty() ? 0 : 1));
    }

    void cancelMidTextStopsBeforeTheNextCharacter() {
        Rig rig;
        QString text;
        for (int i = 0; i < 100; ++i) text += QChar(0x4e00 + i);
        rig.keys.onArrival = [&rig](int arrived) {
            if (arrived == 10) rig.injector->cancelActive();
        };
        test::LogCapture log;
        const Outcome out = rig.insert(text);
        QCOMPARE(rig.keys.typed(), text.left(10));
        // The keystrokes stop; the verification still reports what the field shows.
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(rig.keys.record().jobs, 1);
        // No dictated text in the log: the begin line carries counts only.
        for (const QString& line : log.lines()) QVERIFY(!line.contains(text.left(2)));
    }

    // A modifier the user presses while the layout's own keys are typed would turn their taps
    // into shortcuts or capitals: the taps wait until it is let go.
    void layoutKeysWaitForAModifierTheUserHolds() {
        Rig rig;
        for (int i = 0; i < 26; ++i) {
            rig.keys.layout[char32_t('a' + i)] = {24 + i, false};
            rig.keys.layout[char32_t('A' + i)] = {24 + i, true};
        }
        rig.keys.layout[U' '] = {65, false};
        rig.keys.onArrival = [&rig](int arrived) {
            if (arrived == 4) rig.keys.modifierHeldChecks = 3;
        };
        const QString text = QStringLiteral("Hello World, \u4f1a\u8bae ok");
        const Outcome out = rig.insert(text);
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        const FakeKeySynthesizer::Record record = rig.keys.record();
        QCOMPARE(record.shortcutTaps, 0);
        QCOMPARE(record.layoutTaps, 15);
        QCOMPARE(record.remaps, 1);
    }

    // Jobs handed to the typing queue are typed whole, one after another, in the order they
    // were handed in.
    void typingJobsRunInTurn() {
        Rig rig;
        const QStringList texts{QStringLiteral("第一段 first"), QStringLiteral("second\nline"),
                                QStringLiteral("third")};
        int finished = 0;
        for (const QString& text : texts) driveTyping(&*rig.injector, text, &finished);
        for (int i = 0; i < 100 && finished < texts.size(); ++i) rig.scheduler.advance(10ms);
        QCOMPARE(finished, int(texts.size()));
        QCOMPARE(rig.keys.typed().replace(QChar(0x2028), u'\n'), texts.join(QString()));
        QCOMPARE(rig.keys.record().jobs, int(texts.size()));
    }

    void aTargetThatReadsLateGetsEveryCharacter_data() {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("text");
        QString distinct;
        for (int i = 0; i < 60; ++i) distinct += QChar(0x4e00 + i * 7 % 60);
        distinct += QStringLiteral("\nok 好");
        // Batches that also tap the keys of the batch before: the change after them waits
        // for the field to show them.
        const QString cycle = QStringLiteral("一二三四五六七八九十").repeated(3) + distinct;
        QTest::newRow("field read back") << true << distinct;
        QTest::newRow("field read back, symbols reused") << true << cycle;
        QTest::newRow("field that cannot be read") << false << distinct;
        QTest::newRow("field that cannot be read, symbols reused") << false << cycle;
    }

    // The target reads its key events only every 100 ms, with the keymap of that moment: keys
    // change only after it has read the taps on them, and keep their symbols after the text
    // until it has.
    void aTargetThatReadsLateGetsEveryCharacter() {
        QFETCH(bool, readable);
        QFETCH(QString, text);
        Rig rig;
        rig.keys.lateReader = true;
        if (readable) {
            rig.ax.setTextSource([&rig](qint64) {
                const QString t = rig.keys.typed();
                return TextSnapshot{t, TextRange{t.size(), 0}};
            });
        } else {
            // No text to read: the element's answer is all there is, given when the target's
            // loop turns and reads its events.
            rig.ax.setTextSource([&rig](qint64) {
                rig.keys.consume();
                return TextSnapshot{};
            });
        }
        rig.scheduler.every(100ms, [&rig] { rig.keys.consume(); });
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, readable ? QStringLiteral("verified_success")
                                      : QStringLiteral("unknown_after_injection"));
        rig.scheduler.advance(200ms);
        QCOMPARE(rig.keys.typed().replace(QChar(0x2028), u'\n'), text);
        QCOMPARE(rig.keys.record().lostTaps, 0);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
        QVERIFY(rig.keys.record().remaps > 6);
    }

    // A field that applies a keymap change only after the next tap drops that tap. Typing
    // stops after that batch and never types the lost one again (a field that shows a tap late
    // would get it twice); the outcome offers the text. The next batch's keys, empty before,
    // already have their symbols then, but are never tapped.
    void aTapLostToALateKeymapIsNeverTypedAgain() {
        Rig rig;
        rig.keys.dropFirstTapAfterChange = true;
        QString text;
        for (int i = 0; i < 40; ++i) text += QChar(0x4e00 + i);
        rig.keys.setTyped(QStringLiteral("前文"));
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(rig.keys.typed(), QStringLiteral("前文") + text.mid(1, 6));
        QCOMPARE(rig.keys.record().lostTaps, 1);
        QCOMPARE(rig.keys.record().remaps, 2);
    }

    // A field that applies a keymap change only when its main loop next turns (it reads the
    // keymap on a connection of its own) gets every character: taps wait for an answer from
    // the field asked for after each change.
    void aFieldThatAppliesChangesOnItsNextTurnGetsEveryCharacter() {
        Rig rig;
        rig.keys.changesReachOnTurn = true;
        rig.ax.setTextSource([&rig](qint64) {
            rig.keys.turn();
            const QString t = rig.keys.typed();
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        QString text;
        for (int i = 0; i < 40; ++i) text += QChar(0x4e00 + i);
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(rig.keys.record().lostTaps, 0);
        QVERIFY(rig.keys.record().remaps > 3);
    }

    void keysPassAnInputMethodOneAtATime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("readMs");
        QTest::newRow("mixed text")
            << QStringLiteral(
                   "会议改到周三 at 3pm，请通知 Alice。\n第二行 👍🏽 ok")
            << 0;
        // Longer than the insertion's waiting budget at this pace: shown taps are progress.
        QString longText;
        for (int i = 0; i < 200; ++i) longText += QChar(0x4e00 + i % 90);
        QTest::newRow("200 characters, each read 40 ms") << longText << 40;
    }

    // Behind an input method's module that answers keys in its own time, taps that reach it
    // together arrive last first: each tap waits until the field shows the one before, and the
    // text arrives exact, characters outside the basic plane and line breaks included.
    void keysPassAnInputMethodOneAtATime() {
        QFETCH(QString, text);
        QFETCH(int, readMs);
        Rig rig;
        rig.reads.delay = std::chrono::milliseconds(readMs);
        rig.keys.reversesBursts = true;
        rig.workspace.inputMethods.insert(kEditor.pid);
        rig.ax.setTextSource([&rig](qint64) {
            rig.keys.turn();
            const QString t = rig.keys.typed();
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome out = rig.insert(text);
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.record().lostTaps, 0);
    }

    // Keys someone else grabbed are never typed on: left out at the start, and a grab that
    // comes while typing stops it, with the rest of the text offered.
    void keysGrabbedByOthersAreNeverTapped() {
        Rig rig;
        rig.keys.grabbed = {93, 97};
        QString text;
        for (int i = 0; i < 40; ++i) text += QChar(0x4e00 + i);
        rig.keys.onArrival = [&rig](int arrived) {
            if (arrived == 12) rig.keys.grabbed.insert(rig.keys.spares.back());
        };
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("likely_failed"));
        QCOMPARE(out.reason, QStringLiteral("partial"));
        const QString typed = rig.keys.typed();
        QVERIFY2(typed.size() >= 12 && typed.size() < text.size(), qPrintable(typed));
        QVERIFY(text.startsWith(typed));
        QCOMPARE(out.missing, text.mid(typed.size()));
        QCOMPARE(rig.keys.record().foreignRemaps, 0);
    }

    void verifiesAtTheFirstCheckThatSeesTheText_data() {
        QTest::addColumn<int>("showsAfterMs");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("atMs");  // -1: read on after the last check, 600 ms
        QTest::newRow("at once") << 0 << "verified_success" << 150;
        QTest::newRow("after 200 ms") << 200 << "verified_success" << 300;
        QTest::newRow("after 500 ms") << 500 << "verified_success" << 600;
        // A busy field that shows the end after the last check: not offered again.
        QTest::newRow("after 1 s") << 1000 << "verified_success" << -1;
        // A field that answers at once and stops short of the end has dropped the rest: the
        // verdict does not wait for it as for a slow one.
        QTest::newRow("never") << 100000 << "likely_failed" << -1;
    }

    void verifiesAtTheFirstCheckThatSeesTheText() {
        QFETCH(int, showsAfterMs);
        QFETCH(QString, method);
        QFETCH(int, atMs);
        Rig rig;
        auto shows = std::make_shared<std::atomic<bool>>(false);
        rig.keys.onArrival = [&rig, shows, showsAfterMs](int arrived) {
            if (arrived == 5) {
                rig.scheduler.post([&rig, shows, showsAfterMs] {
                    rig.scheduler.after(std::chrono::milliseconds(showsAfterMs),
                                        [shows] { *shows = true; });
                });
            }
        };
        // The last character shows late: the text is whole only from then on.
        rig.ax.setTextSource([&rig, shows](qint64) {
            const QString typed = rig.keys.typed();
            const QString t = *shows ? typed : typed.left(4);
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        test::LogCapture log;
        const Outcome out = rig.insert(QStringLiteral("hello"));
        QCOMPARE(out.method, method);
        const QStringList verdicts = log.lines().filter(QRegularExpression("insert \\w+ verify="));
        QCOMPARE(verdicts.size(), 1);
        if (atMs >= 0) {
            QVERIFY2(verdicts[0].endsWith(QStringLiteral("atMs=%1").arg(atMs)),
                     qPrintable(verdicts[0]));
        } else {
            const int at = verdicts[0].section(QStringLiteral("atMs="), 1).toInt();
            QVERIFY2(at > 600 && at >= std::min(showsAfterMs, 1000) && at < 2000,
                     qPrintable(verdicts[0]));
        }
        QCOMPARE(out.missing, method == QLatin1String("verified_success") ? QString() : "o");
    }

    void classify_data() {
        QTest::addColumn<QString>("before");  // value|caret, "-" for absent parts
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("verify");  // "none" for no verdict
        QTest::newRow("value and caret") << "|0"
                                         << "hello|5"
                                         << "hello"
                                         << "both";
        QTest::newRow("insert in the middle") << "ab|1"
                                              << "aXYZb|4"
                                              << "XYZ"
                                              << "both";
        QTest::newRow("80 percent is not enough") << "|0"
                                                  << "hell|4"
                                                  << "hello"
                                                  << "none";
        const QString typed34 = QStringLiteral("meet me at the station at 9 today!");
        QTest::newRow("a length limit kept 30 of 34")
            << "|0" << typed34.left(30) + "|30" << typed34 << "none";
        QTest::newRow("caret moved, other text arrived") << "abc|3"
                                                         << "abcworld|8"
                                                         << "hello"
                                                         << "none";
        QTest::newRow("inserted whole, caret unreadable") << "aa|-"
                                                          << "abaa|-"
                                                          << "ab"
                                                          << "len";
        QTest::newRow("in the middle, caret unreadable") << "ab|-"
                                                         << "aXYZb|-"
                                                         << "XYZ"
                                                         << "len";
        QTest::newRow("in the middle, tail lost") << "ab|-"
                                                  << "aXY|-"
                                                  << "XYZ"
                                                  << "none";
        QTest::newRow("less is not") << "|0"
                                     << "hel|3"
                                     << "hello"
                                     << "none";
        QTest::newRow("unchanged value, moved caret") << "abc|0"
                                                      << "abc|5"
                                                      << "hello"
                                                      << "none";
        QTest::newRow("caret only") << "-|0"
                                    << "-|5"
                                    << "hello"
                                    << "sel";
        QTest::newRow("value only") << "abc|-"
                                    << "abchello|-"
                                    << "hello"
                                    << "len";
        QTest::newRow("replaced selection") << "abcdef|1+4"
                                            << "aXf|2"
                                            << "X"
                                            << "both";
        QTest::newRow("line separator is a line break") << "|0"
                                                        << "a\u2028b|3"
                                                        << "a\nb"
                                                        << "both";
        QTest::newRow("paragraph separator too") << "x|1"
                                                 << "xa\u2029b|4"
                                                 << "a\nb"
                                                 << "both";
        QTest::newRow("the field's own CR LF") << "x\r\n|3"
                                               << "x\r\na\r\nb|7"
                                               << "a\nb"
                                               << "both";
        QTest::newRow("a lone CR") << "|0"
                                   << "a\rb|3"
                                   << "a\nb"
                                   << "both";
        QTest::newRow("nothing readable") << "-|-"
                                          << "-|-"
                                          << "hello"
                                          << "none";
    }

    void classify() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, typed);
        QFETCH(QString, verify);
        auto parse = [](const QString& s) {
            const QStringList parts = s.split(u'|');
            TextSnapshot snap;
            if (parts[0] != "-") snap.value = parts[0];
            if (parts[1] != "-") {
                const QStringList range = parts[1].split(u'+');
                snap.selection = TextRange{range[0].toLongLong(), range.value(1).toLongLong()};
            }
            return snap;
        };
        const std::optional<TextInjector::Verdict> v =
            TextInjector::classify(parse(before), parse(after), typed, true);
        QCOMPARE(v ? v->verify : QStringLiteral("none"), verify);
        if (v) QCOMPARE(v->method, QStringLiteral("verified_success"));
    }

    void modifierWait_data() {
        QTest::addColumn<int>("heldMs");  // -1: held for ever
        QTest::addColumn<int>("cancelAtMs");
        QTest::addColumn<ModifierWait>("result");
        QTest::addColumn<QString>("releaseLine");
        QTest::newRow("nothing held") << 0 << -1 << ModifierWait::released << "";
        QTest::newRow("Alt held 2 s")
            << 2000 << -1 << ModifierWait::released << "[语] modifiers released after 2.05s";
        QTest::newRow("held over 30 s") << -1 << -1 << ModifierWait::timedOut << "";
        QTest::newRow("cancelled while held") << -1 << 500 << ModifierWait::cancelled << "";
    }

    void modifierWait() {
        QFETCH(int, heldMs);
        QFETCH(int, cancelAtMs);
        QFETCH(ModifierWait, result);
        QFETCH(QString, releaseLine);
        Rig rig;
        test::LogCapture log;
        rig.modifiers.flags = heldMs != 0 ? ModifierFlag::option : 0;
        if (heldMs > 0) {
            rig.scheduler.after(std::chrono::milliseconds(heldMs),
                                [&rig] { rig.modifiers.flags = 0; });
        }
        CancelToken task;
        if (cancelAtMs >= 0) {
            rig.scheduler.after(std::chrono::milliseconds(cancelAtMs), [task] { task.cancel(); });
        }
        const Date start = rig.scheduler.now();
        std::optional<ModifierWait> out;
        driveWait(&*rig.injector, 999999, task, &out);
        for (int i = 0; i < 4000 && !out; ++i) rig.scheduler.advance(10ms);
        QCOMPARE(out, std::optional<ModifierWait>(result));
        const QStringList waiting = log.lines().filter(QStringLiteral("waiting for modifiers"));
        QCOMPARE(waiting.size(), heldMs != 0 ? 1 : 0);
        if (!releaseLine.isEmpty()) QVERIFY(log.contains(releaseLine));
        if (heldMs == 0) QVERIFY(qAbs((rig.scheduler.now() - start) - 0.04) < 0.011);
        if (result == ModifierWait::timedOut) {
            QVERIFY(
                log.contains(QStringLiteral("[语] modifiers still down after 30s flags=0x80000")));
        }
    }

    void oversizedCharacterIsFoundAndLineFeedsAreNot() {
        QString flag = QString::fromUtf8("🏴");
        for (int i = 0; i < 10; ++i) flag += QString::fromUcs4(U"\U000E0067", 1);
        QCOMPARE(TextInjector::firstOversizedGrapheme("a\nb"), std::nullopt);
        QCOMPARE(TextInjector::firstOversizedGrapheme("a" + flag.left(20) + "b"), std::nullopt);
        QCOMPARE(TextInjector::firstOversizedGrapheme("a" + flag + "b"), flag);
    }
};

QTEST_GUILESS_MAIN(TestTextInjector)
#include "TestTextInjector.moc"

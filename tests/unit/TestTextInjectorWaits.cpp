// How long the injector waits for a slow target, and what it never does while waiting: give a
// key a new symbol before the target can have read it, or tap past a line break the field has
// not shown.

#include <QTest>

#include <cmath>
#include <mutex>
#include <set>

#include "InjectorRig.h"

using namespace orvel;
using namespace std::chrono_literals;
using orvel::test::Rig;
using Outcome = TextInjector::Outcome;

namespace {

QString distinctText(int count, int from = 0x4e00) {
    QString s;
    for (int i = 0; i < count; ++i) s += QChar(from + i);
    return s;
}

// A US layout's letters, digits, space and some punctuation, on keys clear of the spare keys
// and the named ones.
void addLayout(FakeKeySynthesizer& keys) {
    for (int i = 0; i < 26; ++i) {
        keys.layout[char32_t('a' + i)] = {1000 + i, false};
        keys.layout[char32_t('A' + i)] = {1000 + i, true};
    }
    for (int i = 0; i < 10; ++i) keys.layout[char32_t('0' + i)] = {10 + i, false};
    keys.layout[U' '] = {65, false};
    keys.layout[U','] = {59, false};
    keys.layout[U'.'] = {60, false};
    keys.layout[U'?'] = {61, true};
}

double secondsOf(const std::function<void()>& run, VirtualScheduler& scheduler) {
    const Date start = scheduler.now();
    run();
    return scheduler.now() - start;
}

// When the first key of each insertion called since it was made went out, on the virtual clock
// (in steps of 10 ms): the n-th job the keyboard opens is the n-th insertion's.
class FirstKeys {
  public:
    explicit FirstKeys(Rig& rig) : rig_(rig), jobsBefore_(rig.keys.record().jobs) {
        rig_.keys.onPress = [this](int) {
            const int job = rig_.keys.record().jobs - jobsBefore_;
            std::lock_guard lock(mutex_);
            pressed_.insert(job);
        };
    }
    ~FirstKeys() { rig_.keys.onPress = {}; }
    FirstKeys(const FirstKeys&) = delete;
    FirstKeys& operator=(const FirstKeys&) = delete;

    void call() {
        calls_.push_back(rig_.scheduler.now());
        starts_.emplace_back();
    }
    void advance(std::chrono::milliseconds span) {
        for (auto t = 0ms; t < span; t += 10ms) {
            rig_.scheduler.advance(10ms);
            std::lock_guard lock(mutex_);
            for (int job : pressed_) {
                if (job >= 1 && size_t(job) <= starts_.size() && !starts_[size_t(job - 1)]) {
                    starts_[size_t(job - 1)] = rig_.scheduler.now();
                }
            }
        }
    }
    // From the call to the first key; far past any bound when none went out.
    double startMs(qsizetype i) const {
        const std::optional<Date>& start = starts_.at(size_t(i));
        return start ? (*start - calls_.at(size_t(i))) * 1000 : 1e9;
    }

  private:
    Rig& rig_;
    const int jobsBefore_;
    std::mutex mutex_;
    std::set<int> pressed_;
    std::vector<Date> calls_;
    std::vector<std::optional<Date>> starts_;
};

}  // namespace

class TestTextInjectorWaits : public QObject {
    Q_OBJECT

  private slots:
    void aTargetThatAnswersLateIsWaitedFor_data() {
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("typed");  // characters typed; -1: all
        QTest::addColumn<bool>("elementToo");
        QTest::addColumn<bool>("fromCapture");
        QTest::newRow("answers after 2 s") << 2000 << "verified_success" << -1 << false << false;
        // Answered at the session's start: busy now, not a target without reads.
        QTest::newRow("answers after 2 s, not even for its element")
            << 2000 << "verified_success" << -1 << true << false;
        // Past the waiting budget it is typed blind, and the first key that would change
        // while the target has answered nothing since its taps ends the typing: the two
        // batches before it (7 and 6 characters) need no change of a key tapped.
        QTest::newRow("answers nothing in time")
            << 600000 << "unknown_after_injection" << 13 << false << false;
        // Busy since before the session: only its reads, on the bus yet unanswered, tell it
        // from a target without reads.
        QTest::newRow("busy from the session's start, answers after 2 s")
            << 2000 << "verified_success" << -1 << true << true;
        QTest::newRow("busy from the session's start, answers nothing in time")
            << 600000 << "unknown_after_injection" << 13 << true << true;
    }

    // The target answered for its focused element (at the session's start unless fromCapture,
    // and unless elementToo right before typing), then stays busy: it neither answers the reads
    // of its field nor reads its key events until silentMs. Its keys are read with the keymap
    // of the moment they are read, so keys changed before then type wrong characters.
    void aTargetThatAnswersLateIsWaitedFor() {
        QFETCH(int, silentMs);
        QFETCH(QString, method);
        QFETCH(int, typed);
        QFETCH(bool, elementToo);
        QFETCH(bool, fromCapture);
        Rig rig;
        rig.reads.silentElements = elementToo;
        rig.reads.silentUntil = rig.scheduler.now() + silentMs / 1000.0;
        if (fromCapture) {
            rig.startSession();
            QVERIFY(!rig.tracker->focusedElement());
        }
        rig.readKeysFrom(rig.reads.silentUntil);
        const QString text = distinctText(40);
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, method);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
        if (typed < 0) {
            QCOMPARE(rig.keys.typed(), text);
            QCOMPARE(out.missing, QString());
        } else {
            QCOMPARE(rig.keys.record().keyTaps, typed);
            // The field was never seen to hold any of it: the offer is the whole text, not
            // what was left untapped.
            QCOMPARE(out.missing, text);
        }
    }

    void keysTheTargetHasNotReadKeepTheirSymbols_data() {
        QTest::addColumn<bool>("layout");
        QTest::newRow("spare keys") << false;
        // A busy target's taps on the layout's own keys would type whenever it reads them.
        QTest::newRow("the layout has the characters") << true;
    }

    // The target answers reads 3.5 s before it reads the key events queued before them, after
    // the keys of the first insertion (typed blind until its first key change, about 3 s in)
    // were kept their while and within the second one's wait for its field. The first is typed
    // blind since its first read is not answered in time: neither a later answer
    // within the insertion nor the next insertion's start lets a key tapped but not yet read get
    // another symbol. Taps read after their keys' time is up and they were emptied are dropped,
    // never wrong.
    void keysTheTargetHasNotReadKeepTheirSymbols() {
        QFETCH(bool, layout);
        Rig rig;
        if (layout) addLayout(rig.keys);
        rig.reads.silentUntil = rig.scheduler.now() + 5;
        const Date keysRead =
            rig.scheduler.now() + 4.5 + std::chrono::duration<double>(KeptKeys::keptFor).count();
        rig.readKeysFrom(keysRead);
        const QString first =
            layout ? QStringLiteral("see you at three, then lunch at noon") : distinctText(40);
        QString second = layout ? QStringLiteral("ok") : QString();
        for (int i = 0; i < 30; ++i) second += QChar(0x4f00 + i);
        const Outcome a = rig.insert(first);
        const Outcome b = rig.insert(second);
        rig.scheduler.advance(1s);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
        QCOMPARE(a.method, QStringLiteral("unknown_after_injection"));
        // Its taps were dropped, and no read showed any of them: all of it is offered.
        QCOMPARE(a.missing, first);
        QCOMPARE(b.method, QStringLiteral("verified_success"));
        // The first insertion's keys were emptied before the target read them: dropped.
        QCOMPARE(rig.keys.typed(), second);
    }

    // The target stays busy for 30 s, past the wait after an insertion it did not read: the
    // next insertion changes no key before the target has answered a read, so it types
    // nothing and offers its text; once the target runs again the one after is exact.
    void keysLeftUnreadWaitUntilTheTargetAnswers() {
        Rig rig;
        const Date busyUntil = rig.scheduler.now() + 30;
        rig.reads.silentUntil = busyUntil;
        rig.readKeysFrom(busyUntil);
        const QString first = distinctText(40);
        const QString second = distinctText(30, 0x4f00);
        const Outcome a = rig.insert(first);
        QCOMPARE(a.method, QStringLiteral("unknown_after_injection"));
        QCOMPARE(a.missing, first);
        const Outcome b = rig.insert(second);
        QVERIFY(rig.scheduler.now() < busyUntil);
        QCOMPARE(b.method, QStringLiteral("unknown_after_injection"));
        QCOMPARE(b.missing, second);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);

        rig.scheduler.advance(
            std::chrono::milliseconds(qint64((busyUntil - rig.scheduler.now()) * 1000) + 1000));
        const QString third = QStringLiteral("%1 and on").arg(second);
        const Outcome c = rig.insert(third);
        QCOMPARE(c.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
        QCOMPARE(rig.keys.typed(), third);
    }

    // The target answers every read at once but takes in its key events 26 s late, past the
    // wait after an insertion it did not show: an answer is no sign the taps were read, so the
    // next insertion gives none of their keys a symbol. Once the target has shown a later tap,
    // every key is free again.
    void keysOfTapsNotShownKeepNoSymbol() {
        Rig rig;
        // Past the time the second insertion's keys are kept.
        const Date keysRead =
            rig.scheduler.now() + 18 + std::chrono::duration<double>(KeptKeys::keptFor).count();
        rig.readKeysFrom(keysRead);
        const QString second = distinctText(30, 0x4f00);
        const Outcome a = rig.insert(distinctText(40));
        QCOMPARE(a.method, QStringLiteral("likely_failed"));
        const Outcome b = rig.insert(second);
        QVERIFY(rig.scheduler.now() < keysRead);
        QCOMPARE(b.method, QStringLiteral("likely_failed"));
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);

        rig.scheduler.advance(
            std::chrono::milliseconds(qint64((keysRead - rig.scheduler.now()) * 1000) + 1000));
        // Read with the emptied keys: lost, never another character.
        QCOMPARE(rig.keys.typed(), QString());
        rig.keys.lateReader = false;
        const int remapsBefore = rig.keys.record().remaps;
        const Outcome c = rig.insert(second);
        QCOMPARE(c.method, QStringLiteral("verified_success"));
        const int remapsLeftAlone = rig.keys.record().remaps - remapsBefore;
        rig.keys.setTyped({});
        const Outcome d = rig.insert(second);
        QCOMPARE(d.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), second);
        // The third ran on the keys the first two left alone, the fourth on all of them.
        QVERIFY(rig.keys.record().remaps - remapsBefore - remapsLeftAlone < remapsLeftAlone);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
    }

    // A cancel stops the typing three taps into its first run, which the late target has not
    // read: those taps went out all the same, and the next insertion leaves their keys alone.
    void keysOfARunCutShortKeepNoSymbol() {
        Rig rig;
        rig.readKeysFrom(rig.scheduler.now() + 20);
        rig.keys.onPress = [&rig](int taps) {
            if (taps == 3) rig.injector->cancelActive();
        };
        const Outcome a = rig.insert(distinctText(40));
        QVERIFY(!a.inserted);
        rig.keys.onPress = {};
        rig.insert(distinctText(30, 0x4f00));
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
    }

    void aFieldTypedBlindGetsNoLateLayoutTaps_data() {
        QTest::addColumn<int>("readMs");
        QTest::addColumn<bool>("text");
        QTest::newRow("answers without text") << 0 << false;
        QTest::newRow("answers its text slowly") << 400 << true;
    }

    // The target reads its key events eight seconds past keptFor, long after the insertion has
    // ended (unknown or not shown) and its keys' time is up: none of its taps may type then, as a
    // tap on the layout's own keys would, whatever the user has done in the field meanwhile. Spare
    // keys are emptied.
    void aFieldTypedBlindGetsNoLateLayoutTaps() {
        QFETCH(int, readMs);
        QFETCH(bool, text);
        Rig rig;
        addLayout(rig.keys);
        rig.reads.delay = std::chrono::milliseconds(readMs);
        if (!text) {
            rig.ax.setTextSource([](qint64) {
                TextSnapshot answer;
                answer.element = QStringLiteral("terminal");
                return answer;
            });
        }
        const Date keysRead =
            rig.scheduler.now() + 8 + std::chrono::duration<double>(KeptKeys::keptFor).count();
        rig.readKeysFrom(keysRead);
        const Outcome out = rig.insert(QStringLiteral("see you at three"));
        QVERIFY(out.method != QLatin1String("verified_success"));
        rig.scheduler.advance(
            std::chrono::duration_cast<std::chrono::milliseconds>(10s + KeptKeys::keptFor));
        QCOMPARE(rig.keys.typed(), QString());
    }

    // A terminal off the accessibility bus answers no read and reads its key events up to
    // 250 ms late. Ten dictations called 300 ms apart: each one's first key goes out within
    // 300 ms of its call, whatever the one before left unread; the keys of taps it may still
    // read keep their symbols meanwhile, so every text arrives whole and in order.
    void dictationsIntoATerminalStartAtOnce() {
        Rig rig;
        // A terminal's keyboard has its layout: these texts need no spare key, so none that a
        // late read may still need holds them back.
        addLayout(rig.keys);
        rig.ax.setElement(test::kEditor.pid, std::nullopt);
        rig.ax.setFocusedApplication(0);
        rig.startSession();
        rig.keys.lateReader = true;
        rig.scheduler.every(250ms, [&rig] { rig.keys.consume(); });
        const QStringList texts{
            QStringLiteral("Call Anna at noon. "),   QStringLiteral("Send the draft today. "),
            QStringLiteral("Book a room for ten. "), QStringLiteral("The demo went well. "),
            QStringLiteral("Ask Ben about it. "),    QStringLiteral("Lunch is at one. "),
            QStringLiteral("Move the call. "),       QStringLiteral("Print the report. "),
            QStringLiteral("Reply to the mail. "),   QStringLiteral("See you on Monday. ")};
        FirstKeys first(rig);
        std::vector<std::optional<Outcome>> outs(size_t(texts.size()), std::nullopt);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            first.call();
            test::drive(&*rig.injector, texts[i], {}, &outs[size_t(i)]);
            first.advance(300ms);
        }
        first.advance(3s);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QVERIFY2(outs[size_t(i)].has_value(), qPrintable(QString::number(i)));
            QCOMPARE(outs[size_t(i)]->method, QStringLiteral("unknown_after_injection"));
            QVERIFY2(
                first.startMs(i) <= 300,
                qPrintable(QStringLiteral("dictation %1: %2 ms").arg(i + 1).arg(first.startMs(i))));
        }
        QCOMPARE(rig.keys.typed(), texts.join(QString()));
        QCOMPARE(rig.keys.record().lostTaps, 0);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
        QVERIFY(rig.injector->keysReleased());
    }

    void aTerminalReadingLateGetsEveryCharacter_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("layout");
        // 30 characters on 19 spare keys: the third batch's keys are the first batch's.
        QTest::newRow("one insertion needing its keys twice")
            << QStringList{distinctText(30)} << false;
        // Together they need more keys than there are: the second types on the first's.
        QTest::newRow("two insertions, each new characters")
            << QStringList{distinctText(15), distinctText(15, 0x4f00)} << false;
        QTest::newRow("accented words, each needing letters the one before did not")
            << QStringList{QStringLiteral("Crème brûlée à la française. "),
                           QStringLiteral("Øresund, Åland, Šibenik, Łódź. "),
                           QStringLiteral("Ærøskøbing, Ñandú, Üsküdar, Ćevapi. "),
                           QStringLiteral("Ÿ, Ğ, Ş, İ, Ő, Ű, Ș, Ț, þ, ð. "),
                           QStringLiteral("Crème brûlée à la française. ")}
            << true;
    }

    // A terminal off the accessibility bus takes in its key events only every 1.5 s, with the
    // keymap of that moment, long after the keys were tapped: no key it may still read is
    // given another symbol, within one insertion or across them, and every character arrives
    // as dictated.
    void aTerminalReadingLateGetsEveryCharacter() {
        QFETCH(QStringList, texts);
        QFETCH(bool, layout);
        Rig rig;
        if (layout) addLayout(rig.keys);
        rig.ax.setElement(test::kEditor.pid, std::nullopt);
        rig.ax.setFocusedApplication(0);
        rig.startSession();
        rig.keys.lateReader = true;
        rig.scheduler.every(1500ms, [&rig] { rig.keys.consume(); });
        for (const QString& text : texts) {
            const Outcome out = rig.insert(text);
            QCOMPARE(out.method, QStringLiteral("unknown_after_injection"));
            QCOMPARE(out.missing, text);
        }
        rig.scheduler.advance(3s);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
        QCOMPARE(rig.keys.record().lostTaps, 0);
        QCOMPARE(rig.keys.typed(), texts.join(QString()));
    }

    // A field that takes only the start of a text (a length limit) never shows the rest of
    // what was tapped: the next dictation still starts at once.
    void aDictationAfterAPartialStartsAtOnce() {
        Rig rig;
        rig.ax.setTextSource([&rig](qint64) {
            const QString t = rig.keys.typed().left(12);
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome a = rig.insert(QStringLiteral("Call Anna at noon, then lunch."));
        QCOMPARE(a.reason, QStringLiteral("partial"));
        FirstKeys first(rig);
        first.call();
        std::optional<Outcome> b;
        test::drive(&*rig.injector, QStringLiteral("Send the draft."), {}, &b);
        first.advance(10s);
        QVERIFY(b.has_value());
        QVERIFY2(first.startMs(0) <= 300, qPrintable(QString::number(first.startMs(0))));
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
    }

    void aSlowReaderCostsSeconds_data() {
        QTest::addColumn<int>("readMs");
        QTest::addColumn<bool>("shows");
        QTest::newRow("reads of a second, the field never shows the text") << 1000 << false;
        QTest::newRow("reads of 400 ms, the field shows the text") << 400 << true;
    }

    // Every read of the field takes its time: the waits of one insertion together stay within
    // seconds, and what was not typed or not shown is offered, never typed twice.
    void aSlowReaderCostsSeconds() {
        QFETCH(int, readMs);
        QFETCH(bool, shows);
        Rig rig;
        rig.reads.delay = std::chrono::milliseconds(readMs);
        if (!shows) {
            rig.ax.setTextSource([](qint64) {
                return TextSnapshot{QStringLiteral("abc"), TextRange{3, 0}};
            });
        }
        const QString text = distinctText(80);
        Outcome out;
        const double seconds = secondsOf([&] { out = rig.insert(text); }, rig.scheduler);
        // The waiting budget, and the checks after typing with their reads; a field that shows
        // every batch at its first read also gets a second per batch.
        const double batches = shows ? std::ceil(text.size() / 6.0) : 0;
        QVERIFY2(seconds < 6 + 3 * readMs / 1000.0 + 1.5 + batches,
                 qPrintable(QString::number(seconds)));
        const QString typed = rig.keys.typed();
        if (out.method == QLatin1String("verified_success")) {
            QCOMPARE(typed, text);
        } else {
            QCOMPARE(out.method, QStringLiteral("likely_failed"));
            QVERIFY2(typed.size() < text.size(), qPrintable(out.reason));
            if (shows) {
                QCOMPARE(out.reason, QStringLiteral("partial"));
                QCOMPARE(typed + out.missing, text);
            }
        }
        QCOMPARE(rig.keys.record().lostTaps, 0);
    }

    // A busy target that shows every batch within a second keeps up: its waits are progress,
    // not stalls, and a text longer than the waiting budget at that pace arrives whole.
    void aBusyTargetThatKeepsUpGetsTheWholeText() {
        Rig rig;
        rig.reads.delay = 700ms;
        const QString text = distinctText(150);
        Outcome out;
        const double seconds = secondsOf([&] { out = rig.insert(text); }, rig.scheduler);
        QVERIFY2(seconds > 6, qPrintable(QString::number(seconds)));
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
    }

    // A busy target takes in its keys a few at a time and stalls for 2.5 s in the middle of a
    // batch: the field shows more of it now and then, so it is waited for, and only a stall as
    // long as one wait's bound would stop the typing.
    void aTargetThatStallsInsideABatchIsWaitedFor() {
        Rig rig;
        rig.keys.lateReader = true;
        int read = 0;
        Date stalledUntil;
        rig.scheduler.every(200ms, [&] {
            if (rig.scheduler.now() < stalledUntil) return;
            read += rig.keys.consume(1);
            if (read == 3) stalledUntil = rig.scheduler.now() + 2.5;
        });
        const QString text = distinctText(24);
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
    }

    void aFieldFarBehindThatKeepsShowingMoreGetsTheWholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("layout keys")
            << QStringLiteral("Move the sync to Thursday, 3 pm. OK? ").repeated(3);
        QTest::newRow("spare keys") << distinctText(100);
    }

    // The field takes in one key every 150 ms, far behind the keys it is sent, and keeps
    // showing more: its waits are progress however long they take, and the whole text arrives
    // though that takes several times the waits' budget.
    void aFieldFarBehindThatKeepsShowingMoreGetsTheWholeText() {
        QFETCH(QString, text);
        Rig rig;
        addLayout(rig.keys);
        rig.keys.lateReader = true;
        rig.scheduler.every(150ms, [&rig] { rig.keys.consume(1); });
        Outcome out;
        const double seconds = secondsOf([&] { out = rig.insert(text); }, rig.scheduler);
        QVERIFY2(seconds > 2 * 6, qPrintable(QString::number(seconds)));
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
    }

    void aFieldThatKeepsOnlyPartIsDecidedSoon_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("layout keys")
            << QStringLiteral("Call me back after lunch, the line was busy");
        QTest::newRow("spare keys") << distinctText(30);
    }

    // The field keeps its first 12 characters and drops the keys after them, answering every
    // read at once: the partial verdict, with the rest to paste, comes within a second and a
    // half.
    void aFieldThatKeepsOnlyPartIsDecidedSoon() {
        QFETCH(QString, text);
        Rig rig;
        addLayout(rig.keys);
        rig.ax.setTextSource([&rig](qint64) {
            const QString kept = rig.keys.typed().left(12);
            return TextSnapshot{kept, TextRange{kept.size(), 0}};
        });
        Outcome out;
        const double seconds = secondsOf([&] { out = rig.insert(text); }, rig.scheduler);
        QCOMPARE(out.reason, QStringLiteral("partial"));
        QCOMPARE(out.missing, text.mid(12));
        QVERIFY2(seconds <= 1.5, qPrintable(QString::number(seconds)));
    }

    void aLineBreakTheFieldTakesLateIsWaitedFor_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("lines in one batch") << QStringLiteral("第一行 one\n第二行\n\nok");
        QTest::newRow("lines over batches")
            << distinctText(10) + "\n" + distinctText(12) + "\nend\n" + distinctText(9);
    }

    // The field takes the line-break key on another path than text keys and shows the break
    // only when its loop next turns (here: when it answers a read), behind any keys tapped
    // before: keys after a line break wait until the field shows it.
    void aLineBreakTheFieldTakesLateIsWaitedFor() {
        QFETCH(QString, text);
        Rig rig;
        rig.keys.lineBreaksOnTurn = true;
        rig.ax.setTextSource([&rig](qint64) {
            rig.keys.turn();
            const QString t = rig.keys.typed();
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
    }

    void aBusyTargetShowsALongBurstInTime_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("200 characters on the layout's keys")
            << QStringLiteral("Move the sync to Thursday, 3 pm. OK? ").repeated(6).left(200);
        QTest::newRow("200 taps on two spare keys") << QStringLiteral("你好").repeated(100);
    }

    // A busy target reads 12 key events every 100 ms. Typed in one burst, the text would still
    // be arriving when the checks after typing end (600 ms) and be reported as lost in part:
    // runs wait for the field to show the runs before, so only the last is left to the checks.
    void aBusyTargetShowsALongBurstInTime() {
        QFETCH(QString, text);
        Rig rig;
        addLayout(rig.keys);
        rig.keys.lateReader = true;
        rig.scheduler.every(100ms, [&rig] { rig.keys.consume(12); });
        const Outcome out = rig.insert(text);
        QCOMPARE(out.method, QStringLiteral("verified_success"));
        QCOMPARE(rig.keys.typed(), text);
        QCOMPARE(rig.keys.record().unsafeRemaps, 0);
    }
};

QTEST_GUILESS_MAIN(TestTextInjectorWaits)
#include "TestTextInjectorWaits.moc"

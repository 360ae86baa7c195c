#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "TextInjector.h"
#include "TypingPlanner.h"
#include "WordSpacing.h"
#include "platform/StopLatch.h"
#include "support/Log.h"

// The lower half of the injector: the modifier wait, and typing in the injector's turn, in
// steps: the first read of the field, the keys the text goes on, and its batches, each waiting
// for the field (FieldWatch) before it goes on. The verdict is TextInjectorVerify.cpp's.

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kModifierPoll = 30ms;
constexpr auto kReleaseSettle = 40ms;
constexpr double kModifierGiveUpSeconds = 30;
// A first read of the field slower than this (seconds) tells a busy target: it gets no keys of
// the layout, whose taps would still type when it reads them late.
constexpr double kBusyFirstRead = 0.25;

}  // namespace

QCoro::Task<ModifierWait> TextInjector::waitForModifiersReleased(
    uint64_t generation, CancelToken task,
    std::optional<QCoro::Task<FrontAppTracker::ProbeReads>>* reads) {
    QPointer<TextInjector> self(this);
    Scheduler& scheduler = ports_.scheduler;
    const Date start = scheduler.now();
    bool logged = false;
    bool checkFirst = true;
    quint64 flags = 0;
    for (;;) {
        if (checkFirst) {
            if (isCancelled(generation) || task.isCancelled()) {
                logEvent("modifiers wait cancelled");
                co_return ModifierWait::cancelled;
            }
            flags = ports_.modifiers.hardwareFlags();
        }
        checkFirst = true;
        if (flags & ModifierFlag::anyHeld) {
            if (!logged) {
                logEvent("waiting for modifiers flags=0x%llx",
                         static_cast<unsigned long long>(flags));
                logged = true;
            }
            if (scheduler.now() - start > kModifierGiveUpSeconds) {
                logEvent("modifiers still down after 30s flags=0x%llx",
                         static_cast<unsigned long long>(flags));
                co_return ModifierWait::timedOut;
            }
            auto polling = scheduler.sleep(kModifierPoll, task);
            const bool slept = co_await std::move(polling);
            if (!slept || !self) {
                co_return ModifierWait::cancelled;
            }
            continue;
        }
        // The probe's reads take the settle's time rather than adding to it; a settle that
        // starts again reads again.
        if (reads) *reads = ports_.tracker.readForProbe();
        auto settling = scheduler.sleep(kReleaseSettle, task);
        const bool settled = co_await std::move(settling);
        if (!settled || !self) {
            co_return ModifierWait::cancelled;
        }
        if (isCancelled(generation) || task.isCancelled()) co_return ModifierWait::cancelled;
        flags = ports_.modifiers.hardwareFlags();
        if (flags & ModifierFlag::anyHeld) {
            checkFirst = false;
            continue;
        }
        if (logged) logEvent("modifiers released after %.2fs", scheduler.now() - start);
        co_return ModifierWait::released;
    }
}

QCoro::Task<TextInjector::Typed> TextInjector::typeText(QString text, uint64_t generation,
                                                        CancelToken task, bool spaceWords,
                                                        bool answersReads, LineBreaks breaks) {
    QPointer<TextInjector> self(this);
    const StopLatch turn = turn_.take();
    auto waiting = turn.wait();
    co_await std::move(waiting);
    if (!self) co_return Typed{};
    const TypingTaps::Pacing pacing = pacing_;
    watch_.beginInsertion();
    QCoro::Task<FirstRead> reading =
        readFirst(std::move(text), task, spaceWords, answersReads, breaks);
    const FirstRead first = co_await std::move(reading);
    if (!self) co_return first.typed;
    QCoro::Task<std::optional<KeyPlan>> planning = planKeys(first, task);
    std::optional<KeyPlan> plan = co_await std::move(planning);
    if (!self || !plan) co_return first.typed;
    QCoro::Task<Typed> typing = typeBatches(first, std::move(*plan), pacing, generation, task);
    co_return co_await std::move(typing);
}

QCoro::Task<TextInjector::FirstRead> TextInjector::readFirst(QString text, CancelToken task,
                                                             bool spaceWords, bool answersReads,
                                                             LineBreaks breaks) {
    QPointer<TextInjector> self(this);
    FirstRead first;
    Typed& typed = first.typed;
    // Read once the turn is ours: an insertion before this one may have changed the field.
    const Date asked = ports_.scheduler.now();
    first.asked = asked;
    QCoro::Task<TextSnapshot> reading = watch_.snapshot();
    typed.before = co_await std::move(reading);
    if (!self) co_return first;
    first.seconds = ports_.scheduler.now() - asked;
    if ((answersReads || typed.before.busy) && !FieldWatch::answered(typed.before)) {
        // A busy target answers late; typed blind, it would read the keys with later symbols.
        logEvent("typing waits: the field did not answer its first read");
        TextSnapshot late;
        QCoro::Task<FieldRead> rereading =
            watch_.readUntil([](const TextSnapshot& read) { return FieldWatch::answered(read); },
                             {}, FieldWatch::firstShownRead, task, &late);
        const FieldRead reread = co_await std::move(rereading);
        if (!self) co_return first;
        if (reread == FieldRead::shown) typed.before = late;
        first.unanswered = reread != FieldRead::shown;
    }
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    first.pid = target ? target->pid : 0;
    // An application off the accessibility bus (a terminal) can never say what its element
    // is: its line breaks go in as they are. One on the bus that does not name a multi-line
    // text in time gets spaces.
    const bool onBus = answersReads || typed.before.busy || FieldWatch::answered(typed.before);
    first.offBus = !onBus;
    if (breaks == LineBreaks::ifMultiLine && onBus && text.contains(QLatin1Char('\n'))) {
        bool takes = false;
        if (!first.unanswered) {
            QCoro::Task<bool> asking = takesLineBreaks(first.pid);
            takes = co_await std::move(asking);
            if (!self) co_return first;
        }
        if (!takes) {
            logEvent("typing line breaks=%lld as spaces: the field is not known to take them",
                     static_cast<long long>(text.count(QLatin1Char('\n'))));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
    }
    if (spaceWords && WordSpacing::needsSpace(typed.before, text)) {
        text.prepend(QLatin1Char(' '));
        typed.lead = 1;
        logEvent("typing a space before the text: it follows a word");
    }
    typed.text = text;
    // A field without text that answers reads: its answers pace the keys.
    first.answers = answersReads || FieldWatch::answered(typed.before);
    co_return first;
}

QCoro::Task<std::optional<TextInjector::KeyPlan>> TextInjector::planKeys(FirstRead first,
                                                                         CancelToken task) {
    QPointer<TextInjector> self(this);
    const TextSnapshot& before = first.typed.before;
    const QString& text = first.typed.text;
    const qint64 pid = first.pid;
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    if (kept_.unreadBy() != 0) {
        // Taps an insertion before sent may still wait in that target's queue, and a target
        // reads them with the keymap of the moment it does: a change now would type them as
        // this text's characters.
        bool read = kept_.unreadBy() == pid && FieldWatch::answered(before);
        if (!read) {
            QCoro::Task<bool> asking = watch_.lateTapsRead(kept_.unreadBy(), task);
            read = co_await std::move(asking);
            if (!self) co_return std::nullopt;
        }
        if (!read && !kept_.unreadForgotten(pid)) {
            logEvent("typing stopped: keys tapped before are not read yet");
            co_return std::nullopt;
        }
        kept_.clearUnreadBy();
    }
    // Keys tapped before that a target may still read keep no symbol: an answer to a read does
    // not show the target has taken in the key events queued before it.
    const std::set<int> held = kept_.held();
    // A target whose answers show it has read its taps has just answered.
    if (FieldWatch::answered(before)) kept_.answeredBy(pid, first.asked);
    // A target typed blind, or busy, reads the taps whenever it wakes, maybe after the
    // insertion has ended and the user has gone on in the field: taps on spare keys it reads
    // after the keys are emptied are dropped, taps on the layout's own keys would still type.
    // The layout's keys go to a field whose runs are seen to arrive, read in good time, and to
    // a target off the accessibility bus: it never shows its text, so it is only ever told the
    // text could not be verified, and a key that never changes types what was dictated however
    // late it is read, with no change to wait for.
    const bool direct =
        first.offBus || ((before.value || before.selection) && first.seconds < kBusyFirstRead);
    const Date lettingGoFrom = ports_.scheduler.now();
    // The layout is looked up once the keys are settled: the last one found tells which of the
    // text's characters need no spare key (a guess; a wrong one costs time, never a key).
    QCoro::Task<void> lettingGo =
        kept_.letGoOf(text, direct ? layout_ : std::map<char32_t, LayoutKey>{}, task);
    co_await std::move(lettingGo);
    if (!self) co_return std::nullopt;
    watch_.extendWaits(ports_.scheduler.now() - lettingGoFrom);

    KeySynthesizer* keys = &ports_.keys;
    using Keyboard = std::pair<std::vector<int>, std::map<char32_t, LayoutKey>>;
    // Only a target that gets the layout's keys (below) looks for them.
    const bool mayUseLayout = direct;
    auto beginning = ports_.scheduler.offMain<Keyboard>([keys, pid, mayUseLayout] {
        std::vector<int> spares = keys->beginJob();
        return Keyboard{std::move(spares),
                        mayUseLayout ? keys->layoutKeys(pid) : std::map<char32_t, LayoutKey>{}};
    });
    const Keyboard keyboard = co_await std::move(beginning);
    std::vector<int> spares = keyboard.first;
    const std::map<char32_t, LayoutKey>& layout = keyboard.second;
    if (!self) co_return std::nullopt;
    if (spares.empty()) logEvent("typing no spare keys");
    if (layout.empty()) logEvent("typing every character on spare keys");
    if (mayUseLayout) layout_ = layout;
    const size_t free = spares.size();
    kept_.setSpareFree(free);
    std::erase_if(spares, [&held](int code) { return held.count(code) > 0; });
    if (spares.size() < free) {
        logEvent("typing leaves %d keys alone: their taps may not be read yet",
                 int(free - spares.size()));
    }
    KeyPlan plan;
    plan.readable = before.value || before.selection;
    // An input method's module that answers keys asynchronously can reorder a burst of them;
    // a field that can be read shows when each has arrived.
    plan.oneByOne = plan.readable && target && ports_.workspace.keysPassInputMethod(target->pid);
    if (plan.oneByOne) logEvent("typing one key at a time: an input method takes the keys");
    watch_.beginTyping(plan.readable, first.seconds, plan.oneByOne);
    std::map<char32_t, LayoutKey> own = direct ? layout : std::map<char32_t, LayoutKey>{};
    // A kept key types its character whenever its tap is read: it goes to any target.
    for (const auto& [code, cp] : kept_.carried()) own.emplace(cp, LayoutKey{code, false});
    if (spares.empty() && (free > 0 || !kept_.empty()) &&
        TypingPlanner::needsSpareKeys(text, own)) {
        logEvent("typing stopped: keys tapped before are not read yet");
        co_return std::nullopt;
    }
    // Typed blind, every change costs a fixed wait: one where the keys hold the whole text.
    plan.batches = TypingPlanner(spares, own, !plan.readable).plan(text);
    // Tapped like a spare key: it needs no layout state, and the insertion keeps it.
    for (TypingBatch& batch : plan.batches) {
        for (TypingStep& step : batch.steps) {
            if (step.layout && kept_.carried().count(step.code)) step.layout = false;
        }
    }
    co_return plan;
}

QCoro::Task<TextInjector::Typed> TextInjector::typeBatches(FirstRead first, KeyPlan plan,
                                                           TypingTaps::Pacing pacing,
                                                           uint64_t generation, CancelToken task) {
    QPointer<TextInjector> self(this);
    Typed typed = std::move(first.typed);
    const TextSnapshot before = typed.before;
    const std::vector<TypingBatch>& batches = plan.batches;
    const bool readable = plan.readable;
    const bool oneByOne = plan.oneByOne;
    const bool answers = first.answers;
    KeySynthesizer* keys = &ports_.keys;
    const std::shared_ptr<const InsertCancel> cancels = cancels_;
    // Text of the batches before each index, for the reads.
    std::vector<QString> through{QString()};
    for (const TypingBatch& batch : batches) {
        const std::vector<qsizetype> ends = TypingTaps::stepEnds(batch);
        for (size_t k = 1; k < batch.steps.size(); ++k) {
            if (batch.steps[k].afterShown)
                typed.batchEnds.push_back(through.back().size() + ends[k - 1]);
        }
        through.push_back(through.back() + batch.text);
        typed.batchEnds.push_back(through.back().size());
    }
    // A read that found another element: the keys since went elsewhere.
    const auto stopped = [&typed](FieldRead read) {
        if (read == FieldRead::focusMoved) typed.focusMoved = true;
        if (read == FieldRead::stoppedGrowing) typed.stoppedGrowing = true;
        return read != FieldRead::shown;
    };
    std::vector<Date> tapsEnded;  // when each batch's last tap was sent
    size_t shownBatches = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        const TypingBatch& batch = batches[i];
        // A key changes only after the target has read every tap on it: the field shows the
        // batches that tapped it (blind, it can have read them).
        if (readable && batch.readBefore > shownBatches) {
            QCoro::Task<FieldRead> confirming =
                watch_.batchesShown(before, through[batch.readBefore], FieldWatch::firstShownRead,
                                    int(i), int(batches.size()), task);
            const FieldRead shown = co_await std::move(confirming);
            if (!self || stopped(shown)) co_return typed;
            shownBatches = batch.readBefore;
            typed.seen = through[shownBatches].size();
            watch_.noteSeen(typed.seen);
        } else if (!readable && !batch.change.empty() && batch.readBefore > 0) {
            if (first.unanswered) {
                logEvent("typing stopped: a key would change before a busy target read it");
                co_return typed;
            }
            QCoro::Task<FieldRead> waitingBlind =
                watch_.blindlyRead(tapsEnded[batch.readBefore - 1], answers, before.element, task);
            const FieldRead read = co_await std::move(waitingBlind);
            if (!self || stopped(read)) co_return typed;
        }
        if (isCancelled(generation) || task.isCancelled()) co_return typed;
        std::chrono::steady_clock::time_point settled{};
        if (!batch.change.empty()) {
            auto changing = ports_.scheduler.offMain<bool>(
                [keys, pacing, batch] { return TypingTaps::changeKeys(*keys, pacing, batch); });
            const bool changed = co_await std::move(changing);
            if (!self) co_return typed;
            if (!changed) co_return typed;
            settled = std::chrono::steady_clock::now() + pacing.settle;
        }
        // Taps after a change wait for a read of the field made after it, and every batch
        // waits until the field shows the batches before it: one read while the target
        // takes in the last batch is the answer too, and a field that lost a tap stops the
        // typing before the change after next would empty keys it has not read.
        if (readable && i > 0) {
            QCoro::Task<FieldRead> confirming =
                watch_.batchesShown(before, through[i], 0ms, int(i), int(batches.size()), task);
            const FieldRead shown = co_await std::move(confirming);
            if (!self || stopped(shown)) co_return typed;
            shownBatches = i;
            typed.seen = through[i].size();
            watch_.noteSeen(typed.seen);
        } else if (readable && !batch.change.empty()) {
            QCoro::Task<FieldRead> answering = watch_.waitForAnswer(before.element, task);
            const FieldRead answered = co_await std::move(answering);
            if (!self) co_return typed;
            if (stopped(answered)) {
                if (!typed.focusMoved) {
                    logEvent("typing stopped: the field did not answer after a key change");
                }
                co_return typed;
            }
        }
        // Whatever the field shows, keys typed after the focus has moved land elsewhere: a
        // text area's Tab, a dialog that pops up, a click.
        if (i > 0) {
            QCoro::Task<bool> checking = watch_.focusStays(before);
            const bool stays = co_await std::move(checking);
            if (!self) co_return typed;
            if (!stays) {
                typed.focusMoved = true;
                co_return typed;
            }
        }
        // Runs of a batch wait until the field shows the runs before: some targets take the
        // line-break key on another path than text keys, and late; a busy one shows a long
        // burst only after the checks that follow typing. Behind an input method that answers
        // keys in its own time every tap waits until the field shows the one before.
        const std::vector<qsizetype> ends = TypingTaps::stepEnds(batch);
        size_t from = 0;
        while (from < batch.steps.size()) {
            size_t to = from + 1;
            while (!oneByOne && to < batch.steps.size() && !batch.steps[to].afterShown) ++to;
            // Blind, only a line break is waited for: nothing is checked after typing.
            const bool waits =
                from > 0 && (readable || batch.steps[from - 1].kind == TypingStep::Kind::lineBreak);
            if (waits) {
                QCoro::Task<FieldRead> breaking =
                    readable ? watch_.batchesShown(
                                   before, through[i] + batch.text.left(ends[from - 1]),
                                   FieldWatch::firstShownRead, int(i), int(batches.size()), task)
                             : watch_.blindlyRead(ports_.scheduler.now(), answers, before.element,
                                                  task, FieldWatch::blindBreak);
                const FieldRead shown = co_await std::move(breaking);
                if (!self || stopped(shown)) co_return typed;
                if (readable) {
                    typed.seen = through[i].size() + ends[from - 1];
                    watch_.noteSeen(typed.seen);
                }
            }
            if (isCancelled(generation) || task.isCancelled()) co_return typed;
            std::vector<TypingStep> steps(batch.steps.begin() + qsizetype(from),
                                          batch.steps.begin() + qsizetype(to));
            auto typing = ports_.scheduler.offMain<bool>([keys, pacing, steps, cancels, generation,
                                                          settled] {
                return TypingTaps::tapSteps(*keys, pacing, steps, *cancels, generation, settled);
            });
            const bool whole = co_await std::move(typing);
            if (!self) co_return typed;
            // Also the keys of a run a cancel cut short: some of its taps went out.
            for (size_t k = from; k < to; ++k) {
                const TypingStep& step = batch.steps[k];
                if (step.kind == TypingStep::Kind::tap && !step.layout)
                    typed.spareTaps.emplace_back(through[i].size() + ends[k], step.code);
            }
            if (!whole) co_return typed;
            typed.sent = through[i].size() + ends[to - 1];
            from = to;
        }
        tapsEnded.push_back(ports_.scheduler.now());
    }
    typed.complete = true;
    co_return typed;
}

QCoro::Task<bool> TextInjector::takesLineBreaks(qint64 pid) {
    if (pid <= 0) co_return false;
    QCoro::Task<std::optional<FocusedElement>> reading = ports_.accessibility.focusedElement(pid);
    const std::optional<FocusedElement> element = co_await std::move(reading);
    co_return element && element->role == QLatin1String("AXTextArea");
}

QCoro::Task<void> TextInjector::typeOnQueue(QString text, uint64_t generation) {
    QPointer<TextInjector> self(this);
    QCoro::Task<Typed> typing = typeText(text, generation, {}, false, false);
    const Typed typed = co_await std::move(typing);
    if (!self) co_return;
    bool shown = false;
    if (typed.complete && (typed.before.value || typed.before.selection)) {
        QCoro::Task<FieldRead> confirming =
            watch_.waitUntilShown(typed.before, text, FieldWatch::firstShownRead, {});
        shown = co_await std::move(confirming) == FieldRead::shown;
        if (!self) co_return;
    }
    std::set<int> tapped;
    for (const auto& tap : typed.spareTaps) tapped.insert(tap.second);
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    const qint64 pid = target ? target->pid : 0;
    if (shown) kept_.readBy(pid);
    const bool answerShows =
        FieldWatch::answered(typed.before) && !typed.before.value && !typed.before.selection;
    QCoro::Task<void> releasing =
        kept_.release(shown ? 0ms : KeptKeys::keptFor, std::move(tapped), {pid, answerShows});
    co_await std::move(releasing);
}

std::optional<QString> TextInjector::firstOversizedGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end - start > TypingPlanner::maxCharacterUnits &&
            text.mid(start, end - start) != QStringLiteral("\n")) {
            return text.mid(start, end - start);
        }
        start = end;
    }
    return std::nullopt;
}

}  // namespace orvel

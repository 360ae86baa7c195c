#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "TextInjector.h"
#include "TypingPlanner.h"
#include "WordSpacing.h"
#include "platform/StopLatch.h"
#include "support/Log.h"

// The lower half of the injector: the modifier wait, and typing batch by batch on the typing
// thread in the injector's turn.

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kModifierPoll = 30ms;
constexpr auto kReleaseSettle = 40ms;
constexpr double kModifierGiveUpSeconds = 30;
constexpr std::chrono::milliseconds kLayoutPoll{10};
// A first read of the field slower than this (seconds) tells a busy target.
constexpr double kBusyFirstRead = 0.25;
constexpr std::chrono::seconds kLayoutGiveUp{10};

// A batch's keymap change on the typing thread. False when it was refused.
bool changeKeys(KeySynthesizer& keys, TextInjector::Pacing pacing, const TypingBatch& batch) {
    if (batch.afterQuiet) keys.pause(pacing.settle * 2);
    if (!keys.remap(batch.change)) {
        logEvent("typing key change refused");
        return false;
    }
    // Applications re-read the keymap before the taps that need it; the taps also wait for a
    // read of the field made after the change, and for pacing.settle since it (tapSteps), a
    // margin for a target that takes the change on a connection of its own in the same turn.
    return true;
}

// Waits on the typing thread until the keyboard is in the state the layout keys were taken in:
// a modifier the user holds would turn a layout key's tap into another character or a shortcut.
// False when a cancel came first or the state did not come back in time.
bool layoutReady(KeySynthesizer& keys, bool shiftDown, const InsertCancel& cancels,
                 uint64_t generation) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + kLayoutGiveUp;
    bool logged = false;
    while (!keys.layoutHolds(shiftDown)) {
        if (!logged) logEvent("typing waits for the keyboard's modifiers");
        logged = true;
        if (cancels.isCancelled(generation) || steady_clock::now() > end) return false;
        keys.pause(kLayoutPoll);
    }
    return true;
}

// Taps of a batch on the typing thread. False when a cancel stopped them.
// notBefore: the first tap waits for it, the keymap change's settle (it runs while the field is
// read).
bool tapSteps(KeySynthesizer& keys, TextInjector::Pacing pacing,
              const std::vector<TypingStep>& steps, const InsertCancel& cancels,
              uint64_t generation, std::chrono::steady_clock::time_point notBefore = {}) {
    using Kind = TypingStep::Kind;
    if (cancels.isCancelled(generation)) return false;
    const auto settling = notBefore - std::chrono::steady_clock::now();
    if (settling.count() > 0) {
        keys.pause(std::chrono::duration_cast<std::chrono::microseconds>(settling));
    }
    const int shift = keys.namedKey(KeySynthesizer::NamedKey::shift);
    bool shiftDown = false;  // held by us for layout keys that need it
    const auto holdShift = [&](bool down) {
        if (shiftDown == down) return;
        keys.key(shift, down);
        shiftDown = down;
    };
    int last = 0;
    bool whole = true;
    for (const TypingStep& step : steps) {
        if (step.startsCharacter && cancels.isCancelled(generation)) {
            whole = false;
            break;
        }
        if (step.kind != Kind::tap || !step.layout) holdShift(false);
        switch (step.kind) {
            case Kind::tap:
                if (step.layout) {
                    // Shift stays down across a run of capitals.
                    if (!layoutReady(keys, shiftDown, cancels, generation)) {
                        whole = false;
                        break;
                    }
                    holdShift(step.shift);
                }
                // A release and a press of one key at the same server time read as the key
                // repeating: a key tapped again waits. Other keys follow at once; the server
                // takes the events in order.
                if (step.code == last) keys.pause(pacing.keyDelay);
                keys.key(step.code, true);
                keys.key(step.code, false);
                last = step.code;
                break;
            case Kind::tab: {
                const int tab = keys.namedKey(KeySynthesizer::NamedKey::tab);
                keys.key(tab, true);
                keys.key(tab, false);
                keys.pause(pacing.keyDelay);
                break;
            }
            case Kind::lineBreak: {
                const int enter = keys.namedKey(KeySynthesizer::NamedKey::enter);
                keys.key(shift, true);
                keys.pause(pacing.lineBreakStep);
                keys.key(enter, true);
                keys.pause(pacing.lineBreakStep);
                keys.key(enter, false);
                keys.pause(pacing.lineBreakStep);
                keys.key(shift, false);
                keys.pause(pacing.lineBreakEnd);
                break;
            }
        }
        if (!whole) break;
    }
    holdShift(false);
    // The server has taken every tap when this returns: the waits after it count from then.
    keys.pause(std::chrono::microseconds{0});
    return whole;
}

// Where each step of a batch ends in its text, in UTF-16 units: a tap types one code point, a
// tab or a line break one unit.
std::vector<qsizetype> stepEnds(const TypingBatch& batch) {
    std::vector<qsizetype> ends;
    qsizetype at = 0;
    for (const TypingStep& step : batch.steps) {
        at += step.kind == TypingStep::Kind::tap && at < batch.text.size() &&
                      batch.text.at(at).isHighSurrogate()
                  ? 2
                  : 1;
        ends.push_back(std::min(at, batch.text.size()));
    }
    return ends;
}

// Reads of a field that has not shown a batch yet: soon at first, then less often, so a slow
// target is not kept busy answering.
constexpr std::chrono::milliseconds kFirstShownRead{5};
constexpr std::chrono::milliseconds kLongestShownPause{100};
// A field whose loop turns as often as it answers reads takes in the keys queued before a read
// by the time it answers it. One that showed part of the keys just sent within kTookAtOnce
// (seconds, or two of its slowest answers) and then nothing new for kStoppedGrowing (or four
// of them), answering every read within kAnswering, has stopped taking keys. A target slower
// than that to answer, or one that was slower to show a wait's keys before (kKeptUp), is
// waited for as a busy one.
constexpr double kTookAtOnce = 0.3;
constexpr double kStoppedGrowing = 0.8;
constexpr double kAnswering = 0.5;
constexpr double kKeptUp = 1.0;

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
    const Pacing pacing = pacing_;
    waitsEnd_ = ports_.scheduler.now() + std::chrono::duration<double>(pacing.waitBudget).count();
    Typed typed;
    // Read once the turn is ours: an insertion before this one may have changed the field.
    const Date asked = ports_.scheduler.now();
    QCoro::Task<TextSnapshot> reading = axSnapshot();
    typed.before = co_await std::move(reading);
    if (!self) co_return typed;
    const double firstReadSeconds = ports_.scheduler.now() - asked;
    // The target answers reads but not in time: typed blind, and a later answer does not show
    // that it has read the key events queued before it.
    bool unanswered = false;
    if ((answersReads || typed.before.busy) && !answered(typed.before)) {
        // A busy target answers late; typed blind, it would read the keys with later symbols.
        logEvent("typing waits: the field did not answer its first read");
        TextSnapshot late;
        QCoro::Task<FieldRead> rereading =
            readUntil([](const TextSnapshot& read) { return answered(read); }, {}, kFirstShownRead,
                      task, &late);
        const FieldRead reread = co_await std::move(rereading);
        if (!self) co_return typed;
        if (reread == FieldRead::shown) typed.before = late;
        unanswered = reread != FieldRead::shown;
    }
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    const qint64 pid = target ? target->pid : 0;
    // An application off the accessibility bus (a terminal) can never say what its element
    // is: its line breaks go in as they are. One on the bus that does not name a multi-line
    // text in time gets spaces.
    const bool onBus = answersReads || typed.before.busy || answered(typed.before);
    if (breaks == LineBreaks::ifMultiLine && onBus && text.contains(QLatin1Char('\n'))) {
        bool takes = false;
        if (!unanswered) {
            QCoro::Task<bool> asking = takesLineBreaks(pid);
            takes = co_await std::move(asking);
            if (!self) co_return typed;
        }
        if (!takes) {
            logEvent("typing line breaks=%lld as spaces: the field is not known to take them",
                     static_cast<long long>(text.count(QLatin1Char('\n'))));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
    }
    const TextSnapshot before = typed.before;
    if (spaceWords && WordSpacing::needsSpace(before, text)) {
        text.prepend(QLatin1Char(' '));
        typed.lead = 1;
        logEvent("typing a space before the text: it follows a word");
    }
    typed.text = text;
    if (unreadBy_ != 0) {
        // Taps an insertion before sent may still wait in that target's queue, and a target
        // reads them with the keymap of the moment it does: a change now would type them as
        // this text's characters.
        bool read = unreadBy_ == pid && answered(typed.before);
        if (!read) {
            QCoro::Task<bool> asking = lateTapsRead(unreadBy_, task);
            read = co_await std::move(asking);
            if (!self) co_return typed;
        }
        const bool forgotten =
            unreadBy_ != pid && ports_.scheduler.now() - unreadSince_ >=
                                    std::chrono::duration<double>(pacing.unreadForgotten).count();
        if (!read && !forgotten) {
            logEvent("typing stopped: keys tapped before are not read yet");
            co_return typed;
        }
        unreadBy_ = 0;
    }
    // Keys tapped before that a target may still read keep no symbol: an answer to a read does
    // not show the target has taken in the key events queued before it.
    std::set<int> held;
    const double forgottenAfter = std::chrono::duration<double>(pacing.unreadForgotten).count();
    for (auto entry = unreadKeys_.begin(); entry != unreadKeys_.end();) {
        if (ports_.scheduler.now() - entry->second.since >= forgottenAfter) {
            entry = unreadKeys_.erase(entry);
            continue;
        }
        held.insert(entry->second.codes.begin(), entry->second.codes.end());
        ++entry;
    }
    QCoro::Task<void> lettingGo = letGoOfKept(text, task);
    co_await std::move(lettingGo);
    if (!self) co_return typed;
    KeySynthesizer* keys = &ports_.keys;
    using Keyboard = std::pair<std::vector<int>, std::map<char32_t, LayoutKey>>;
    // Only a field read in good time gets the layout's keys (below): the others skip the look.
    const bool mayUseLayout =
        (before.value || before.selection) && firstReadSeconds < kBusyFirstRead;
    auto beginning = ports_.scheduler.offMain<Keyboard>([keys, pid, mayUseLayout] {
        std::vector<int> spares = keys->beginJob();
        return Keyboard{std::move(spares),
                        mayUseLayout ? keys->layoutKeys(pid) : std::map<char32_t, LayoutKey>{}};
    });
    const Keyboard keyboard = co_await std::move(beginning);
    std::vector<int> spares = keyboard.first;
    const std::map<char32_t, LayoutKey>& layout = keyboard.second;
    if (!self) co_return typed;
    if (spares.empty()) logEvent("typing no spare keys");
    if (layout.empty()) logEvent("typing every character on spare keys");
    const size_t free = spares.size();
    spareTotal_ = free + kept_.size();
    std::erase_if(spares, [&held](int code) { return held.count(code) > 0; });
    if (spares.size() < free) {
        logEvent("typing leaves %d keys alone: their taps may not be read yet",
                 int(free - spares.size()));
    }
    const bool readable = before.value || before.selection;
    // A field without text that answers reads: its answers pace the keys.
    const bool answers = answersReads || answered(before);
    // An input method's module that answers keys asynchronously can reorder a burst of them;
    // a field that can be read shows when each has arrived.
    const bool oneByOne = readable && target && ports_.workspace.keysPassInputMethod(target->pid);
    if (oneByOne) logEvent("typing one key at a time: an input method takes the keys");
    shownInTime_ = oneByOne ? pacing.keyShown : pacing.batchShown;
    // An input method answers keys in its own time, whatever the field answers.
    keptUp_ = readable && firstReadSeconds < kAnswering && !oneByOne;
    seenBefore_ = 0;
    shownMost_ = 0;
    // A target typed blind, or busy, reads the taps whenever it wakes, maybe after the
    // insertion has ended and the user has gone on in the field: taps on spare keys it reads
    // after the keys are emptied are dropped, taps on the layout's own keys would still type.
    // The layout's keys go only to a field whose runs are seen to arrive, read in good time.
    const bool direct = readable && firstReadSeconds < kBusyFirstRead;
    if (!direct && !layout.empty()) logEvent("typing on spare keys only: typed blind or busy");
    std::map<char32_t, LayoutKey> own = direct ? layout : std::map<char32_t, LayoutKey>{};
    // A kept key types its character whenever its tap is read: it goes to any target.
    for (const auto& [code, cp] : carried_) own.emplace(cp, LayoutKey{code, false});
    if (spares.empty() && (free > 0 || !kept_.empty()) &&
        TypingPlanner::needsSpareKeys(text, own)) {
        logEvent("typing stopped: keys tapped before are not read yet");
        co_return typed;
    }
    // Typed blind, every change costs a fixed wait: one where the keys hold the whole text.
    std::vector<TypingBatch> batches = TypingPlanner(spares, own, !readable).plan(text);
    // Tapped like a spare key: it needs no layout state, and the insertion keeps it.
    for (TypingBatch& batch : batches) {
        for (TypingStep& step : batch.steps) {
            if (step.layout && carried_.count(step.code)) step.layout = false;
        }
    }
    const std::shared_ptr<const InsertCancel> cancels = cancels_;
    // Text of the batches before each index, for the reads.
    std::vector<QString> through{QString()};
    for (const TypingBatch& batch : batches) {
        const std::vector<qsizetype> ends = stepEnds(batch);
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
                batchesShown(before, through[batch.readBefore], kFirstShownRead, int(i),
                             int(batches.size()), task);
            const FieldRead shown = co_await std::move(confirming);
            if (!self || stopped(shown)) co_return typed;
            shownBatches = batch.readBefore;
            typed.seen = seenBefore_ = through[shownBatches].size();
        } else if (!readable && !batch.change.empty() && batch.readBefore > 0) {
            if (unanswered) {
                logEvent("typing stopped: a key would change before a busy target read it");
                co_return typed;
            }
            QCoro::Task<FieldRead> waitingBlind =
                blindlyRead(tapsEnded[batch.readBefore - 1], answers, before.element, task);
            const FieldRead read = co_await std::move(waitingBlind);
            if (!self || stopped(read)) co_return typed;
        }
        if (isCancelled(generation) || task.isCancelled()) co_return typed;
        std::chrono::steady_clock::time_point settled{};
        if (!batch.change.empty()) {
            auto changing = ports_.scheduler.offMain<bool>(
                [keys, pacing, batch] { return changeKeys(*keys, pacing, batch); });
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
                batchesShown(before, through[i], 0ms, int(i), int(batches.size()), task);
            const FieldRead shown = co_await std::move(confirming);
            if (!self || stopped(shown)) co_return typed;
            shownBatches = i;
            typed.seen = seenBefore_ = through[i].size();
        } else if (readable && !batch.change.empty()) {
            QCoro::Task<FieldRead> answering = waitForAnswer(before.element, task);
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
            QCoro::Task<bool> checking = focusStays(before);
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
        const std::vector<qsizetype> ends = stepEnds(batch);
        size_t from = 0;
        while (from < batch.steps.size()) {
            size_t to = from + 1;
            while (!oneByOne && to < batch.steps.size() && !batch.steps[to].afterShown) ++to;
            // Blind, only a line break is waited for: nothing is checked after typing.
            const bool waits =
                from > 0 && (readable || batch.steps[from - 1].kind == TypingStep::Kind::lineBreak);
            if (waits) {
                QCoro::Task<FieldRead> breaking =
                    readable ? batchesShown(before, through[i] + batch.text.left(ends[from - 1]),
                                            kFirstShownRead, int(i), int(batches.size()), task)
                             : blindlyRead(ports_.scheduler.now(), answers, before.element, task);
                const FieldRead shown = co_await std::move(breaking);
                if (!self || stopped(shown)) co_return typed;
                if (readable) typed.seen = seenBefore_ = through[i].size() + ends[from - 1];
            }
            if (isCancelled(generation) || task.isCancelled()) co_return typed;
            std::vector<TypingStep> steps(batch.steps.begin() + qsizetype(from),
                                          batch.steps.begin() + qsizetype(to));
            auto typing =
                ports_.scheduler.offMain<bool>([keys, pacing, steps, cancels, generation, settled] {
                    return tapSteps(*keys, pacing, steps, *cancels, generation, settled);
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

QCoro::Task<TextInjector::FieldRead> TextInjector::waitUntilShown(
    TextSnapshot before, QString typed, std::chrono::milliseconds firstRead, CancelToken task,
    TextSnapshot* last) {
    // A busy target may take in a batch a few keys at a time, and stall in between: while the
    // field shows more of it, it is read on.
    QCoro::Task<FieldRead> reading = readUntil(
        [before, typed](const TextSnapshot& after) { return shows(before, after, typed); },
        before.element, firstRead, std::move(task), last, {},
        [before, typed](const TextSnapshot& after) { return shownPart(before, after, typed); });
    co_return co_await std::move(reading);
}

QCoro::Task<TextInjector::FieldRead> TextInjector::batchesShown(TextSnapshot before, QString typed,
                                                                std::chrono::milliseconds firstRead,
                                                                int batch, int count,
                                                                CancelToken task) {
    QPointer<TextInjector> self(this);
    const Date asked = ports_.scheduler.now();
    TextSnapshot last;
    QCoro::Task<FieldRead> confirming =
        waitUntilShown(before, typed, firstRead, std::move(task), &last);
    const FieldRead shown = co_await std::move(confirming);
    if (!self) co_return FieldRead::notShown;
    const double took = ports_.scheduler.now() - asked;
    // A field that shows what it was sent is making progress, not stalling: the insertion's
    // waiting runs out only once it shows nothing new for a while, so a busy target that keeps
    // up gets the whole text.
    if (shown == FieldRead::shown) {
        shownMost_ = std::max(shownMost_, typed.size());
        waitsEnd_ =
            std::max(waitsEnd_, ports_.scheduler.now() +
                                    std::chrono::duration<double>(pacing_.waitBudget).count());
        if (took > kKeptUp) keptUp_ = false;
    }
    // Never typed again: a field that shows a tap late would get it twice. What did not
    // arrive is offered instead.
    if (shown == FieldRead::stoppedGrowing) {
        logEvent(
            "typing stopped: the field stopped growing at batch %d of %d (%lld of %lld units "
            "shown in %ld ms)",
            batch, count, static_cast<long long>(shownPart(before, last, typed)),
            static_cast<long long>(typed.size()), std::lround(took * 1000));
    }
    if (shown == FieldRead::notShown) {
        logEvent(
            "typing stopped: the field did not show batch %d of %d in %ld ms (%lld of %lld "
            "units shown)",
            batch, count, std::lround((ports_.scheduler.now() - asked) * 1000),
            static_cast<long long>(shownPart(before, last, typed)),
            static_cast<long long>(typed.size()));
    }
    co_return shown;
}

// A target may read the keymap on a connection of its own and apply a change only when its
// main loop next turns, while key events already queued are read with the old one. An answer
// from the field, asked for after the change, shows that loop has turned since.
QCoro::Task<TextInjector::FieldRead> TextInjector::waitForAnswer(QString element,
                                                                 CancelToken task) {
    QCoro::Task<FieldRead> reading =
        readUntil([](const TextSnapshot& answer) { return answer.value || answer.selection; },
                  std::move(element), 0ms, std::move(task));
    co_return co_await std::move(reading);
}

QCoro::Task<TextInjector::FieldRead> TextInjector::readUntil(
    std::function<bool(const TextSnapshot&)> done, QString element,
    std::chrono::milliseconds firstRead, CancelToken task, TextSnapshot* last,
    std::chrono::milliseconds bound, std::function<qsizetype(const TextSnapshot&)> progress) {
    QPointer<TextInjector> self(this);
    Scheduler& scheduler = ports_.scheduler;
    // Counted on the clock: the reads of a slow target take time of their own.
    const double longest =
        std::chrono::duration<double>(bound.count() > 0 ? bound : pacing_.shownBound).count();
    const double budget = std::chrono::duration<double>(pacing_.waitBudget).count();
    const Date began = scheduler.now();
    Date end = std::min(began + longest, waitsEnd_);
    std::optional<qsizetype> most;  // the most the field has shown, by progress
    Date grew = began;              // when it last showed more than the keys confirmed before
    double slowest = 0;             // the slowest answer to a read
    std::chrono::milliseconds pause = firstRead;
    while (scheduler.now() < end) {
        if (pause.count() > 0) {
            auto sleeping = scheduler.sleep(pause, task);
            const bool slept = co_await std::move(sleeping);
            if (!self || !slept) co_return FieldRead::notShown;
        }
        pause = std::clamp(pause * 2, kFirstShownRead, kLongestShownPause);
        const Date asked = scheduler.now();
        QCoro::Task<TextSnapshot> reading = focusRead(element);
        const TextSnapshot after = co_await std::move(reading);
        if (!self) co_return FieldRead::notShown;
        slowest = std::max(slowest, scheduler.now() - asked);
        if (slowest > kAnswering) keptUp_ = false;
        if (last) *last = after;
        if (focusLeft(element, after)) {
            logEvent("typing stopped: the focus moved to another element (%s -> %s)",
                     element.toUtf8().constData(), after.element.toUtf8().constData());
            co_return FieldRead::focusMoved;
        }
        if (done(after)) co_return FieldRead::shown;
        if (!progress || (!after.value && !after.selection)) continue;
        const qsizetype part = progress(after);
        const Date now = scheduler.now();
        // A field that shows more than it ever did in this insertion is making progress: the
        // insertion's waiting runs out only once it has shown nothing new for a while.
        if (part > shownMost_) {
            shownMost_ = part;
            waitsEnd_ = std::max(waitsEnd_, now + budget);
        }
        if (most && part > *most) end = std::min(now + longest, waitsEnd_);
        if (part > seenBefore_ && (!most || part > *most)) grew = now;
        most = std::max(most.value_or(part), part);
        // A field that has kept up with every key so far took in part of the keys just sent at
        // once, and answers its reads without showing more: it has dropped the rest (a length
        // limit) and is not waited for as a slow one is.
        if (keptUp_ && *most > seenBefore_ && grew - began <= std::max(kTookAtOnce, 2 * slowest) &&
            now - grew >= std::max(kStoppedGrowing, 4 * slowest)) {
            co_return FieldRead::stoppedGrowing;
        }
    }
    co_return FieldRead::notShown;
}

QCoro::Task<TextInjector::FieldRead> TextInjector::blindlyRead(Date tapped, bool answers,
                                                               QString element, CancelToken task) {
    QPointer<TextInjector> self(this);
    if (answers) {
        // The target's loop has turned since it answered a read asked after the taps. One
        // that does not answer in time may not have read them either: typing stops.
        QCoro::Task<FieldRead> answering =
            readUntil([](const TextSnapshot& read) { return answered(read); }, element, 0ms, task);
        const FieldRead read = co_await std::move(answering);
        if (!self) co_return FieldRead::notShown;
        if (read == FieldRead::notShown) logEvent("typing stopped: the target did not answer");
        co_return read;
    }
    // A target that answers no reads at all is given time.
    const double left = std::chrono::duration<double>(pacing_.blindRead).count() -
                        (ports_.scheduler.now() - tapped);
    if (left > 0) {
        auto sleeping =
            ports_.scheduler.sleep(std::chrono::milliseconds(qint64(std::ceil(left * 1000))), task);
        co_await std::move(sleeping);
        if (!self) co_return FieldRead::notShown;
    }
    co_return FieldRead::shown;
}

QCoro::Task<bool> TextInjector::lateTapsRead(qint64 pid, CancelToken task) {
    QPointer<TextInjector> self(this);
    Scheduler& scheduler = ports_.scheduler;
    const Date end = std::min(
        scheduler.now() + std::chrono::duration<double>(pacing_.shownBound).count(), waitsEnd_);
    std::chrono::milliseconds pause = 0ms;
    while (scheduler.now() < end) {
        if (pause.count() > 0) {
            auto sleeping = scheduler.sleep(pause, task);
            const bool slept = co_await std::move(sleeping);
            if (!self || !slept) co_return false;
        }
        pause = std::clamp(pause * 2, kFirstShownRead, kLongestShownPause);
        QCoro::Task<TextSnapshot> reading = ports_.accessibility.focusedText(pid);
        const TextSnapshot read = co_await std::move(reading);
        if (!self) co_return false;
        if (!read.busy) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> TextInjector::focusStays(TextSnapshot before) {
    QPointer<TextInjector> self(this);
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    const std::optional<RunningApp> front = ports_.workspace.frontmostApplication();
    if (!target || !front || front->pid != target->pid) {
        logEvent("typing stopped: the target is no longer in front");
        co_return false;
    }
    // A readable field was just read, element and all.
    if (before.value || before.selection || before.element.isEmpty()) co_return true;
    QCoro::Task<TextSnapshot> reading = focusRead(before.element);
    const TextSnapshot now = co_await std::move(reading);
    if (!self) co_return false;
    if (focusLeft(before.element, now)) {
        logEvent("typing stopped: the focus moved to another element");
        co_return false;
    }
    co_return true;
}

void TextInjector::noteUnreadKeys(qint64 pid, const Typed& typed, qsizetype shown, bool unread) {
    if (pid == 0) return;
    // The target's events come in order: a tap it has shown was read after every tap before it.
    if (shown > 0) unreadKeys_.erase(pid);
    if (!unread) return;
    std::set<int> codes;
    for (const auto& [end, code] : typed.spareTaps) {
        if (end > shown) codes.insert(code);
    }
    if (codes.empty()) return;
    UnreadKeys& keys = unreadKeys_[pid];
    keys.codes.insert(codes.begin(), codes.end());
    keys.since = ports_.scheduler.now();
}

QCoro::Task<void> TextInjector::releaseKeys(std::chrono::milliseconds after, std::set<int> tapped) {
    QPointer<TextInjector> self(this);
    if (after.count() > 0 && !tapped.empty()) {
        const Date until = ports_.scheduler.now() + std::chrono::duration<double>(after).count();
        for (int code : tapped) {
            KeptKey& key = kept_[code];
            key.tapped = ports_.scheduler.now();
            key.until = std::max(key.until, until);
        }
        logEvent("typing keeps %d keys unchanged for a late reader", int(tapped.size()));
    }
    std::set<int> codes;
    for (const auto& entry : kept_) codes.insert(entry.first);
    KeySynthesizer* keys = &ports_.keys;
    auto ending = ports_.scheduler.offMain<std::map<int, char32_t>>([keys, codes] {
        std::map<int, char32_t> carried = keys->keep(codes);
        keys->endJob();
        return carried;
    });
    std::map<int, char32_t> carried = co_await std::move(ending);
    if (!self) co_return;
    carried_ = std::move(carried);
    turn_.give();
    letGoWhenDue();
}

QCoro::Task<void> TextInjector::letGoOfKept(QString text, CancelToken task) {
    QPointer<TextInjector> self(this);
    const double blindRead = std::chrono::duration<double>(pacing_.blindRead).count();
    for (;;) {
        std::map<char32_t, LayoutKey> carriedKeys;
        for (const auto& [code, cp] : carried_) carriedKeys.emplace(cp, LayoutKey{code, false});
        const bool needsKeys = !text.isEmpty() && TypingPlanner::needsSpareKeys(text, carriedKeys);
        // A text that needs keys takes those the target can have read, as typing blind does
        // within one insertion, unless they carry a character of the text; the others wait
        // for their time.
        const QList<uint> wanted = text.toUcs4();
        const auto spare = [&](int code) {
            const auto on = carried_.find(code);
            return on == carried_.end() || !wanted.contains(uint(on->second));
        };
        const Date now = ports_.scheduler.now();
        const size_t before = kept_.size();
        std::erase_if(kept_, [&](const auto& entry) {
            // A millisecond's grace: the clock's steps are milliseconds.
            return entry.second.until <= now + 0.001 ||
                   (needsKeys && now - entry.second.tapped + 0.001 >= blindRead &&
                    spare(entry.first));
        });
        if (kept_.size() != before) {
            std::set<int> codes;
            for (const auto& entry : kept_) codes.insert(entry.first);
            KeySynthesizer* keys = &ports_.keys;
            auto lettingGo = ports_.scheduler.offMain<std::map<int, char32_t>>(
                [keys, codes] { return keys->keep(codes); });
            std::map<int, char32_t> carried = co_await std::move(lettingGo);
            if (!self) co_return;
            carried_ = std::move(carried);
        }
        // Kept keys come free once the target can have read them, within blindRead: worth the
        // wait when the free ones cannot take the text's new characters in one change, as
        // typing on too few costs that wait at every change instead.
        std::set<char32_t> fresh;
        for (const uint cp : wanted) {
            if (cp >= 0x20 && (cp < 0x7f || cp >= 0xa0) && !carriedKeys.count(char32_t(cp))) {
                fresh.insert(char32_t(cp));
            }
        }
        const size_t free = spareTotal_ > kept_.size() ? spareTotal_ - kept_.size() : 0;
        std::optional<Date> next;
        for (const auto& entry : kept_) {
            if (spare(entry.first))
                next = std::min(next.value_or(entry.second.tapped), entry.second.tapped);
        }
        if (!needsKeys || !next || free >= fresh.size()) co_return;
        logEvent("typing waits for kept keys: %d are free for %d characters", int(free),
                 int(fresh.size()));
        auto sleeping =
            ports_.scheduler.sleep(std::chrono::milliseconds(std::max<qint64>(
                                       1, qint64(std::ceil((*next + blindRead - now) * 1000)))),
                                   task);
        const bool slept = co_await std::move(sleeping);
        if (!self || !slept) co_return;
    }
}

void TextInjector::letGoWhenDue() {
    if (letGoTimer_ != 0) ports_.scheduler.cancel(letGoTimer_);
    letGoTimer_ = 0;
    if (kept_.empty()) return;
    Date first = kept_.begin()->second.until;
    for (const auto& entry : kept_) first = std::min(first, entry.second.until);
    const double wait = std::max(0.0, first - ports_.scheduler.now());
    letGoTimer_ =
        ports_.scheduler.after(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))), [this] {
            letGoTimer_ = 0;
            QCoro::Task<void> lettingGo = letGoInTurn();
            Q_UNUSED(lettingGo);
        });
}

QCoro::Task<void> TextInjector::letGoInTurn() {
    QPointer<TextInjector> self(this);
    const StopLatch turn = turn_.take();
    auto waiting = turn.wait();
    co_await std::move(waiting);
    if (!self) co_return;
    QCoro::Task<void> lettingGo = letGoOfKept({}, {});
    co_await std::move(lettingGo);
    if (!self) co_return;
    turn_.give();
    letGoWhenDue();
}

QCoro::Task<void> TextInjector::typeOnQueue(QString text, uint64_t generation) {
    QPointer<TextInjector> self(this);
    QCoro::Task<Typed> typing = typeText(text, generation, {}, false, false);
    const Typed typed = co_await std::move(typing);
    if (!self) co_return;
    bool shown = false;
    if (typed.complete && (typed.before.value || typed.before.selection)) {
        QCoro::Task<FieldRead> confirming = waitUntilShown(typed.before, text, kFirstShownRead, {});
        shown = co_await std::move(confirming) == FieldRead::shown;
        if (!self) co_return;
    }
    std::set<int> tapped;
    for (const auto& tap : typed.spareTaps) tapped.insert(tap.second);
    QCoro::Task<void> releasing = releaseKeys(shown ? 0ms : pacing_.keysKept, std::move(tapped));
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

#include "FieldWatch.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "TextInjector.h"
#include "support/Log.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// One wait for the field to show a batch, and all waits for the field of one insertion
// together, counted from the last read that showed more of the text.
constexpr std::chrono::milliseconds kShownBound{3000};
constexpr std::chrono::milliseconds kWaitBudget{6000};
// How long the field may take to show a batch, or a tap passed to an input method, without the
// wait counting against kWaitBudget: a busy target that keeps up is making progress, and only
// its stalls count.
constexpr std::chrono::milliseconds kBatchShown{1000};
constexpr std::chrono::milliseconds kKeyShown{250};
// The reads of a field that has not shown a batch yet come soon at first (firstShownRead),
// then less often, so a slow target is not kept busy answering.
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

void FieldWatch::beginInsertion() {
    waitsEnd_ = ports_.scheduler.now() + std::chrono::duration<double>(kWaitBudget).count();
}

void FieldWatch::beginTyping(bool readable, double firstReadSeconds, bool oneByOne) {
    shownInTime_ = oneByOne ? kKeyShown : kBatchShown;
    // An input method answers keys in its own time, whatever the field answers.
    keptUp_ = readable && firstReadSeconds < kAnswering && !oneByOne;
    seenBefore_ = 0;
    shownMost_ = 0;
}

QCoro::Task<TextSnapshot> FieldWatch::snapshot() {
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    if (!target || target->pid < 1) co_return TextSnapshot{};
    // The target may hang: the read is awaited, never waited for.
    QCoro::Task<TextSnapshot> reading = ports_.accessibility.focusedText(target->pid);
    co_return co_await reading;
}

QCoro::Task<TextSnapshot> FieldWatch::focusRead(QString element) {
    QPointer<FieldWatch> self(this);
    QCoro::Task<TextSnapshot> reading = snapshot();
    const TextSnapshot first = co_await std::move(reading);
    if (!self || !focusLeft(element, first)) co_return first;
    auto pausing = ports_.scheduler.sleep(focusConfirmPause);
    co_await std::move(pausing);
    if (!self) co_return first;
    QCoro::Task<TextSnapshot> again = snapshot();
    const TextSnapshot second = co_await std::move(again);
    if (!self) co_return first;
    if (!focusLeft(element, second)) logEvent("typing goes on: the focus had not moved");
    co_return second;
}

QCoro::Task<FieldWatch::Read> FieldWatch::waitUntilShown(TextSnapshot before, QString typed,
                                                         std::chrono::milliseconds firstRead,
                                                         CancelToken task, TextSnapshot* last) {
    // A busy target may take in a batch a few keys at a time, and stall in between: while the
    // field shows more of it, it is read on.
    QCoro::Task<Read> reading = readUntil(
        [before, typed](const TextSnapshot& after) {
            return TextInjector::shows(before, after, typed);
        },
        before.element, firstRead, std::move(task), last, {},
        [before, typed](const TextSnapshot& after) {
            return TextInjector::shownPart(before, after, typed);
        });
    co_return co_await std::move(reading);
}

QCoro::Task<FieldWatch::Read> FieldWatch::batchesShown(TextSnapshot before, QString typed,
                                                       std::chrono::milliseconds firstRead,
                                                       int batch, int count, CancelToken task) {
    QPointer<FieldWatch> self(this);
    const Date asked = ports_.scheduler.now();
    TextSnapshot last;
    QCoro::Task<Read> confirming = waitUntilShown(before, typed, firstRead, std::move(task), &last);
    const Read shown = co_await std::move(confirming);
    if (!self) co_return Read::notShown;
    const double took = ports_.scheduler.now() - asked;
    // A field that shows what it was sent is making progress, not stalling: the insertion's
    // waiting runs out only once it shows nothing new for a while, so a busy target that keeps
    // up gets the whole text.
    if (shown == Read::shown) {
        shownMost_ = std::max(shownMost_, typed.size());
        waitsEnd_ = std::max(
            waitsEnd_, ports_.scheduler.now() + std::chrono::duration<double>(kWaitBudget).count());
        if (took > kKeptUp) keptUp_ = false;
    }
    // Never typed again: a field that shows a tap late would get it twice. What did not
    // arrive is offered instead.
    if (shown == Read::stoppedGrowing) {
        logEvent(
            "typing stopped: the field stopped growing at batch %d of %d (%lld of %lld units "
            "shown in %ld ms)",
            batch, count, static_cast<long long>(TextInjector::shownPart(before, last, typed)),
            static_cast<long long>(typed.size()), std::lround(took * 1000));
    }
    if (shown == Read::notShown) {
        logEvent(
            "typing stopped: the field did not show batch %d of %d in %ld ms (%lld of %lld "
            "units shown)",
            batch, count, std::lround((ports_.scheduler.now() - asked) * 1000),
            static_cast<long long>(TextInjector::shownPart(before, last, typed)),
            static_cast<long long>(typed.size()));
    }
    co_return shown;
}

// A target may read the keymap on a connection of its own and apply a change only when its
// main loop next turns, while key events already queued are read with the old one. An answer
// from the field, asked for after the change, shows that loop has turned since.
QCoro::Task<FieldWatch::Read> FieldWatch::waitForAnswer(QString element, CancelToken task) {
    QCoro::Task<Read> reading =
        readUntil([](const TextSnapshot& answer) { return answer.value || answer.selection; },
                  std::move(element), 0ms, std::move(task));
    co_return co_await std::move(reading);
}

QCoro::Task<FieldWatch::Read> FieldWatch::readUntil(
    std::function<bool(const TextSnapshot&)> done, QString element,
    std::chrono::milliseconds firstRead, CancelToken task, TextSnapshot* last,
    std::chrono::milliseconds bound, std::function<qsizetype(const TextSnapshot&)> progress) {
    QPointer<FieldWatch> self(this);
    Scheduler& scheduler = ports_.scheduler;
    // Counted on the clock: the reads of a slow target take time of their own.
    const double longest =
        std::chrono::duration<double>(bound.count() > 0 ? bound : kShownBound).count();
    const double budget = std::chrono::duration<double>(kWaitBudget).count();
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
            if (!self || !slept) co_return Read::notShown;
        }
        pause = std::clamp(pause * 2, firstShownRead, kLongestShownPause);
        const Date asked = scheduler.now();
        QCoro::Task<TextSnapshot> reading = focusRead(element);
        const TextSnapshot after = co_await std::move(reading);
        if (!self) co_return Read::notShown;
        slowest = std::max(slowest, scheduler.now() - asked);
        if (slowest > kAnswering) keptUp_ = false;
        if (last) *last = after;
        if (focusLeft(element, after)) {
            logEvent("typing stopped: the focus moved to another element (%s -> %s)",
                     element.toUtf8().constData(), after.element.toUtf8().constData());
            co_return Read::focusMoved;
        }
        if (done(after)) co_return Read::shown;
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
            co_return Read::stoppedGrowing;
        }
    }
    co_return Read::notShown;
}

QCoro::Task<FieldWatch::Read> FieldWatch::blindlyRead(Date tapped, bool answers, QString element,
                                                      CancelToken task,
                                                      std::chrono::milliseconds bound) {
    QPointer<FieldWatch> self(this);
    if (answers) {
        // The target's loop has turned since it answered a read asked after the taps. One
        // that does not answer in time may not have read them either: typing stops.
        QCoro::Task<Read> answering =
            readUntil([](const TextSnapshot& read) { return answered(read); }, element, 0ms, task);
        const Read read = co_await std::move(answering);
        if (!self) co_return Read::notShown;
        if (read == Read::notShown) logEvent("typing stopped: the target did not answer");
        co_return read;
    }
    // A target that answers no reads at all is given time.
    const double left =
        std::chrono::duration<double>(bound).count() - (ports_.scheduler.now() - tapped);
    if (left > 0) {
        auto sleeping =
            ports_.scheduler.sleep(std::chrono::milliseconds(qint64(std::ceil(left * 1000))), task);
        co_await std::move(sleeping);
        if (!self) co_return Read::notShown;
    }
    co_return Read::shown;
}

QCoro::Task<bool> FieldWatch::lateTapsRead(qint64 pid, CancelToken task) {
    QPointer<FieldWatch> self(this);
    Scheduler& scheduler = ports_.scheduler;
    const Date end =
        std::min(scheduler.now() + std::chrono::duration<double>(kShownBound).count(), waitsEnd_);
    std::chrono::milliseconds pause = 0ms;
    while (scheduler.now() < end) {
        if (pause.count() > 0) {
            auto sleeping = scheduler.sleep(pause, task);
            const bool slept = co_await std::move(sleeping);
            if (!self || !slept) co_return false;
        }
        pause = std::clamp(pause * 2, firstShownRead, kLongestShownPause);
        QCoro::Task<TextSnapshot> reading = ports_.accessibility.focusedText(pid);
        const TextSnapshot read = co_await std::move(reading);
        if (!self) co_return false;
        if (!read.busy) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> FieldWatch::focusStays(TextSnapshot before) {
    QPointer<FieldWatch> self(this);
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

}  // namespace orvel

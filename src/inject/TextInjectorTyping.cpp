#include <QPointer>
#include <QTextBoundaryFinder>

#include <deque>
#include <mutex>
#include <utility>

#include "TextInjector.h"
#include "TypingPlanner.h"
#include "platform/StopLatch.h"
#include "support/Log.h"

// The lower half of the injector: the modifier wait and the typing thread.

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kModifierPoll = 30ms;
constexpr auto kReleaseSettle = 40ms;
constexpr double kModifierGiveUpSeconds = 30;

void postUnicode(KeySynthesizer& keys, TextInjector::Pacing pacing, const QString& text,
                 const InsertCancel& cancels, uint64_t generation) {
    if (cancels.isCancelled(generation)) return;
    const std::vector<int> spares = keys.beginJob();
    if (spares.empty()) logEvent("typing no spare keys");
    TypingPlanner planner(spares);
    using Kind = TypingStep::Kind;
    bool typedAny = false;
    for (const TypingStep& step : planner.plan(text)) {
        const bool checkpoint = step.kind != Kind::tap || step.startsCharacter;
        if (checkpoint && cancels.isCancelled(generation)) break;
        switch (step.kind) {
            case Kind::remap:
                if (step.assignments.empty()) break;
                if (step.afterQuiet) keys.pause(pacing.settle * 2);
                keys.remap(step.assignments);
                keys.pause(pacing.settle);
                break;
            case Kind::tap:
                keys.key(step.code, true);
                keys.key(step.code, false);
                keys.pause(pacing.keyDelay);
                break;
            case Kind::tab: {
                const int tab = keys.namedKey(KeySynthesizer::NamedKey::tab);
                keys.key(tab, true);
                keys.key(tab, false);
                keys.pause(pacing.keyDelay);
                break;
            }
            case Kind::lineBreak: {
                const int shift = keys.namedKey(KeySynthesizer::NamedKey::shift);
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
        typedAny = true;
    }
    // Applications still reading the last keymap change must see it before the keys empty.
    if (typedAny) keys.pause(pacing.settle * 2);
    keys.endJob();
}

}  // namespace

// Shared with the worker that drains it, which may still be typing when the injector goes.
struct TextInjector::TypingQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool draining = false;  // a worker is running the jobs
};

std::shared_ptr<TextInjector::TypingQueue> TextInjector::makeTypingQueue() {
    return std::make_shared<TypingQueue>();
}

void TextInjector::drainTypingQueue(std::shared_ptr<TypingQueue> queue) {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->jobs.empty()) {
                queue->draining = false;
                return;
            }
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        job();
    }
}

QCoro::Task<ModifierWait> TextInjector::waitForModifiersReleased(uint64_t generation,
                                                                 CancelToken task) {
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

QCoro::Task<void> TextInjector::typeOnQueue(QString text, uint64_t generation) {
    KeySynthesizer* keys = &ports_.keys;
    const Pacing pacing = pacing_;
    std::shared_ptr<const InsertCancel> cancels = cancels_;
    StopLatch typed(ports_.scheduler);
    std::function<void()> job = [keys, pacing, text, cancels, generation, typed] {
        postUnicode(*keys, pacing, text, *cancels, generation);
        typed.set();
    };
    bool startWorker = false;
    {
        std::lock_guard lock(typingQueue_->mutex);
        typingQueue_->jobs.push_back(std::move(job));
        startWorker = !std::exchange(typingQueue_->draining, true);
    }
    if (startWorker) {
        std::shared_ptr<TypingQueue> queue = typingQueue_;
        ports_.scheduler.runOffMain([queue] { drainTypingQueue(queue); });
    }
    auto finishing = typed.wait();
    co_await std::move(finishing);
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

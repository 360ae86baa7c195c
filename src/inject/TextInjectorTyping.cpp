#include <QPointer>
#include <QTextBoundaryFinder>

#include <mutex>

#include "TextInjector.h"
#include "TypingPlanner.h"
#include "inject/InsertCancel.h"
#include "support/Log.h"

// The lower half of the injector: the modifier wait and the typing thread.

namespace orvel {
namespace {

using namespace std::chrono_literals;

constexpr auto kModifierPoll = 30ms;
constexpr auto kReleaseSettle = 40ms;
constexpr double kModifierGiveUpSeconds = 30;

// Typing jobs run one at a time, in the order they come, so their events never interleave.
std::mutex& typeQueue() {
    static std::mutex m;
    return m;
}

void postUnicode(KeySynthesizer& keys, TextInjector::Pacing pacing, const QString& text,
                 uint64_t generation) {
    if (TextInjector::isCancelled(generation)) return;
    const std::vector<int> spares = keys.beginJob();
    if (spares.empty()) logEvent("typing no spare keys");
    TypingPlanner planner(spares);
    using Kind = TypingStep::Kind;
    bool typedAny = false;
    for (const TypingStep& step : planner.plan(text)) {
        const bool checkpoint = step.kind != Kind::tap || step.startsCharacter;
        if (checkpoint && TextInjector::isCancelled(generation)) break;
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

bool TextInjector::isCancelled(uint64_t generation) {
    std::lock_guard lock(insertCancelLock());
    return insertCancel().isCancelled(generation);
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
            if (!co_await scheduler.sleep(kModifierPoll, task) || !self) {
                co_return ModifierWait::cancelled;
            }
            continue;
        }
        if (!co_await scheduler.sleep(kReleaseSettle, task) || !self) {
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
    // A named job: a capturing closure made inside the co_await expression is destroyed twice
    // by GCC 12.
    std::function<void()> job = [keys, pacing, text, generation] {
        std::lock_guard queue(typeQueue());
        postUnicode(*keys, pacing, text, generation);
    };
    co_await ports_.scheduler.offMain<void>(std::move(job));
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

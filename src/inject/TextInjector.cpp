#include "TextInjector.h"

#include <QList>
#include <QPointer>

#include <algorithm>

#include "support/Graphemes.h"
#include "support/Log.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// The tag the synthetic events of the original design carried, kept in the begin line so
// that logs of both read alike.
constexpr unsigned long long kEventTag = 0x4f52564c;  // "ORVL"

const char* waitName(ModifierWait w) {
    switch (w) {
        case ModifierWait::released:
            return "released";
        case ModifierWait::timedOut:
            return "timedOut";
        case ModifierWait::cancelled:
            return "cancelled";
    }
    return "?";
}

TextInjector::Outcome outcome(const char* method, const QString& reason) {
    const QString m = QString::fromLatin1(method);
    return {m == QStringLiteral("verified_success"), m, reason};
}

}  // namespace

TextInjector::TextInjector(Ports ports, QObject* parent)
    : QObject(parent),
      ports_(ports),
      turn_(ports.scheduler),
      watch_({ports.scheduler, ports.accessibility, ports.workspace, ports.tracker}),
      kept_(ports.scheduler, ports.keys, turn_) {}

TextInjector::~TextInjector() = default;

QCoro::Task<TextInjector::Outcome> TextInjector::insert(QString text, CancelToken task) {
    if (text.isEmpty()) co_return outcome("known_preflight_failure", QStringLiteral("empty"));
    const uint64_t generation = cancels_->begin();
    QCoro::Task<Outcome> attempting = attempt(std::move(text), std::move(task), generation);
    const Outcome result = co_await attempting;
    cancels_->end(generation);
    co_return result;
}

QCoro::Task<TextInjector::Outcome> TextInjector::attempt(QString text, CancelToken task,
                                                         uint64_t generation) {
    QPointer<TextInjector> self(this);
    // Asked now only to start the read of the focused field that a stale answer starts: it
    // then runs during the wait, not ahead of the probe's reads and the typing's. The answer
    // that counts is the one asked after the wait.
    Q_UNUSED(ports_.secureInput.isSecureInputEnabled());
    std::optional<QCoro::Task<FrontAppTracker::ProbeReads>> reads;
    QCoro::Task<ModifierWait> waiting = waitForModifiersReleased(generation, task, &reads);
    const ModifierWait wait = co_await waiting;
    if (!self) co_return outcome("cancelled", QStringLiteral("user-cancel"));
    if (wait == ModifierWait::cancelled || isCancelled(generation) || task.isCancelled()) {
        logEvent("insert aborted wait=%s cancel=%d task=%d gen=%llu", waitName(wait),
                 isCancelled(generation) ? 1 : 0, task.isCancelled() ? 1 : 0,
                 static_cast<unsigned long long>(generation));
        co_return outcome("cancelled", QStringLiteral("user-cancel"));
    }

    // Asked before the typing's reads: a read of the focused field it may start comes first.
    const bool secureInput = ports_.secureInput.isSecureInputEnabled();
    const bool canPost = ports_.permissions.canPostEvents();
    const quint64 flags = ports_.modifiers.hardwareFlags();
    const bool optionDown = (flags & ModifierFlag::anyHeld) || wait == ModifierWait::timedOut;
    const bool panelKey = ports_.workspace.ownPanelIsKey();
    // A wait that gave up on the modifiers had no settle to read in.
    if (!reads) reads = ports_.tracker.readForProbe();
    const FrontAppTracker::ProbeReads read = co_await std::move(*reads);
    if (!self) co_return outcome("cancelled", QStringLiteral("user-cancel"));
    const InsertProbe probe = ports_.tracker.probeFrom(read, canPost, panelKey, optionDown, flags);
    // The secure-input answer for the focused field may be a moment old; the probe has just
    // read the target's field, and a password field there is secure input too.
    const bool secure = secureInput || probe.isSecureField();
    const qsizetype lines = text.count(QLatin1Char('\n')) + 1;
    const qint64 changeBefore = ports_.pasteboard.changeCount();
    const int writesAtStart = pasteboardWrites();
    const std::optional<RunningApp>& target = ports_.tracker.sessionTarget();
    const int fullscreen =
        target && target->pid > 0 ? ports_.workspace.fullscreenState(*target) : -1;
    logEvent(
        "insert begin method=unicode vk=spare-keycode secure=%d preflight=%d focusOK=%d "
        "reason=%s len=%lld utf16=%lld lines=%lld magic=0x%llx pb=%lld writes=%d "
        "fullscreen=%d",
        secure ? 1 : 0, canPost ? 1 : 0, probe.passed() ? 1 : 0,
        probe.reason().toUtf8().constData(), static_cast<long long>(Graphemes::count(text)),
        static_cast<long long>(text.size()), static_cast<long long>(lines), kEventTag, changeBefore,
        writesAtStart, fullscreen);

    if (secure) {
        logEvent("insert known_preflight_failure reason=secure-input clipboard=0");
        co_return outcome("known_preflight_failure", QStringLiteral("secure-input"));
    }
    if (!probe.passed()) {
        pasteboardFallback(text);
        logPasteboard(changeBefore, writesAtStart, 1, QStringLiteral("known_preflight_failure"));
        logEvent("insert known_preflight_failure reason=%s", probe.reason().toUtf8().constData());
        co_return outcome("known_preflight_failure", probe.reason());
    }
    if (const std::optional<QString> big = firstOversizedGrapheme(text)) {
        pasteboardFallback(text);
        logPasteboard(changeBefore, writesAtStart, 1, QStringLiteral("known_preflight_failure"));
        // Counts only: the character itself is dictated text.
        logEvent("insert known_preflight_failure reason=grapheme-over-20 utf16=%lld cps=%lld",
                 static_cast<long long>(big->size()), static_cast<long long>(big->toUcs4().size()));
        co_return outcome("known_preflight_failure", QStringLiteral("grapheme-over-20"));
    }
    if (isCancelled(generation) || task.isCancelled()) {
        logEvent("insert aborted before-hid");
        co_return outcome("cancelled", QStringLiteral("user-cancel"));
    }

    ports_.tracker.logBox(QStringLiteral("before-unicode"));
    // A line break goes in as such only where the element is known to take it: a multi-line
    // text. The probe's read may have gone unanswered (a busy target): typing reads it then.
    // So is a tab typed as a space where the Tab key would move the focus, or select the
    // field's text, instead of typing it.
    QString toType = text;
    LineBreaks breaks = LineBreaks::ifMultiLine;
    if (probe.role == QLatin1String("AXTextArea")) {
        breaks = LineBreaks::typed;
    } else if (probe.singleLine) {
        breaks = LineBreaks::spaces;
        toType.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (toType != text) {
            logEvent("insert single-line field breaks=%lld typed as spaces",
                     static_cast<long long>(lines - 1));
        }
    }
    if (!probe.takesTab && toType.contains(QLatin1Char('\t'))) {
        logEvent("insert tabs=%lld typed as spaces",
                 static_cast<long long>(toType.count(QLatin1Char('\t'))));
        toType.replace(QLatin1Char('\t'), QLatin1Char(' '));
    }
    // The probe, or the capture at the session's start, read the target's focused element: the
    // target answers reads, and one that does not answer now is busy, not without them.
    const std::optional<FocusedElement>& captured = ports_.tracker.focusedElement();
    const bool answersReads =
        !probe.role.isEmpty() ||
        (captured && target && captured->pid == target->pid && !captured->role.isEmpty());
    QCoro::Task<Typed> typing = typeText(toType, generation, task, true, answersReads, breaks);
    const Typed typedSoFar = co_await std::move(typing);
    if (!self) co_return outcome("cancelled", QStringLiteral("user-cancel"));
    const TextSnapshot& before = typedSoFar.before;
    // The typed text may have a space in front; both forms are the same length after it.
    const QString& typed = typedSoFar.text;
    const qsizetype lead = typedSoFar.lead;

    Verdict verdict;
    if (typedSoFar.focusMoved) {
        // Whatever the field shows now, keys went elsewhere: what the field was seen to show
        // before the focus moved is all that is known to have arrived.
        verdict = {QStringLiteral("likely_failed"), QStringLiteral("moved"),
                   QStringLiteral("focus-moved"), 0, typedSoFar.seen};
    } else if (!before.value && !before.selection) {
        // Typing that stopped early leaves the rest untyped, whatever arrived of the start.
        verdict = {QStringLiteral("unknown_after_injection"), QStringLiteral("unknown"),
                   QStringLiteral("ax-unreadable"), 0};
    } else {
        // Also after typing stopped early: the checks then tell how much arrived.
        QCoro::Task<Verdict> verifying = verifyAfterInjection(
            before, typed, typedSoFar.batchEnds,
            typedSoFar.complete ? typed.size() : typedSoFar.sent, typedSoFar.stoppedGrowing, task);
        verdict = co_await std::move(verifying);
        if (!self) co_return outcome("cancelled", QStringLiteral("user-cancel"));
    }
    // The keys keep their symbols until the field has shown what was typed on them, or, when
    // that cannot be seen, for a while longer: a target that reads late still finds them.
    const bool shown = verdict.method == QLatin1String("verified_success");
    // A field that can show the text and did not, or a target that answered no read in time,
    // may read taps later still: the next insertion must not give those keys new symbols yet.
    // A target that answers reads but has no text to show paced the taps with its answers.
    // A cancel may cut the first run short: its spare taps went out all the same.
    const bool tapped = typedSoFar.sent > 0 || !typedSoFar.spareTaps.empty();
    // A field seen to stop taking keys while it answered reads has read the taps it dropped.
    const bool unread = !shown && tapped && !typedSoFar.stoppedGrowing &&
                        (before.value || before.selection || !FieldWatch::answered(before));
    // One that answers reads says when it has caught up: until then no key changes. A target
    // without reads (off the accessibility bus) cannot say so: its keys are kept as they are
    // instead (KeptKeys::release), while the next insertions type on others.
    const bool answering = answersReads || before.busy || before.value || before.selection;
    if (unread && target && answering) kept_.markUnreadBy(target->pid);
    // What the field was seen to show of this text: an unknown verdict's count is only what
    // was tapped.
    qsizetype seen = typedSoFar.seen;
    if (shown) {
        seen = typed.size();
    } else if (verdict.verify == QLatin1String("partial")) {
        seen = std::max(seen, verdict.shown);
    }
    if (target) kept_.noteUnread(target->pid, typedSoFar.spareTaps, seen, unread && answering);
    const qint64 pid = target ? target->pid : 0;
    // The field showed a tap of this insertion: it has read every tap of the ones before.
    if (seen > 0) kept_.readBy(pid);
    // A field shown to hold only a beginning is offered the rest: a tap it read later would
    // put in what the offer holds, so its keys are not kept.
    const bool offered = verdict.verify == QLatin1String("partial");
    std::set<int> spareKeys;
    for (const auto& tap : typedSoFar.spareTaps) spareKeys.insert(tap.second);
    // A target that answers reads but has no text to show them in paced the taps with its
    // answers: its next answer shows it has read them. Any other keeps them for the bound.
    const bool answerShows = FieldWatch::answered(before) && !before.value && !before.selection;
    QCoro::Task<void> releasing = kept_.release(shown || offered ? 0ms : KeptKeys::keptFor,
                                                std::move(spareKeys), {pid, answerShows});
    co_await std::move(releasing);
    if (!self) co_return outcome("cancelled", QStringLiteral("user-cancel"));

    logPasteboard(changeBefore, writesAtStart, 0, verdict.method);
    logEvent("insert %s verify=%s reason=%s atMs=%d", verdict.method.toUtf8().constData(),
             verdict.verify.toUtf8().constData(), verdict.reason.toUtf8().constData(),
             verdict.atMs);
    Outcome result = outcome(verdict.method.toLatin1().constData(), verdict.reason);
    // The rest of the dictation, as dictated: the offer to paste holds what the field is not
    // known to hold, and nothing once it holds all of it. An unread field is known to hold what
    // it was last seen to show, never what was tapped; a read one what the verdict found.
    if (!shown) {
        const qsizetype held = verdict.verify == QLatin1String("unknown")
                                   ? seen
                                   : std::max<qsizetype>(verdict.shown, 0);
        result.missing = text.mid(std::clamp<qsizetype>(held - lead, 0, text.size()));
    }
    if (verdict.reason == QLatin1String("partial") && verdict.shown <= lead) {
        // Only the space in front arrived: nothing of the text itself.
        result.reason = QStringLiteral("ax-unchanged");
    }
    co_return result;
}

void TextInjector::pasteboardFallback(const QString& text) {
    countPasteboardWrite();
    if (ports_.pasteboard.writeText(text)) {
        ++pasteboardCopies_;
    } else {
        logEvent("insert pasteboard write failed");
    }
}

void TextInjector::logPasteboard(qint64 changeBefore, int writesAtStart, int allowedWrites,
                                 const QString& method) {
    const qint64 changeAfter = ports_.pasteboard.changeCount();
    const int ownWrites = pasteboardWrites() - writesAtStart;
    const bool jumped = changeAfter != changeBefore;
    logEvent("insert pasteboard change=%lld→%lld jumped=%d ownWrites=%d allowed=%d method=%s",
             changeBefore, changeAfter, jumped ? 1 : 0, ownWrites, allowedWrites,
             method.toUtf8().constData());
    if (ownWrites != allowedWrites) {
        logEvent("insert pasteboard CONTRACT-BREAK ownWrites=%d allowed=%d", ownWrites,
                 allowedWrites);
    }
    if (jumped && ownWrites == 0) {
        logEvent("insert pasteboard_external_change types=%s",
                 ports_.pasteboard.types().join(QLatin1Char(',')).toUtf8().constData());
    }
}

}  // namespace orvel

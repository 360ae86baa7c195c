/*
 * Works out which other application typed text should go to, and gathers what is known about its
 * focused element just before typing. Outside a dictation, activations feed last_; captureSession
 * then fixes sessionTarget_ from the application in front or, failing that, from last_, and the
 * probe reads are made against that fixed target. Accessibility reads are coroutines that may
 * outlive the tracker, so each holds a QPointer to it and checks that before touching members
 * again after a wait. The probe leaves its reads in probedElement_ and probedAxApp_, which logBox
 * reports later.
 */
#include "FrontAppTracker.h"

#include <QPointer>

#include <algorithm>

#include "support/Log.h"

namespace orvel {
namespace {

// The returned bytes are a temporary, so constData() on it is valid only until the end of the full
// expression, here the logEvent call it is passed to. Keeping that pointer in a variable would
// leave it dangling.
QByteArray text(const QString& s) {
    return s.toUtf8();
}

int flag(bool b) {
    return b ? 1 : 0;
}

}  // namespace

FrontAppTracker::FrontAppTracker(Workspace& workspace, Accessibility& accessibility,
                                 ModifierState& modifiers, QObject* parent)
    : QObject(parent), workspace_(workspace), accessibility_(accessibility), modifiers_(modifiers) {
    // The signal connected below reports only later activations, so the application already in
    // front is taken in here.
    remember(workspace_.frontmostApplication());
    connect(&workspace_, &Workspace::applicationActivated, this,
            [this](const RunningApp& app) { handleActivation(app); });
}

bool FrontAppTracker::isOwn(const RunningApp& app) const {
    return app.pid == workspace_.ownPid();
}

std::optional<QString> FrontAppTracker::targetName() const {
    if (sessionTarget_) return sessionTarget_->name;
    if (last_) return last_->name;
    return std::nullopt;
}

std::optional<QString> FrontAppTracker::targetBundleId() const {
    if (sessionTarget_) return sessionTarget_->bundleId;
    if (last_) return last_->bundleId;
    return std::nullopt;
}

void FrontAppTracker::remember(const std::optional<RunningApp>& app) {
    // Our own application never gets into last_, so while one of our windows is in front it still
    // names the application the user came from. An empty or no longer running application leaves
    // the earlier value standing.
    if (!app || isOwn(*app) || !workspace_.isRunning(app->pid)) return;
    last_ = app;
    // Runs on by itself; a newer snapshot or the tracker's end makes it drop its answer.
    QCoro::Task<void> snapshot = snapshotFocusedElement();
}

// During a dictation an activation changes neither last_ nor the captured element. It can only
// raise lostForeground, and a later switch to another application does not lower it again.
void FrontAppTracker::handleActivation(const std::optional<RunningApp>& app) {
    if (!isDictating) {
        remember(app);
        return;
    }
    const bool own = app && isOwn(*app);
    logEvent("activate-during-listen app=%s pid=%lld own=%d",
             app ? text(app->name).constData() : "?", app ? app->pid : 0LL, flag(own));
    if (own) lostForeground = true;
}

// A QCoro task runs at once up to its first suspension, so sessionTarget_ is already set when the
// caller gets the task back; awaiting it is needed only for the focused element.
QCoro::Task<void> FrontAppTracker::captureSession() {
    QPointer<FrontAppTracker> self(this);
    const std::optional<RunningApp> front = workspace_.frontmostApplication();
    if (front && !isOwn(*front)) {
        sessionTarget_ = front;
        last_ = front;
    } else {
        // last_ may be empty too, and then the session has no target: the log line below shows "?"
        // and pid -1.
        sessionTarget_ = last_;
    }
    QCoro::Task<void> snapshot = snapshotFocusedElement();
    co_await snapshot;
    if (!self) co_return;
    logEvent("capture target=%s pid=%lld ownFront=%d hasField=%d",
             text(targetName().value_or(QStringLiteral("?"))).constData(),
             sessionTarget_ ? sessionTarget_->pid : -1LL, flag(isOwnAppFrontmost()),
             flag(focusedElement_.has_value()));
}

QCoro::Task<void> FrontAppTracker::snapshotFocusedElement() {
    QPointer<FrontAppTracker> self(this);
    // Each call takes the next number. If snapshot 4 is still waiting when snapshot 5 starts, the
    // counter reads 5 when 4 resumes, so 4 returns without storing its older answer.
    const quint64 generation = ++snapshotGeneration_;
    const auto current = [&self, generation] {
        return self && self->snapshotGeneration_ == generation;
    };
    QCoro::Task<qint64> readingApp = accessibility_.focusedApplicationPid();
    const qint64 focusedPid = co_await readingApp;
    if (!current()) co_return;
    // The system-wide focus is tried first. A pid below 1, our own pid, or an application that
    // yields no element falls through to the session target, else last_.
    if (focusedPid > 0 && focusedPid != workspace_.ownPid()) {
        QCoro::Task<std::optional<FocusedElement>> reading =
            accessibility_.focusedElement(focusedPid);
        std::optional<FocusedElement> element = co_await reading;
        if (!current()) co_return;
        if (element) {
            focusedElement_ = element;
            logEvent("captured field pid=%lld role=%s", focusedPid,
                     element->role.isEmpty() ? "?" : text(element->role).constData());
            co_return;
        }
    }
    const std::optional<RunningApp>& app = sessionTarget_ ? sessionTarget_ : last_;
    if (!app || app->pid < 1) co_return;
    // Copied before the wait, since sessionTarget_ and last_ can be replaced while the read is
    // under way.
    const qint64 pid = app->pid;
    QCoro::Task<std::optional<FocusedElement>> reading = accessibility_.focusedElement(pid);
    std::optional<FocusedElement> element = co_await reading;
    if (!current()) co_return;
    if (element) {
        focusedElement_ = element;
        logEvent("captured field from target app pid=%lld", pid);
    }
}

bool FrontAppTracker::isOwnAppFrontmost() {
    const std::optional<RunningApp> front = workspace_.frontmostApplication();
    return front && isOwn(*front);
}

void FrontAppTracker::parkOwnWindows() {
    for (Workspace::WindowHandle w : workspace_.ownWindows()) {
        // Parking twice without unparking lists a window once, so it is brought back once, but it
        // is still ordered out again in case it was shown in between.
        if (std::find(parkedWindows_.begin(), parkedWindows_.end(), w) == parkedWindows_.end()) {
            parkedWindows_.push_back(w);
        }
        workspace_.orderOut(w);
    }
}

void FrontAppTracker::unparkOwnWindows() {
    for (Workspace::WindowHandle w : parkedWindows_) workspace_.orderBack(w);
    parkedWindows_.clear();
}

void FrontAppTracker::resignOwnWindows() {
    // X11 has no "resign key": the keyboard goes back to the target instead.
    if (!workspace_.isOwnAppActive()) return;
    const std::optional<RunningApp>& target = sessionTarget_ ? sessionTarget_ : last_;
    if (target) workspace_.activate(*target);
}

InsertProbe::FocusState FrontAppTracker::focusedState(
    const std::optional<FocusedElement>& element) {
    // No element, or one that does not say whether it has the focus, is kept apart from a plain
    // "not focused", because the probe's gate is given this state.
    if (!element || !element->focused) return InsertProbe::FocusState::unknown;
    return *element->focused ? InsertProbe::FocusState::focused
                             : InsertProbe::FocusState::notFocused;
}

QCoro::Task<FrontAppTracker::ProbeReads> FrontAppTracker::readForProbe() {
    QPointer<FrontAppTracker> self(this);
    ProbeReads reads;
    // There is no fallback to last_ here: without a session target the pid stays 0, no element is
    // read, and only the focused application's pid is filled in.
    reads.targetPid = sessionTarget_ ? sessionTarget_->pid : 0;
    // Read afresh: the element captured at the start may be long gone. Both reads are asked
    // for at once, so neither waits for the other's answer to reach this thread.
    QCoro::Task<qint64> readingApp = accessibility_.focusedApplicationPid();
    if (reads.targetPid >= 1) {
        QCoro::Task<std::optional<FocusedElement>> reading =
            accessibility_.focusedElement(reads.targetPid);
        reads.element = co_await reading;
        if (!self) co_return reads;
    }
    // From here on only the local reads is used, so the tracker need not be checked again after
    // this wait.
    reads.axAppPid = co_await readingApp;
    co_return reads;
}

QCoro::Task<InsertProbe> FrontAppTracker::probeInsert(bool canPost, bool panelKey, bool optionDown,
                                                      quint64 hidFlags) {
    QPointer<FrontAppTracker> self(this);
    QCoro::Task<ProbeReads> reading = readForProbe();
    const ProbeReads reads = co_await reading;
    if (!self) co_return InsertProbe{};
    co_return probeFrom(reads, canPost, panelKey, optionDown, hidFlags);
}

InsertProbe FrontAppTracker::probeFrom(const ProbeReads& reads, bool canPost, bool panelKey,
                                       bool optionDown, quint64 hidFlags) {
    InsertProbe p;
    p.ownPid = workspace_.ownPid();
    p.targetPid = reads.targetPid;
    const std::optional<FocusedElement>& element = reads.element;
    p.axFocusedAppPid = reads.axAppPid;
    probedElement_ = element;
    probedAxApp_ = p.axFocusedAppPid;
    // The window state is taken after the reads, which may take a while, so that it is what
    // holds right before typing.
    const std::optional<RunningApp> front = workspace_.frontmostApplication();
    p.frontPid = front ? front->pid : 0;
    if (element) {
        p.role = element->role;
        p.subrole = element->subrole;
        p.singleLine = element->singleLine;
        p.takesTab = element->takesTab;
    }
    const InsertProbe::FocusState focus = focusedState(element);
    // Two flags carry the three states: focused gives true and true, not focused gives false and
    // true, unknown gives false and false. elementFocused alone cannot tell the last two apart.
    p.elementFocused = focus == InsertProbe::FocusState::focused;
    p.axFocusKnown = focus != InsertProbe::FocusState::unknown;
    p.axInsertGate = InsertProbe::gateFor(p.role, focus);
    p.nsAppActive = workspace_.isOwnAppActive();
    p.lostForeground = lostForeground;
    p.canPost = canPost;
    p.panelKey = panelKey;
    p.optionDown = optionDown;
    p.hidFlags = hidFlags;
    logEvent(
        "insert probe pass=%d reason=%s front=%lld target=%lld axApp=%lld role=%s sub=%s "
        "axFocused=%d axKnown=%d nsActive=%d panelKey=%d option=%d flags=0x%llx lost=%d post=%d",
        flag(p.passed()), text(p.reason()).constData(), p.frontPid, p.targetPid, p.axFocusedAppPid,
        text(p.role).constData(), text(p.subrole).constData(), flag(p.elementFocused),
        flag(p.axFocusKnown), flag(p.nsAppActive), flag(p.panelKey), flag(p.optionDown),
        static_cast<unsigned long long>(p.hidFlags), flag(p.lostForeground), flag(p.canPost));
    return p;
}

// The element and axApp come from the last probe, while the front application, key window and
// modifier flags are taken now, so the line can mix two moments.
void FrontAppTracker::logBox(const QString& label) {
    const std::optional<RunningApp> front = workspace_.frontmostApplication();
    const qint64 targetPid = sessionTarget_ ? sessionTarget_->pid : 0;
    const std::optional<FocusedElement>& element = probedElement_;
    logEvent(
        "focus-box %s front=%s pid=%lld target=%lld axApp=%lld role=%s sub=%s axFocused=%d "
        "nsActive=%d keyWin=%s panelKey=%d flags=0x%llx lost=%d",
        text(label).constData(), front ? text(front->name).constData() : "?",
        front ? front->pid : 0LL, targetPid, probedAxApp_,
        element ? text(element->role).constData() : "",
        element ? text(element->subrole).constData() : "",
        flag(focusedState(element) == InsertProbe::FocusState::focused),
        flag(workspace_.isOwnAppActive()), text(workspace_.keyWindowTitle()).constData(),
        flag(workspace_.ownPanelIsKey()),
        static_cast<unsigned long long>(modifiers_.hardwareFlags()), flag(lostForeground));
}

}  // namespace orvel

/*
 * Builds the platform, tracker and injector for a test and turns their coroutines into blocking
 * calls. insert() starts a detached coroutine and spins a local event loop until it reports or a
 * timer fires. The field checks block on QCoro::waitFor, and waitUntil() polls a condition while
 * events keep running.
 */
#include "RealDesktop.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <optional>

#include "platform/linux/SecretServiceKeychain.h"
#include "store/AccountIdentity.h"
#include "store/InstallIdentity.h"

namespace orvel::test {
namespace {

using Outcome = TextInjector::Outcome;

// The caller drops the returned task and the coroutine runs on by itself. It therefore owns its
// text and shares the result slot, and the guarded loop pointer turns null if insert() has timed
// out and returned. The injector must outlive it.
QCoro::Task<void> drive(TextInjector* injector, QString text,
                        std::shared_ptr<std::optional<Outcome>> out, QPointer<QEventLoop> loop) {
    QCoro::Task<Outcome> inserting = injector->insert(std::move(text));
    *out = co_await inserting;
    if (loop) loop->quit();
}

}  // namespace

RealDesktop::RealDesktop() : RealDesktop(nullptr) {}

RealDesktop::RealDesktop(Accessibility& reader) : RealDesktop(&reader) {}

// Members are built in the header's order: dir before the platform that keeps a file in it, the
// platform before the references into it, the tracker before the injector.
RealDesktop::RealDesktop(Accessibility* reader)
    : platform({.executable = QCoreApplication::applicationFilePath(),
                .spareKeysFile = dir.filePath(QStringLiteral("spare-keys")),
                .reader = reader}),
      scheduler(platform.scheduler),
      pasteboard(platform.pasteboard),
      ax(platform.ax),
      secure(platform.secure),
      workspace(platform.workspace),
      tracker(workspace, ax, platform.modifiers),
      injector(injectorPortsOf(platform, tracker)) {}

RealDesktop::~RealDesktop() {
    // Runs while all members are still alive, and gives up after kTimeoutMs.
    waitUntil([this] { return injector.keysReleased(); });
}

Outcome RealDesktop::insert(const QString& text, int timeoutMs) {
    auto out = std::make_shared<std::optional<Outcome>>();
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    drive(&injector, text, out, &loop);
    // An insertion that ends without suspending has already called quit(), which does nothing
    // before exec(). Entering the loop then would last until the timer.
    if (!*out) loop.exec();
    // A timeout does not cancel the insertion; it may still go on when events run later.
    return out->value_or(Outcome{false, QStringLiteral("timed out"), {}});
}

bool RealDesktop::isFront(qint64 pid) {
    const std::optional<RunningApp> front = workspace.frontmostApplication();
    return front && front->pid == pid;
}

bool RealDesktop::fieldReadable(qint64 pid) {
    // A page that has not focused its field yet reads as the whole document: what is typed
    // then goes nowhere.
    const std::optional<FocusedElement> element = QCoro::waitFor(ax.focusedElement(pid));
    if (!element || element->role == QLatin1String("AXWebArea")) return false;
    // An empty field counts as readable: the text has to be present, not filled.
    return QCoro::waitFor(ax.focusedText(pid)).value.has_value();
}

bool RealDesktop::waitForField(qint64 pid, int timeoutMs) {
    // Each wait has the full time, so the call can take up to twice timeoutMs, 30 s by default.
    return waitUntil([&] { return isFront(pid); }, timeoutMs) &&
           waitUntil([&] { return fieldReadable(pid); }, timeoutMs);
}

bool RealDesktop::forgetInstall() {
    SecretServiceKeychain keychain;
    bool removed = true;
    for (const char* account : {InstallIdentity::idAccount, InstallIdentity::credAccount,
                                AccountIdentity::sessionAccount}) {
        // remove() stands first so that it runs for each account; after `removed &&` one failure
        // would skip the rest.
        removed =
            keychain.remove(QLatin1String(InstallIdentity::service), QLatin1String(account)) &&
            removed;
    }
    return removed;
}

bool RealDesktop::waitUntil(const std::function<bool()>& ready, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds without running
    // any events.
    while (!ready()) {
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace orvel::test

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "FrontAppTracker.h"
#include "inject/InsertCancel.h"
#include "inject/ModifierWait.h"
#include "platform/Accessibility.h"
#include "platform/CancelToken.h"
#include "platform/KeySynthesizer.h"
#include "platform/ModifierState.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Scheduler.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"

namespace orvel {

// Puts dictated text into the insertion target: refusals before anything is typed, the
// clipboard fallback, typing on the serial typing thread, and verification by reading the
// focused field back. Created once by the application; main thread, apart from the typing.
class TextInjector : public QObject {
    Q_OBJECT

  public:
    struct Outcome {
        bool inserted = false;
        QString method;
        QString reason;
        bool operator==(const Outcome&) const = default;
    };

    struct Verdict {
        QString method;
        QString verify;  // "sel", "len", "both", "no-change", "unknown"
        QString reason;
        int atMs = 0;
    };

    // Pauses between synthetic events, sized for slow clients to keep up with the keymap
    // changes (tests set them to zero; nothing sleeps in the fakes anyway).
    struct Pacing {
        std::chrono::microseconds keyDelay{2000};
        std::chrono::microseconds settle{18000};
        std::chrono::microseconds lineBreakStep{3000};
        std::chrono::microseconds lineBreakEnd{8000};
    };

    struct Ports {
        Scheduler& scheduler;
        KeySynthesizer& keys;
        ModifierState& modifiers;
        Pasteboard& pasteboard;
        SecureInput& secureInput;
        Permissions& permissions;
        Accessibility& accessibility;
        Workspace& workspace;
        FrontAppTracker& tracker;
    };

    explicit TextInjector(Ports ports, QObject* parent = nullptr);

    void setPacing(Pacing pacing) { pacing_ = pacing; }

    // Types text at the caret of the target captured by the tracker. task cancels like the
    // session's own cancellation of the calling task.
    QCoro::Task<Outcome> insert(QString text, CancelToken task = {});

    // Lower half: generations, the modifier wait and typing.
    QCoro::Task<ModifierWait> waitForModifiersReleased(uint64_t generation, CancelToken task);
    QCoro::Task<void> typeOnQueue(QString text, uint64_t generation);
    bool isCancelled(uint64_t generation) const { return cancels_->isCancelled(generation); }
    // Stops every insert under way: a waiting one gives up, typing stops before the next
    // character. Inserts begun afterwards are unaffected. Any thread.
    void cancelActive() { cancels_->cancelActive(); }
    // The generations of this injector's inserts (tests and the typing benchmark).
    InsertCancel& insertCancel() { return *cancels_; }
    static std::optional<QString> firstOversizedGrapheme(const QString& text);

    // The application's own clipboard writes, counted right before each one (the session's
    // copy actions count theirs here too). Any thread.
    int pasteboardWrites() const { return pasteboardWrites_.load(); }
    void countPasteboardWrite() { ++pasteboardWrites_; }
    // The fallback's writes that really left the text on the clipboard. Any thread.
    int pasteboardCopies() const { return pasteboardCopies_.load(); }

    // Verification rule, pure: a verdict when the field shows the typed text.
    static std::optional<Verdict> classify(const TextSnapshot& before, const TextSnapshot& after,
                                           const QString& typed, bool requireChange);

  private:
    // Typing jobs, run one at a time in the order they come so their events never interleave.
    struct TypingQueue;
    static std::shared_ptr<TypingQueue> makeTypingQueue();
    static void drainTypingQueue(std::shared_ptr<TypingQueue> queue);

    QCoro::Task<Outcome> attempt(QString text, CancelToken task, uint64_t generation);
    QCoro::Task<TextSnapshot> axSnapshot();
    QCoro::Task<Verdict> verifyAfterInjection(TextSnapshot before, QString typed, CancelToken task);
    void pasteboardFallback(const QString& text);
    void logPasteboard(qint64 changeBefore, int writesAtStart, int allowedWrites,
                       const QString& method);

    Ports ports_;
    Pacing pacing_;
    std::shared_ptr<TypingQueue> typingQueue_;
    // Shared with the typing jobs, which may still run on the typing thread.
    std::shared_ptr<InsertCancel> cancels_ = std::make_shared<InsertCancel>();
    std::atomic<int> pasteboardWrites_{0};
    std::atomic<int> pasteboardCopies_{0};
};

}  // namespace orvel

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "FrontAppTracker.h"
#include "inject/FieldWatch.h"
#include "inject/InsertCancel.h"
#include "inject/KeptKeys.h"
#include "inject/ModifierWait.h"
#include "inject/TypingPlanner.h"
#include "inject/TypingTaps.h"
#include "inject/TypingTurn.h"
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
        // Unless inserted: what the field is not known to hold, the end of the text; empty
        // when it holds all of it.
        QString missing;
        bool operator==(const Outcome&) const = default;
    };

    struct Verdict {
        QString method;
        QString verify;  // "sel", "len", "both", "no-change", "partial", "moved", "unknown"
        QString reason;
        int atMs = 0;
        // "partial": the UTF-16 units of the typed text the field shows at its beginning
        qsizetype shown = -1;
    };

    // Pauses between synthetic events, sized for slow clients to keep up with the keymap
    // changes. The waits for the field have their bounds in FieldWatch, the keys kept for a
    // late reader theirs in KeptKeys.
    using Pacing = TypingTaps::Pacing;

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
    ~TextInjector() override;

    void setPacing(Pacing pacing) { pacing_ = pacing; }

    // Types text at the caret of the target captured by the tracker. task cancels like the
    // session's own cancellation of the calling task.
    QCoro::Task<Outcome> insert(QString text, CancelToken task = {});

    // Lower half: generations, the modifier wait and typing.
    // reads, when given, is the probe's read of the target, started as the last settle begins.
    QCoro::Task<ModifierWait> waitForModifiersReleased(
        uint64_t generation, CancelToken task,
        std::optional<QCoro::Task<FrontAppTracker::ProbeReads>>* reads = nullptr);
    // Types text at the caret of the session's target, in its turn, and waits until the field
    // shows it (or, unreadable, a while) before the keys are emptied.
    QCoro::Task<void> typeOnQueue(QString text, uint64_t generation);
    bool isCancelled(uint64_t generation) const { return cancels_->isCancelled(generation); }
    // Stops every insert under way: a waiting one gives up, typing stops before the next
    // character. Inserts begun afterwards are unaffected. Any thread.
    void cancelActive() { cancels_->cancelActive(); }
    // No typing job holds the keys, and none keeps any for a late reader.
    bool keysReleased() const { return !turn_.busy() && kept_.empty(); }
    // The generations of this injector's inserts (tests and the typing benchmark).
    InsertCancel& insertCancel() { return *cancels_; }
    static std::optional<QString> firstOversizedGrapheme(const QString& text);

    // The application's own clipboard writes, counted right before each one (the session's
    // copy actions count theirs here too). Any thread.
    int pasteboardWrites() const { return pasteboardWrites_.load(); }
    void countPasteboardWrite() { ++pasteboardWrites_; }
    // The fallback's writes that really left the text on the clipboard. Any thread.
    int pasteboardCopies() const { return pasteboardCopies_.load(); }

    // The field shows the typed text at the old caret; pure and quiet, for the reads while
    // typing.
    static bool shows(const TextSnapshot& before, const TextSnapshot& after, const QString& typed);
    // Verification rule, pure: a verdict when the field shows the typed text.
    static std::optional<Verdict> classify(const TextSnapshot& before, const TextSnapshot& after,
                                           const QString& typed, bool requireChange);
    // How much of the typed text the field shows when it shows only a beginning (UTF-16 units
    // of the typed text): the old value with exactly a beginning inserted, else the old value
    // with the typed text up to one of batchEnds in place and anything after it, the longest
    // such; pure.
    static std::optional<qsizetype> shownBeginning(const TextSnapshot& before,
                                                   const TextSnapshot& after, const QString& typed,
                                                   const std::vector<qsizetype>& batchEnds = {});
    // How many units of the typed text, from its start, the field shows where they were typed:
    // read while a batch is awaited, to tell a target taking it in slowly from one that
    // stalls; pure.
    static qsizetype shownPart(const TextSnapshot& before, const TextSnapshot& after,
                               const QString& typed);

  private:
    // How far typing got; the keys keep their symbols and the turn stays taken until
    // KeptKeys::release().
    struct Typed {
        bool complete = false;
        // The focus left the element (or the application) the typing began in: typing stopped.
        bool focusMoved = false;
        TextSnapshot before;  // the field as it was when the turn came
        QString text;         // what is typed: the text, behind a space where one was needed
        qsizetype lead = 0;   // units of text typed before the text itself
        // Where each batch, and each line break inside one, ends in text.
        std::vector<qsizetype> batchEnds;
        qsizetype seen = 0;  // units of text the field was seen to show, whole runs
        // The field stopped taking the keys it was sent (FieldRead::stoppedGrowing).
        bool stoppedGrowing = false;
        qsizetype sent = 0;  // units of text whose keys were tapped
        // Each tap on a spare key: where its character ends in text, and the key.
        std::vector<std::pair<qsizetype, int>> spareTaps;
    };

    using FieldRead = FieldWatch::Read;
    // How the line breaks of a text are typed: Return in a one-line field fires its default
    // action (sends a message, submits a form) half-way through the text, so a break is typed
    // only where the element is known to take it.
    enum class LineBreaks {
        typed,
        spaces,
        // The element was not read yet: read before the first break is typed, spaces unless
        // it is a multi-line text.
        ifMultiLine,
    };

    QCoro::Task<Outcome> attempt(QString text, CancelToken task, uint64_t generation);
    // spaceWords: a space goes in front where the text would run into the word before it.
    // answersReads: the target has just answered a read of its focused element, so a first read
    // of the field without an answer is a slow target, read again for a while.
    QCoro::Task<Typed> typeText(QString text, uint64_t generation, CancelToken task,
                                bool spaceWords, bool answersReads,
                                LineBreaks breaks = LineBreaks::typed);
    // The steps of typeText, in order. First the field as the turn found it, and the text as it
    // is typed there: line breaks as spaces where the element is not known to take them, a
    // space in front where it follows a word.
    struct FirstRead {
        Typed typed;  // before, text and lead
        qint64 pid = 0;
        double seconds = 0;  // how long the first read took
        // The target answers reads but not in time: typed blind, and a later answer does not
        // show that it has read the key events queued before it.
        bool unanswered = false;
        // The target answers reads: its answers pace the keys of a field without text.
        bool answers = false;
        // The target is off the accessibility bus (a terminal): no read will ever answer.
        bool offBus = false;
        Date asked;  // when the first read was asked
    };
    QCoro::Task<FirstRead> readFirst(QString text, CancelToken task, bool spaceWords,
                                     bool answersReads, LineBreaks breaks);
    // The focused element of pid, read now, is a multi-line text: line breaks go in as such.
    QCoro::Task<bool> takesLineBreaks(qint64 pid);
    // Then the keys the text goes on, once a target that may still read earlier taps has, and
    // the batches they make. None when those keys are not free.
    struct KeyPlan {
        std::vector<TypingBatch> batches;
        bool readable = false;  // the field shows its text or caret
        // Behind an input method every tap waits until the field shows the one before.
        bool oneByOne = false;
    };
    QCoro::Task<std::optional<KeyPlan>> planKeys(FirstRead first, CancelToken task);
    // Then the batches, each after the field has shown (or, blind, can have read) the keys
    // it changes.
    QCoro::Task<Typed> typeBatches(FirstRead first, KeyPlan plan, TypingTaps::Pacing pacing,
                                   uint64_t generation, CancelToken task);
    // sent: units of typed whose keys were tapped (all of it when typing went through);
    // stoppedGrowing: typing stopped as the field stopped taking keys.
    QCoro::Task<Verdict> verifyAfterInjection(TextSnapshot before, QString typed,
                                              std::vector<qsizetype> batchEnds, qsizetype sent,
                                              bool stoppedGrowing, CancelToken task);
    void pasteboardFallback(const QString& text);
    void logPasteboard(qint64 changeBefore, int writesAtStart, int allowedWrites,
                       const QString& method);

    Ports ports_;
    Pacing pacing_;
    // The layout's keys the last typing job that looked found.
    std::map<char32_t, LayoutKey> layout_;
    TypingTurn turn_;
    FieldWatch watch_;
    KeptKeys kept_;
    // Shared with the typing jobs, which may still run on the typing thread.
    std::shared_ptr<InsertCancel> cancels_ = std::make_shared<InsertCancel>();
    std::atomic<int> pasteboardWrites_{0};
    std::atomic<int> pasteboardCopies_{0};
};

}  // namespace orvel

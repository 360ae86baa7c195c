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
#include "inject/InsertCancel.h"
#include "inject/ModifierWait.h"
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
        // What the field does not show when it shows only the beginning of the text.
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
    // changes (tests set them to zero; nothing sleeps in the fakes anyway), and how long keys
    // keep their symbols for a target that cannot be read or has not shown the text.
    struct Pacing {
        std::chrono::microseconds keyDelay{2000};  // before a key is tapped again
        std::chrono::microseconds settle{6000};
        std::chrono::microseconds lineBreakStep{3000};
        std::chrono::microseconds lineBreakEnd{8000};
        // One wait for the field to show a batch, and all waits for the field of one insertion
        // together: a slow reader costs seconds, and what it has not shown is offered instead.
        std::chrono::milliseconds shownBound{3000};
        std::chrono::milliseconds waitBudget{6000};
        std::chrono::milliseconds keysKept{600};
        // How long the field may take to show a batch, or a tap passed to an input method,
        // without the wait counting against waitBudget: a busy target that keeps up is making
        // progress, and only its stalls count.
        std::chrono::milliseconds batchShown{1000};
        std::chrono::milliseconds keyShown{250};
        // Typing blind into a target that answers no read: how long a key keeps its symbol
        // after its last tap before it is given another.
        std::chrono::milliseconds blindRead{300};
        // An application other than the target, left with taps it has not been seen to read,
        // holds back key changes this long at most: out of focus it may never name a field.
        std::chrono::milliseconds unreadForgotten{60000};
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
    // releaseKeys().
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

    // stoppedGrowing: the field took in part of the keys and then, answering at once, showed
    // nothing new: it drops the rest.
    enum class FieldRead { shown, notShown, focusMoved, stoppedGrowing };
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

    // The field shows the typed text at the old caret; quiet, for the reads while typing.
    static bool shows(const TextSnapshot& before, const TextSnapshot& after, const QString& typed);
    // The read found another element than the one named (when both are known).
    static bool focusLeft(const QString& element, const TextSnapshot& read) {
        return !element.isEmpty() && !read.element.isEmpty() && read.element != element;
    }

    QCoro::Task<Outcome> attempt(QString text, CancelToken task, uint64_t generation);
    QCoro::Task<TextSnapshot> axSnapshot();
    // A read of the focused element that found another element than the one named is read
    // again before it counts: a widget and the view it passes its focus to both say they have
    // it, and a walk of the tree that meets them a moment apart can name either.
    QCoro::Task<TextSnapshot> focusRead(QString element);
    // A read the target answered, with text or without (a field that has none).
    static bool answered(const TextSnapshot& read) {
        return read.value || read.selection || !read.element.isEmpty();
    }

    // spaceWords: a space goes in front where the text would run into the word before it.
    // answersReads: the target has just answered a read of its focused element, so a first read
    // of the field without an answer is a slow target, read again for a while.
    QCoro::Task<Typed> typeText(QString text, uint64_t generation, CancelToken task,
                                bool spaceWords, bool answersReads,
                                LineBreaks breaks = LineBreaks::typed);
    // The focused element of pid, read now, is a multi-line text: line breaks go in as such.
    QCoro::Task<bool> takesLineBreaks(qint64 pid);
    // Reads the field, the first time after firstRead, until it shows the typed text or the
    // bound passes, counted from the last read that showed more of it; a read of another
    // element than before's ends it. last: the last read, when given.
    QCoro::Task<FieldRead> waitUntilShown(TextSnapshot before, QString typed,
                                          std::chrono::milliseconds firstRead, CancelToken task,
                                          TextSnapshot* last = nullptr);
    // waitUntilShown before batch `batch` of `count`, saying why the typing stops when the
    // field does not show it.
    QCoro::Task<FieldRead> batchesShown(TextSnapshot before, QString typed,
                                        std::chrono::milliseconds firstRead, int batch, int count,
                                        CancelToken task);
    // Reads the field until it answers or the bound passes.
    QCoro::Task<FieldRead> waitForAnswer(QString element, CancelToken task);
    // Reads the field, the first time after firstRead, until done says so or the bound passes
    // (`bound`, else shownBound, and what is left of the insertion's waitBudget); a read of
    // another element than `element` (when both are known) ends it at once. last: the last
    // read, when given. progress, when given, measures what the field shows of the awaited
    // text: a read that shows more than any before starts the bound again, within the
    // insertion's waiting.
    QCoro::Task<FieldRead> readUntil(std::function<bool(const TextSnapshot&)> done, QString element,
                                     std::chrono::milliseconds firstRead, CancelToken task,
                                     TextSnapshot* last = nullptr,
                                     std::chrono::milliseconds bound = {},
                                     std::function<qsizetype(const TextSnapshot&)> progress = {});
    // Typing blind: waits until the target can have read keys last tapped at `tapped`: it
    // answered a read asked since (when it answers reads at all), else blindRead has passed.
    QCoro::Task<FieldRead> blindlyRead(Date tapped, bool answers, QString element,
                                       CancelToken task);
    // The target pid, busy when it was last typed into, has answered a read asked now (or is
    // gone), within the insertion's waiting: it has read the taps queued before.
    QCoro::Task<bool> lateTapsRead(qint64 pid, CancelToken task);
    // The target is still in front and, where it can be told, its focused element is still
    // `before`'s.
    QCoro::Task<bool> focusStays(TextSnapshot before);
    // After an insertion into pid's field, which was seen to show `shown` units of it: the
    // spare keys of taps after those may still be read, and keep no symbol for a while.
    void noteUnreadKeys(qint64 pid, const Typed& typed, qsizetype shown, bool unread);
    // Ends the job and passes the turn on. The spare keys in `tapped` stay as they are for
    // `after` (a target may read their taps late), while later insertions type on others.
    QCoro::Task<void> releaseKeys(std::chrono::milliseconds after, std::set<int> tapped);
    // With the turn held: lets go of kept keys whose time is up, and, for a text that needs
    // spare keys, of those tapped blindRead ago or longer that carry none of its characters;
    // waits for more while the free ones cannot take its new characters at once.
    QCoro::Task<void> letGoOfKept(QString text, CancelToken task);
    // Lets go of kept keys once their time is up, in a turn of its own.
    void letGoWhenDue();
    QCoro::Task<void> letGoInTurn();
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
    TypingTurn turn_;
    // The end of the waiting budget of the insertion whose turn it is.
    Date waitsEnd_;
    std::chrono::milliseconds shownInTime_{};  // of the insertion typing now
    // Of the insertion typing now: its field has answered every read at once and shown every
    // wait's keys soon, and what it was seen to show of the text (typed.seen) and the most any
    // read showed.
    bool keptUp_ = false;
    qsizetype seenBefore_ = 0;
    qsizetype shownMost_ = 0;
    // The target that was sent taps it showed no sign of having read and that answers reads:
    // no key changes until it has answered one asked since. 0: none.
    qint64 unreadBy_ = 0;
    Date unreadSince_;
    // Spare keys whose taps a target has not been seen to read, by target. It reads a tap with
    // the keymap of the moment it takes it in, and may answer reads well before: none of them
    // gets a symbol until the target has shown a later tap (its events come in order), or for
    // unreadForgotten.
    struct UnreadKeys {
        std::set<int> codes;
        Date since;
    };
    std::map<qint64, UnreadKeys> unreadKeys_;
    // Spare keys left as they are past their insertion, until when, and the characters they
    // carry: taps on them type the same whenever they are read, so later insertions tap them
    // for those characters and change only other keys.
    struct KeptKey {
        Date tapped;  // the end of the job that last tapped it
        Date until;
    };
    std::map<int, KeptKey> kept_;
    std::map<int, char32_t> carried_;
    // Spare keys the last job found, kept ones included.
    size_t spareTotal_ = 0;
    Scheduler::TimerId letGoTimer_ = 0;
    // Shared with the typing jobs, which may still run on the typing thread.
    std::shared_ptr<InsertCancel> cancels_ = std::make_shared<InsertCancel>();
    std::atomic<int> pasteboardWrites_{0};
    std::atomic<int> pasteboardCopies_{0};
};

}  // namespace orvel

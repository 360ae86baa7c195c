#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

#include "inject/FrontAppTracker.h"
#include "platform/Accessibility.h"
#include "platform/CancelToken.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

namespace orvel {

// The waits of an insertion: reads of the target's focused field while it is typed into and
// checked, until the field shows what it was sent, answers, stops taking keys or loses the
// focus, each within its bound. A slow reader costs seconds, and what it has not shown is
// offered instead. Serves the insertion whose turn it is; main thread.
class FieldWatch : public QObject {
  public:
    // stoppedGrowing: the field took in part of the keys and then, answering at once, showed
    // nothing new: it drops the rest.
    enum class Read { shown, notShown, focusMoved, stoppedGrowing };

    // The first of the reads of a field that has not shown a batch yet.
    static constexpr std::chrono::milliseconds firstShownRead{5};
    // Long enough for a passing change of the focus (a window briefly deactivated) to settle.
    static constexpr std::chrono::milliseconds focusConfirmPause{50};
    // Typing blind into a target that answers no read: how long a key keeps its symbol after
    // its last tap before it is given another. An X client looks a key up in the keymap when
    // it takes the event in, not when it was sent, and a terminal starved on a loaded machine
    // takes its events in seconds late.
    static constexpr std::chrono::milliseconds blindRead{8000};
    // Typing blind: how long the keys after a line break wait for the target to take it in.
    // No key changes there: a target that takes the break on another path than text keys
    // only needs its loop to turn.
    static constexpr std::chrono::milliseconds blindBreak{300};

    struct Ports {
        Scheduler& scheduler;
        Accessibility& accessibility;
        Workspace& workspace;
        FrontAppTracker& tracker;
    };

    explicit FieldWatch(Ports ports) : ports_(ports) {}

    // The target answered a read, with text or without (a field that has none).
    static bool answered(const TextSnapshot& read) {
        return read.value || read.selection || !read.element.isEmpty();
    }
    // The read found another element than the one named (when both are known).
    static bool focusLeft(const QString& element, const TextSnapshot& read) {
        return !element.isEmpty() && !read.element.isEmpty() && read.element != element;
    }

    // An insertion's turn has come: its waiting budget starts.
    void beginInsertion();
    // The insertion waited this long for keys to come free, not for its field.
    void extendWaits(double seconds) { waitsEnd_ = waitsEnd_ + seconds; }
    // Its typing starts, after a first read that took firstReadSeconds: what the field shows is
    // measured from here on. oneByOne: an input method takes the keys one at a time.
    void beginTyping(bool readable, double firstReadSeconds, bool oneByOne);
    // The field was seen to show this many units of the typed text, whole runs.
    void noteSeen(qsizetype units) { seenBefore_ = units; }
    // How long the field may take to show a batch, or a tap passed to an input method, without
    // the wait counting against the insertion's budget.
    std::chrono::milliseconds shownInTime() const { return shownInTime_; }

    // The focused element of the session's target, read now.
    QCoro::Task<TextSnapshot> snapshot();
    // A read of the focused element that found another element than the one named is read
    // again before it counts: a widget and the view it passes its focus to both say they have
    // it, and a walk of the tree that meets them a moment apart can name either.
    QCoro::Task<TextSnapshot> focusRead(QString element);
    // Reads the field, the first time after firstRead, until it shows the typed text or the
    // bound passes, counted from the last read that showed more of it; a read of another
    // element than before's ends it. last: the last read, when given.
    QCoro::Task<Read> waitUntilShown(TextSnapshot before, QString typed,
                                     std::chrono::milliseconds firstRead, CancelToken task,
                                     TextSnapshot* last = nullptr);
    // waitUntilShown before batch `batch` of `count`, saying why the typing stops when the field
    // does not show it.
    QCoro::Task<Read> batchesShown(TextSnapshot before, QString typed,
                                   std::chrono::milliseconds firstRead, int batch, int count,
                                   CancelToken task);
    // Reads the field until it answers or the bound passes.
    QCoro::Task<Read> waitForAnswer(QString element, CancelToken task);
    // Reads the field, the first time after firstRead, until done says so or the bound passes
    // (`bound`, else shownBound, and what is left of the insertion's waitBudget); a read of
    // another element than `element` (when both are known) ends it at once. last: the last
    // read, when given. progress, when given, measures what the field shows of the awaited
    // text: a read that shows more than any before starts the bound again, within the
    // insertion's waiting.
    QCoro::Task<Read> readUntil(std::function<bool(const TextSnapshot&)> done, QString element,
                                std::chrono::milliseconds firstRead, CancelToken task,
                                TextSnapshot* last = nullptr, std::chrono::milliseconds bound = {},
                                std::function<qsizetype(const TextSnapshot&)> progress = {});
    // Typing blind: waits until the target can have read keys last tapped at `tapped`: it
    // answered a read asked since (when it answers reads at all), else `bound` has passed.
    QCoro::Task<Read> blindlyRead(Date tapped, bool answers, QString element, CancelToken task,
                                  std::chrono::milliseconds bound = blindRead);
    // The target pid, busy when it was last typed into, has answered a read asked now (or is
    // gone), within the insertion's waiting: it has read the taps queued before.
    QCoro::Task<bool> lateTapsRead(qint64 pid, CancelToken task);
    // The target is still in front and, where it can be told, its focused element is still
    // `before`'s.
    QCoro::Task<bool> focusStays(TextSnapshot before);

  private:
    Ports ports_;
    // The end of the waiting budget of the insertion whose turn it is.
    Date waitsEnd_;
    std::chrono::milliseconds shownInTime_{};  // of the insertion typing now
    // Of the insertion typing now: its field has answered every read at once and shown every
    // wait's keys soon, and what it was seen to show of the text and the most any read showed.
    bool keptUp_ = false;
    qsizetype seenBefore_ = 0;
    qsizetype shownMost_ = 0;
};

}  // namespace orvel

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "inject/FieldWatch.h"
#include "inject/TypingTurn.h"
#include "platform/CancelToken.h"
#include "platform/KeySynthesizer.h"
#include "platform/Scheduler.h"

namespace orvel {

// The spare keys whose taps a target may still read after its insertion has ended. A target
// reads a tap with the keymap of the moment it takes it in, maybe after the keys are emptied
// and a later insertion has given them new symbols. Such keys are kept as they are until the
// target shows it has read their taps, or for seconds, and later insertions type on others (or
// tap them for the characters they carry), waiting for kept ones when too few are free; a
// target that answers reads holds back key changes until it has answered one. Main thread.
class KeptKeys : public QObject {
  public:
    // How long keys keep their symbols for a target that has not shown the text and gives no
    // other sign of having read the taps: as long as a key typed blind keeps its symbol within
    // an insertion.
    static constexpr std::chrono::milliseconds keptFor = FieldWatch::blindRead;

    KeptKeys(Scheduler& scheduler, KeySynthesizer& keys, TypingTurn& turn);
    ~KeptKeys() override;

    // No key is kept for a late reader.
    bool empty() const { return kept_.empty(); }
    size_t count() const { return kept_.size(); }
    // The characters the kept keys carry, by key: taps on them type the same whenever they are
    // read.
    const std::map<int, char32_t>& carried() const { return carried_; }
    // The spare keys the typing job found free, kept ones not counted.
    void setSpareFree(size_t free) { spareTotal_ = free + kept_.size(); }

    // The target that was sent taps it showed no sign of having read and that answers reads:
    // no key changes until it has answered one asked since. 0: none.
    qint64 unreadBy() const { return unreadBy_; }
    void markUnreadBy(qint64 pid);
    void clearUnreadBy() { unreadBy_ = 0; }
    // Another application than pid has held back key changes long enough: out of focus it may
    // never name a field.
    bool unreadForgotten(qint64 pid) const;
    // Spare keys whose taps a target has not been seen to read: they get no symbol.
    std::set<int> held();
    // After an insertion into pid's field, which was seen to show `shown` units of it: the
    // spare keys of taps after those (spareTaps: where each tap's character ends, and the
    // key) may still be read, and keep no symbol for a while.
    void noteUnread(qint64 pid, const std::vector<std::pair<qsizetype, int>>& spareTaps,
                    qsizetype shown, bool unread);

    // How the target an insertion typed into shows it has read the taps kept for it.
    struct Reader {
        qint64 pid = 0;
        // An answer to a read of its focused element, asked after the taps, shows it: its
        // reads are served by the loop that takes in its key events, and it has no text to
        // show them in.
        bool answerShows = false;
    };
    // Ends the typing job and passes the turn on. The spare keys in `tapped` stay as they are
    // for `after` or until the reader shows it has read their taps (a target may read them
    // late), while later insertions type on others.
    QCoro::Task<void> release(std::chrono::milliseconds after, std::set<int> tapped, Reader reader);
    // The target pid showed a tap typed after every key kept for it: its events come in order,
    // so it has read their taps, and they may change.
    void readBy(qint64 pid);
    // The target pid answered a read asked at `asked`: the keys kept for it where an answer
    // shows it, tapped before then, may change.
    void answeredBy(qint64 pid, Date asked);
    // With the turn held: lets go of kept keys whose time is up or whose taps were read; waits
    // for more while the free ones cannot take the text's new characters at once (those the
    // layout's keys type, when given, need none).
    QCoro::Task<void> letGoOf(QString text, std::map<char32_t, LayoutKey> layout, CancelToken task);

  private:
    // Lets go of kept keys once their time is up, in a turn of its own.
    void letGoWhenDue();
    QCoro::Task<void> letGoInTurn();

    Scheduler& scheduler_;
    KeySynthesizer& keys_;
    TypingTurn& turn_;
    qint64 unreadBy_ = 0;
    Date unreadSince_;
    // Spare keys whose taps a target has not been seen to read, by target. It reads a tap with
    // the keymap of the moment it takes it in, and may answer reads well before: none of them
    // gets a symbol until the target has shown a later tap (its events come in order), or for
    // a while.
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
        Reader reader;  // pid 0: taps of several targets, only time frees it
    };
    std::map<int, KeptKey> kept_;
    std::map<int, char32_t> carried_;
    // Spare keys the last job found, kept ones included.
    size_t spareTotal_ = 0;
    Scheduler::TimerId letGoTimer_ = 0;
};

}  // namespace orvel

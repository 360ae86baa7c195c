#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "inject/TypingTurn.h"
#include "platform/CancelToken.h"
#include "platform/KeySynthesizer.h"
#include "platform/Scheduler.h"

namespace orvel {

// The spare keys whose taps a target may still read after its insertion has ended. A target
// reads a tap with the keymap of the moment it takes it in, maybe after the keys are emptied
// and a later insertion has given them new symbols. Such keys are kept as they are for a
// while, and later insertions type on others (or tap them for the characters they carry); a
// target that answers reads holds back key changes until it has answered one. Main thread.
class KeptKeys : public QObject {
  public:
    // How long keys keep their symbols for a target that cannot be read or has not shown the
    // text.
    static constexpr std::chrono::milliseconds keptFor{600};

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

    // Ends the typing job and passes the turn on. The spare keys in `tapped` stay as they are
    // for `after` (a target may read their taps late), while later insertions type on others.
    QCoro::Task<void> release(std::chrono::milliseconds after, std::set<int> tapped);
    // With the turn held: lets go of kept keys whose time is up, and, for a text that needs
    // spare keys, of those tapped FieldWatch::blindRead ago or longer that carry none of its
    // characters; waits for more while the free ones cannot take its new characters at once.
    QCoro::Task<void> letGoOf(QString text, CancelToken task);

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
    };
    std::map<int, KeptKey> kept_;
    std::map<int, char32_t> carried_;
    // Spare keys the last job found, kept ones included.
    size_t spareTotal_ = 0;
    Scheduler::TimerId letGoTimer_ = 0;
};

}  // namespace orvel

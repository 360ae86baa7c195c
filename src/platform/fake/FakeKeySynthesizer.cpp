/*
 * Simulates a keyboard together with the field it types into. key() loses a tap, queues it or has
 * readLocked() turn it into text at once, depending on the setup switches; consume() and turn()
 * drain the queues later, using the keymap of that moment. A job runs from beginJob() to endJob(),
 * and keep() names the spare keys whose symbols outlive it. Hooks run after the mutex is released,
 * so they may call back into this object.
 */
#include "FakeKeySynthesizer.h"

#include <algorithm>
#include <utility>

namespace orvel {
namespace {
constexpr int kShift = 50;
constexpr int kEnter = 36;
constexpr int kTab = 23;
}  // namespace

FakeKeySynthesizer::FakeKeySynthesizer()
    // The spare key codes of the usual X server keymap.
    : spares{8,   93,  97,  103, 120, 132, 149, 154, 168, 178,
             183, 184, 197, 202, 217, 219, 222, 230, 248} {}

std::vector<int> FakeKeySynthesizer::beginJob() {
    std::lock_guard lock(mutex_);
    ++record_.jobs;
    // Remembered so that endJob() can restore Caps Lock, which stays off during the job.
    capsAtStart_ = capsLocked;
    capsLocked = false;
    arrived_ = 0;
    inJob_ = true;
    std::vector<int> free;
    // Grabbed and kept keys are not offered: with 8 grabbed and 93 kept, the default list starts
    // at 97.
    for (int code : spares) {
        if (!grabbed.count(code) && !kept_.count(code)) free.push_back(code);
    }
    return free;
}

std::map<char32_t, LayoutKey> FakeKeySynthesizer::layoutKeys(qint64) {
    std::lock_guard lock(mutex_);
    return layout;
}

bool FakeKeySynthesizer::layoutHolds(bool shiftDown) {
    std::lock_guard lock(mutex_);
    // Each refused check uses up one count: with 2 set, two calls answer false and the third looks
    // at Shift.
    if (modifierHeldChecks > 0) {
        --modifierHeldChecks;
        return false;
    }
    return pressed_.count(kShift) == (shiftDown ? 1u : 0u);
}

bool FakeKeySynthesizer::remap(const std::vector<KeyAssignment>& assignments) {
    std::lock_guard lock(mutex_);
    // Tested before anything changes, so a refused call leaves the keymap as it was. Clearing a
    // grabbed key (code point 0) is allowed.
    for (const KeyAssignment& a : assignments) {
        if (a.codePoint != 0 && grabbed.count(a.code)) return false;
    }
    ++record_.remaps;
    dropNextTap_ = dropFirstTapAfterChange;
    changePending_ = changesReachOnTurn;
    for (const KeyAssignment& a : assignments) {
        // Rule violations are counted but still carried out; a test finds them in the record.
        if (std::find(spares.begin(), spares.end(), a.code) == spares.end()) {
            ++record_.foreignRemaps;
        }
        // A queued tap is looked up only in consume(), so it would type the new symbol instead of
        // the one meant.
        if (std::any_of(unread_.begin(), unread_.end(),
                        [&a](const auto& tap) { return tap.first == a.code; })) {
            ++record_.unsafeRemaps;
        }
        if (a.codePoint == 0) {
            mapped_.erase(a.code);
        } else {
            mapped_[a.code] = a.codePoint;
        }
    }
    return true;
}

void FakeKeySynthesizer::turn() {
    std::lock_guard lock(mutex_);
    changePending_ = false;
    // Held line breaks land behind text already read: "a", Enter, "b" before the turn gives "ab"
    // and then the break.
    text_ += std::exchange(pendingBreaks_, QString());
    const std::vector<int> burst = std::exchange(burst_, {});
    // Last tap first: a burst of "abc" arrives as "cba".
    for (auto code = burst.rbegin(); code != burst.rend(); ++code) {
        pressed_.insert(kShift);  // as a late reader's, every line break is a Shift+Enter
        readLocked(*code);
        pressed_.erase(kShift);
    }
}

bool FakeKeySynthesizer::key(int code, bool down) {
    std::function<void(int)> hook;
    int arrived = 0;
    int taps = 0;
    {
        std::lock_guard lock(mutex_);
        if (!down) {
            pressed_.erase(code);
            return true;
        }
        pressed_.insert(code);
        taps = ++record_.keyTaps;
        // Shift is tested first, so it counts as a press but neither uses up a pending drop nor
        // enters a queue.
        if (code == kShift) {
            // a modifier: nothing reaches the field
        } else if (std::exchange(dropNextTap_, false) || changePending_) {
            ++record_.lostTaps;
        } else if (lateReader) {
            unread_.emplace_back(code, pressed_.count(kShift) > 0);
        } else if (reversesBursts) {
            burst_.push_back(code);
        } else {
            hook = readLocked(code);
            arrived = arrived_;
        }
    }
    // The mutex is not recursive: a hook that calls typed() would deadlock if the lock were still
    // held.
    if (hook) hook(arrived);
    if (onPress) onPress(taps);
    return true;
}

int FakeKeySynthesizer::consume(int most) {
    std::lock_guard lock(mutex_);
    // The replay below overwrites the Shift state, so the real one is saved here and put back
    // afterwards.
    const bool shiftNow = pressed_.count(kShift) > 0;
    int taken = 0;
    for (; taken < most && !unread_.empty(); ++taken) {
        const auto [code, shift] = unread_.front();
        unread_.pop_front();
        // Read with Shift as it was at the tap, and held for every line break; arrival hooks
        // are for fields that read at once.
        if (shift || code == kEnter) {
            pressed_.insert(kShift);
        } else {
            pressed_.erase(kShift);
        }
        readLocked(code);
    }
    if (shiftNow) {
        pressed_.insert(kShift);
    } else {
        pressed_.erase(kShift);
    }
    return taken;
}

std::function<void(int)> FakeKeySynthesizer::readLocked(int code) {
    // The order decides: Enter and Tab first, then a layout symbol matching the present Shift
    // state, and only then a symbol assigned by remap().
    if (code == kEnter) {
        (lineBreaksOnTurn ? pendingBreaks_ : text_) +=
            pressed_.count(kShift) ? lineBreak : QStringLiteral("\n");
    } else if (code == kTab) {
        text_ += QLatin1Char('\t');
    } else if (const auto own = layoutSymbol(code); own != 0) {
        ++record_.layoutTaps;
        // The tap does not lower this count, only layoutHolds() does; nothing is typed and no
        // arrival is counted.
        if (modifierHeldChecks > 0) {
            ++record_.shortcutTaps;
            return {};
        }
        text_ += QString::fromUcs4(&own, 1);
    } else {
        const auto it = mapped_.find(code);
        if (it == mapped_.end()) {
            ++record_.lostTaps;
            return {};
        }
        const char32_t cp = it->second;
        text_ += QString::fromUcs4(&cp, 1);
    }
    ++arrived_;
    // Handed back instead of called, since the caller still holds the lock.
    return onArrival;
}

char32_t FakeKeySynthesizer::layoutSymbol(int code) const {
    const bool shift = pressed_.count(kShift) > 0;
    // Shift must match exactly: if a key is listed only unshifted, pressing it with Shift finds
    // nothing here and gives 0.
    for (const auto& [cp, key] : layout) {
        if (key.code == code && key.shift == shift) return cp;
    }
    return 0;
}

int FakeKeySynthesizer::namedKey(NamedKey key) const {
    switch (key) {
        case NamedKey::shift:
            return kShift;
        case NamedKey::enter:
            return kEnter;
        case NamedKey::tab:
            return kTab;
    }
    return 0;
}

void FakeKeySynthesizer::pause(std::chrono::microseconds duration) {
    // Does not sleep; the requested time is only added up.
    std::lock_guard lock(mutex_);
    record_.paused += duration;
}

void FakeKeySynthesizer::endJob() {
    std::lock_guard lock(mutex_);
    std::erase_if(mapped_, [this](const auto& key) { return !kept_.count(key.first); });
    // Guarded so that a call outside a job does not overwrite capsLocked with an old value.
    if (inJob_) capsLocked = capsAtStart_;
    inJob_ = false;
}

std::map<int, char32_t> FakeKeySynthesizer::keep(const std::set<int>& codes) {
    std::lock_guard lock(mutex_);
    // Each call replaces the earlier set, and codes that are not spares are dropped silently.
    kept_.clear();
    for (int code : codes) {
        if (std::find(spares.begin(), spares.end(), code) != spares.end()) kept_.insert(code);
    }
    // During a job the other keys may still be in use, so clearing them is left to endJob().
    if (!inJob_) {
        std::erase_if(mapped_, [this](const auto& key) { return !kept_.count(key.first); });
    }
    std::map<int, char32_t> carried;
    // Kept keys without a symbol are left out: keeping 8 and 93 with only 8 mapped returns one
    // entry.
    for (int code : kept_) {
        const auto on = mapped_.find(code);
        if (on != mapped_.end()) carried.insert(*on);
    }
    return carried;
}

QString FakeKeySynthesizer::typed() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void FakeKeySynthesizer::setTyped(const QString& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
}

FakeKeySynthesizer::Record FakeKeySynthesizer::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

}  // namespace orvel

#include "KeptKeys.h"

#include <QList>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "inject/FieldWatch.h"
#include "inject/TypingPlanner.h"
#include "platform/StopLatch.h"
#include "support/Log.h"

namespace orvel {
namespace {

// An application other than the target, left with taps it has not been seen to read, holds
// back key changes this long at most: out of focus it may never name a field.
constexpr std::chrono::milliseconds kUnreadForgotten{60000};

}  // namespace

KeptKeys::KeptKeys(Scheduler& scheduler, KeySynthesizer& keys, TypingTurn& turn)
    : scheduler_(scheduler), keys_(keys), turn_(turn) {}

KeptKeys::~KeptKeys() {
    if (letGoTimer_ != 0) scheduler_.cancel(letGoTimer_);
    // Kept keys would stay mapped until the next start repairs them; with no job running they
    // are emptied here.
    if (!kept_.empty() && !turn_.busy()) keys_.keep({});
}

void KeptKeys::markUnreadBy(qint64 pid) {
    unreadBy_ = pid;
    unreadSince_ = scheduler_.now();
}

bool KeptKeys::unreadForgotten(qint64 pid) const {
    return unreadBy_ != pid && scheduler_.now() - unreadSince_ >=
                                   std::chrono::duration<double>(kUnreadForgotten).count();
}

std::set<int> KeptKeys::held() {
    std::set<int> held;
    const double forgottenAfter = std::chrono::duration<double>(kUnreadForgotten).count();
    for (auto entry = unreadKeys_.begin(); entry != unreadKeys_.end();) {
        if (scheduler_.now() - entry->second.since >= forgottenAfter) {
            entry = unreadKeys_.erase(entry);
            continue;
        }
        held.insert(entry->second.codes.begin(), entry->second.codes.end());
        ++entry;
    }
    return held;
}

void KeptKeys::noteUnread(qint64 pid, const std::vector<std::pair<qsizetype, int>>& spareTaps,
                          qsizetype shown, bool unread) {
    if (pid == 0) return;
    // The target's events come in order: a tap it has shown was read after every tap before it.
    if (shown > 0) unreadKeys_.erase(pid);
    if (!unread) return;
    std::set<int> codes;
    for (const auto& [end, code] : spareTaps) {
        if (end > shown) codes.insert(code);
    }
    if (codes.empty()) return;
    UnreadKeys& keys = unreadKeys_[pid];
    keys.codes.insert(codes.begin(), codes.end());
    keys.since = scheduler_.now();
}

QCoro::Task<void> KeptKeys::release(std::chrono::milliseconds after, std::set<int> tapped,
                                    Reader reader) {
    QPointer<KeptKeys> self(this);
    if (after.count() > 0 && !tapped.empty()) {
        const Date until = scheduler_.now() + std::chrono::duration<double>(after).count();
        for (int code : tapped) {
            const bool known = kept_.count(code) > 0;
            KeptKey& key = kept_[code];
            // Taps of two targets on one key: either may still read its own.
            if (known && key.reader.pid != reader.pid) reader = {};
            key.tapped = scheduler_.now();
            key.until = std::max(key.until, until);
            key.reader = reader;
        }
        logEvent("typing keeps %d keys unchanged for a late reader", int(tapped.size()));
    }
    std::set<int> codes;
    for (const auto& entry : kept_) codes.insert(entry.first);
    KeySynthesizer* keys = &keys_;
    auto ending = scheduler_.offMain<std::map<int, char32_t>>([keys, codes] {
        std::map<int, char32_t> carried = keys->keep(codes);
        keys->endJob();
        return carried;
    });
    std::map<int, char32_t> carried = co_await std::move(ending);
    if (!self) co_return;
    carried_ = std::move(carried);
    turn_.give();
    letGoWhenDue();
}

void KeptKeys::readBy(qint64 pid) {
    if (pid == 0) return;
    for (auto& [code, key] : kept_) {
        if (key.reader.pid == pid) key.until = std::min(key.until, scheduler_.now());
    }
}

void KeptKeys::answeredBy(qint64 pid, Date asked) {
    if (pid == 0) return;
    for (auto& [code, key] : kept_) {
        if (key.reader.pid == pid && key.reader.answerShows && key.tapped <= asked)
            key.until = std::min(key.until, scheduler_.now());
    }
}

QCoro::Task<void> KeptKeys::letGoOf(QString text, std::map<char32_t, LayoutKey> layout,
                                    CancelToken task) {
    QPointer<KeptKeys> self(this);
    for (;;) {
        std::map<char32_t, LayoutKey> carriedKeys = layout;
        for (const auto& [code, cp] : carried_) carriedKeys.emplace(cp, LayoutKey{code, false});
        const bool needsKeys = !text.isEmpty() && TypingPlanner::needsSpareKeys(text, carriedKeys);
        const QList<uint> wanted = text.toUcs4();
        // A kept key carrying a character of the text is tapped for it: no use waiting for it.
        const auto spare = [&](int code) {
            const auto on = carried_.find(code);
            return on == carried_.end() || !wanted.contains(uint(on->second));
        };
        const Date now = scheduler_.now();
        const size_t before = kept_.size();
        // A millisecond's grace: the clock's steps are milliseconds.
        std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now + 0.001; });
        if (kept_.size() != before) {
            std::set<int> codes;
            for (const auto& entry : kept_) codes.insert(entry.first);
            KeySynthesizer* keys = &keys_;
            auto lettingGo = scheduler_.offMain<std::map<int, char32_t>>(
                [keys, codes] { return keys->keep(codes); });
            std::map<int, char32_t> carried = co_await std::move(lettingGo);
            if (!self) co_return;
            carried_ = std::move(carried);
        }
        // A key still kept is never given another symbol: while the free ones cannot take the
        // text's new characters in one change, typing waits for kept ones to come free, as
        // typing on too few would wait as long at every change.
        std::set<char32_t> fresh;
        for (const uint cp : wanted) {
            if (cp >= 0x20 && (cp < 0x7f || cp >= 0xa0) && !carriedKeys.count(char32_t(cp))) {
                fresh.insert(char32_t(cp));
            }
        }
        const size_t free = spareTotal_ > kept_.size() ? spareTotal_ - kept_.size() : 0;
        std::optional<Date> next;
        for (const auto& entry : kept_) {
            if (spare(entry.first))
                next = std::min(next.value_or(entry.second.until), entry.second.until);
        }
        if (!needsKeys || !next || free >= fresh.size()) co_return;
        logEvent("typing waits for kept keys: %d are free for %d characters", int(free),
                 int(fresh.size()));
        auto sleeping = scheduler_.sleep(
            std::chrono::milliseconds(std::max<qint64>(1, qint64(std::ceil((*next - now) * 1000)))),
            task);
        const bool slept = co_await std::move(sleeping);
        if (!self || !slept) co_return;
    }
}

void KeptKeys::letGoWhenDue() {
    if (letGoTimer_ != 0) scheduler_.cancel(letGoTimer_);
    letGoTimer_ = 0;
    if (kept_.empty()) return;
    Date first = kept_.begin()->second.until;
    for (const auto& entry : kept_) first = std::min(first, entry.second.until);
    const double wait = std::max(0.0, first - scheduler_.now());
    letGoTimer_ =
        scheduler_.after(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))), [this] {
            letGoTimer_ = 0;
            QCoro::Task<void> lettingGo = letGoInTurn();
            Q_UNUSED(lettingGo);
        });
}

QCoro::Task<void> KeptKeys::letGoInTurn() {
    QPointer<KeptKeys> self(this);
    const StopLatch turn = turn_.take();
    auto waiting = turn.wait();
    co_await std::move(waiting);
    if (!self) co_return;
    QCoro::Task<void> lettingGo = letGoOf({}, {}, {});
    co_await std::move(lettingGo);
    if (!self) co_return;
    turn_.give();
    letGoWhenDue();
}

}  // namespace orvel

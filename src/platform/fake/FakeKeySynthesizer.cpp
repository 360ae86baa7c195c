#include "FakeKeySynthesizer.h"

#include <algorithm>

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
    capsAtStart_ = capsLocked;
    capsLocked = false;
    arrived_ = 0;
    tappedSinceRemap_.clear();
    return spares;
}

bool FakeKeySynthesizer::remap(const std::vector<KeyAssignment>& assignments) {
    std::lock_guard lock(mutex_);
    ++record_.remaps;
    for (const KeyAssignment& a : assignments) {
        if (std::find(spares.begin(), spares.end(), a.code) == spares.end()) {
            ++record_.foreignRemaps;
        }
        if (tappedSinceRemap_.count(a.code)) ++record_.unsafeRemaps;
        mapped_[a.code] = a.codePoint;
    }
    tappedSinceRemap_.clear();
    return true;
}

bool FakeKeySynthesizer::key(int code, bool down) {
    std::function<void(int)> hook;
    int arrived = 0;
    {
        std::lock_guard lock(mutex_);
        if (!down) {
            pressed_.erase(code);
            return true;
        }
        pressed_.insert(code);
        ++record_.keyTaps;
        if (code == kShift) return true;
        if (code == kEnter) {
            text_ += pressed_.count(kShift) ? lineBreak : QStringLiteral("\n");
        } else if (code == kTab) {
            text_ += QLatin1Char('\t');
        } else {
            const auto it = mapped_.find(code);
            if (it == mapped_.end()) {
                ++record_.lostTaps;
                return true;
            }
            tappedSinceRemap_.insert(code);
            const char32_t cp = it->second;
            text_ += QString::fromUcs4(&cp, 1);
        }
        arrived = ++arrived_;
        hook = onArrival;
    }
    if (hook) hook(arrived);
    return true;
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
    std::lock_guard lock(mutex_);
    record_.paused += duration;
}

void FakeKeySynthesizer::endJob() {
    std::lock_guard lock(mutex_);
    mapped_.clear();
    capsLocked = capsAtStart_;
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

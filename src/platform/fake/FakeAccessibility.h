#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "platform/Accessibility.h"

namespace orvel {

// Focused elements and their texts as a test sets them; thread-safe, since the injector reads
// off the main thread.
class FakeAccessibility : public Accessibility {
  public:
    using TextSource = std::function<TextSnapshot(qint64 pid)>;

    qint64 focusedApplicationPid() override {
        std::lock_guard lock(mutex_);
        return focusedApp_;
    }
    std::optional<FocusedElement> focusedElement(qint64 pid) override {
        std::lock_guard lock(mutex_);
        const auto it = elements_.find(pid);
        if (it == elements_.end()) return std::nullopt;
        return it->second;
    }
    TextSnapshot focusedText(qint64 pid) override {
        TextSource source;
        {
            std::lock_guard lock(mutex_);
            ++textReads_;
            const auto it = elements_.find(pid);
            if (it == elements_.end() || it->second.isPassword || !textSource_) return {};
            source = textSource_;
        }
        return source(pid);
    }

    void setFocusedApplication(qint64 pid) {
        std::lock_guard lock(mutex_);
        focusedApp_ = pid;
    }
    void setElement(qint64 pid, std::optional<FocusedElement> element) {
        std::lock_guard lock(mutex_);
        if (element) {
            element->pid = pid;
            elements_[pid] = *element;
        } else {
            elements_.erase(pid);
        }
    }
    void setTextSource(TextSource source) {
        std::lock_guard lock(mutex_);
        textSource_ = std::move(source);
    }
    int textReads() const {
        std::lock_guard lock(mutex_);
        return textReads_;
    }

  private:
    mutable std::mutex mutex_;
    qint64 focusedApp_ = 0;
    std::map<qint64, FocusedElement> elements_;
    TextSource textSource_;
    int textReads_ = 0;
};

}  // namespace orvel

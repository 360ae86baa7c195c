#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "platform/Accessibility.h"

namespace orvel {

// Focused elements and their texts as a test sets them; every read answers at once.
// Thread-safe, so a test may change the field from a typing thread.
class FakeAccessibility : public Accessibility {
  public:
    using TextSource = std::function<TextSnapshot(qint64 pid)>;

    QCoro::Task<qint64> focusedApplicationPid() override { co_return currentApplication(); }
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) override {
        co_return currentElement(pid);
    }
    QCoro::Task<TextSnapshot> focusedText(qint64 pid) override { co_return currentText(pid); }

    qint64 currentApplication() {
        std::lock_guard lock(mutex_);
        ++reads_;
        return focusedApp_;
    }
    std::optional<FocusedElement> currentElement(qint64 pid) {
        std::lock_guard lock(mutex_);
        ++reads_;
        const auto it = elements_.find(pid);
        if (it == elements_.end()) return std::nullopt;
        return it->second;
    }
    // Names the element read unless the source does.
    TextSnapshot currentText(qint64 pid) {
        TextSource source;
        QString id;
        {
            std::lock_guard lock(mutex_);
            ++reads_;
            ++textReads_;
            const auto it = elements_.find(pid);
            if (it == elements_.end() || it->second.isPassword || !textSource_) return {};
            source = textSource_;
            id = it->second.id;
        }
        TextSnapshot snapshot = source(pid);
        if (snapshot.element.isEmpty()) snapshot.element = id;
        return snapshot;
    }

    void setFocusedApplication(qint64 pid) {
        std::lock_guard lock(mutex_);
        focusedApp_ = pid;
    }
    void setElement(qint64 pid, std::optional<FocusedElement> element) {
        std::lock_guard lock(mutex_);
        if (element) {
            element->pid = pid;
            if (element->id.isEmpty()) element->id = QStringLiteral("element-%1").arg(pid);
            elements_[pid] = *element;
        } else {
            elements_.erase(pid);
        }
    }
    void setTextSource(TextSource source) {
        std::lock_guard lock(mutex_);
        textSource_ = std::move(source);
    }
    // The application in front with a focused text area that holds what `text` answers, the
    // caret at its end: the usual editor a test types into.
    void focusTextArea(qint64 pid, std::function<QString()> text) {
        setFocusedApplication(pid);
        FocusedElement field;
        field.role = QStringLiteral("AXTextArea");
        field.focused = true;
        setElement(pid, field);
        setTextSource([text = std::move(text)](qint64) {
            const QString t = text();
            return TextSnapshot{t, TextRange{t.size(), 0}};
        });
    }
    int textReads() const {
        std::lock_guard lock(mutex_);
        return textReads_;
    }
    // Reads of any kind.
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    mutable std::mutex mutex_;
    qint64 focusedApp_ = 0;
    std::map<qint64, FocusedElement> elements_;
    TextSource textSource_;
    int textReads_ = 0;
    int reads_ = 0;
};

}  // namespace orvel

#pragma once

#include <QCoroTask>

#include <optional>

#include "inject/TextInjector.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeModifierState.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePermissions.h"
#include "platform/fake/FakeSecureInput.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/VirtualScheduler.h"

namespace orvel::test {

using namespace std::chrono_literals;

const RunningApp kEditor{4242, QStringLiteral("gedit"), QStringLiteral("Gedit"), 0x400006};

inline QCoro::Task<void> drive(TextInjector* injector, QString text, CancelToken task,
                               std::optional<TextInjector::Outcome>* out) {
    QCoro::Task<TextInjector::Outcome> inserting =
        injector->insert(std::move(text), std::move(task));
    *out = co_await inserting;
}

// Reads of the field that take time on the virtual clock, as a busy target's do; until
// silentUntil no read of the field is answered (busy), nor, with silentElements, of its element.
class SlowReads : public Accessibility {
  public:
    SlowReads(Scheduler& scheduler, FakeAccessibility& ax) : scheduler_(scheduler), ax_(ax) {}

    QCoro::Task<qint64> focusedApplicationPid() override { co_return ax_.currentApplication(); }
    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 pid) override {
        if (silentElements && scheduler_.now() < silentUntil) co_return std::nullopt;
        co_return ax_.currentElement(pid);
    }
    QCoro::Task<TextSnapshot> focusedText(qint64 pid) override {
        ++reads;
        if (delay.count() > 0) {
            auto taking = scheduler_.sleep(delay);
            co_await std::move(taking);
        }
        if (scheduler_.now() < silentUntil) {
            TextSnapshot none;
            none.busy = true;  // as a read past its timeout says
            co_return none;
        }
        co_return ax_.currentText(pid);
    }

    std::chrono::milliseconds delay{0};
    Date silentUntil;
    bool silentElements = false;
    int reads = 0;

  private:
    Scheduler& scheduler_;
    FakeAccessibility& ax_;
};

// An editor whose field is the fake keyboard's text, read back with the caret at its end.
struct Rig {
    VirtualScheduler scheduler;
    FakeKeySynthesizer keys;
    FakeModifierState modifiers;
    FakePasteboard pasteboard;
    FakeSecureInput secure;
    FakePermissions permissions;
    FakeAccessibility ax;
    SlowReads reads{scheduler, ax};  // the injector's reads of the field
    FakeWorkspace workspace;
    std::optional<FrontAppTracker> tracker;
    std::optional<TextInjector> injector;

    Rig() {
        workspace.front = kEditor;
        ax.focusTextArea(kEditor.pid, [this] { return keys.typed(); });
        startSession();
    }

    // A new tracker and injector, whose session starts with what the reads answer now.
    void startSession() {
        injector.reset();
        tracker.emplace(workspace, reads, modifiers);
        QCoro::waitFor(tracker->captureSession());
        injector.emplace(TextInjector::Ports{scheduler, keys, modifiers, pasteboard, secure,
                                             permissions, reads, workspace, *tracker});
    }

    // The field takes in its key events late: from `at` on, what it has kept, every 100 ms.
    void readKeysFrom(Date at) {
        keys.lateReader = true;
        scheduler.every(100ms, [this, at] {
            if (scheduler.now() >= at) keys.consume();
        });
    }

    TextInjector::Outcome insert(const QString& text, CancelToken task = {}) {
        std::optional<TextInjector::Outcome> out;
        drive(&*injector, text, task, &out);
        for (int i = 0; i < 6000 && !out; ++i) scheduler.advance(10ms);
        return out.value_or(TextInjector::Outcome{false, QStringLiteral("never finished"), {}});
    }
};

}  // namespace orvel::test

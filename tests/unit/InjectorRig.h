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

// An editor whose field is the fake keyboard's text, read back with the caret at its end.
struct Rig {
    VirtualScheduler scheduler;
    FakeKeySynthesizer keys;
    FakeModifierState modifiers;
    FakePasteboard pasteboard;
    FakeSecureInput secure;
    FakePermissions permissions;
    FakeAccessibility ax;
    FakeWorkspace workspace;
    std::optional<FrontAppTracker> tracker;
    std::optional<TextInjector> injector;

    Rig() {
        workspace.front = kEditor;
        ax.focusTextArea(kEditor.pid, [this] { return keys.typed(); });
        tracker.emplace(workspace, ax, modifiers);
        QCoro::waitFor(tracker->captureSession());
        injector.emplace(TextInjector::Ports{scheduler, keys, modifiers, pasteboard, secure,
                                             permissions, ax, workspace, *tracker});
    }

    TextInjector::Outcome insert(const QString& text, CancelToken task = {}) {
        std::optional<TextInjector::Outcome> out;
        drive(&*injector, text, task, &out);
        for (int i = 0; i < 1000 && !out; ++i) scheduler.advance(10ms);
        return out.value_or(TextInjector::Outcome{false, QStringLiteral("never finished"), {}});
    }
};

}  // namespace orvel::test

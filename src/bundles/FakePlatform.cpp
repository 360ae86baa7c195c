/*
 * Sets the fakes' opening scene and forwards the calls that three of them log themselves into the
 * shared log, keeping one common order.
 */
#include "bundles/FakePlatform.h"

namespace orvel::test {

FakePlatform::FakePlatform(Scheduler* clock) : scheduler(clock ? *clock : virtualTime) {
    workspace.front = kEditor;
    ax.focusTextArea(kEditor.pid, [this] { return synth.typed(); });
    onDevice.setAvailable(false);
    for (auto* calls : {&loginItem.log, &shell.log, &sounds.log}) {
        calls->onCall = [this](const QString& call) { log.add(call); };
    }
}

}  // namespace orvel::test

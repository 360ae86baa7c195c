#include "QtAudioDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace orvel {

QList<AudioInput> QtAudioDevices::inputs() const {
    QList<AudioInput> inputs;
    auto add = [&inputs](const QAudioDevice& device) {
        const QString id = QString::fromUtf8(device.id());
        for (const AudioInput& known : inputs) {
            if (known.id == id) return;
        }
        inputs.append({id, device.description()});
    };
    // isDefault() is not set for the default source here; ask for it instead.
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull()) add(preferred);
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) add(device);
    return inputs;
}

}  // namespace orvel

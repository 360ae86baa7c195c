#include "QtAudioDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace orvel {

QStringList QtAudioDevices::inputIds() const {
    QStringList ids;
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull()) ids.append(QString::fromUtf8(preferred.id()));
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        const QString id = QString::fromUtf8(device.id());
        if (!ids.contains(id)) ids.append(id);
    }
    return ids;
}

}  // namespace orvel

/*
 * Two rows edit the model's audio settings and are redrawn from it: a row's signal calls a model
 * setter, and the model's change signals bring the stored value back to the row. The microphone
 * row is rebuilt as a whole by refreshMicrophone, which the constructor, showEvent, the opening
 * menu and the model's signal share. Neither row's value is kept in the pane, so the model stays
 * the one source for both.
 */
#include "AudioSettingsPane.h"

#include "app/AppModel.h"
#include "ui/settings/SettingsToggleRow.h"

namespace orvel {

namespace {

const QString kAutomatic = QStringLiteral("自动检测");

}  // namespace

AudioSettingsPane::AudioSettingsPane(AppModel& model, QWidget* parent)
    : SettingsPage(QStringLiteral("音频"), QStringLiteral("选麦克风，以及开始/停止时要不要出声。"),
                   parent),
      model_(model) {
    setObjectName(QStringLiteral("audioPane"));
    microphone_ =
        new SettingsMenuRow(QStringLiteral("麦克风"),
                            QStringLiteral("选择您首选的麦克风，以便") + QStringLiteral("Orvel") +
                                QStringLiteral("捕捉您的声音。"),
                            column());
    microphone_->setObjectName(QStringLiteral("microphoneRow"));
    // The menu lists the inputs connected now.
    connect(microphone_, &SettingsMenuRow::aboutToBuildMenu, this,
            &AudioSettingsPane::refreshMicrophone);
    connect(microphone_, &SettingsMenuRow::chosen, this,
            [this](const QString& id) { model_.setMicrophoneUID(id); });
    addRow(microphone_);

    sounds_ = new SettingsToggleRow(QStringLiteral("交互声音"),
                                    QStringLiteral("为开始/停止等关键操作播放声音。"), column());
    sounds_->setObjectName(QStringLiteral("interactionSoundsRow"));
    connect(sounds_, &SettingsToggleRow::toggleRequested, this,
            [this](bool on) { model_.setInteractionSounds(on); });
    addRow(sounds_);

    connect(&model_, &AppModel::microphoneUIDChanged, this, &AudioSettingsPane::refreshMicrophone);
    connect(&model_, &AppModel::interactionSoundsChanged, this,
            [this] { sounds_->setOn(model_.interactionSounds()); });
    // The signals report later changes only, so the starting state is drawn here, once both rows
    // exist.
    refreshMicrophone();
    sounds_->setOn(model_.interactionSounds());
}

QList<SettingsMenuRow::Option> AudioSettingsPane::microphoneOptions(
    const QList<AudioInput>& inputs) {
    // The empty id stands for no choice, the same value microphoneLabel tests for, so the two must
    // change together.
    QList<SettingsMenuRow::Option> options{{QString(), kAutomatic}};
    for (const AudioInput& input : inputs) options.append({input.id, input.name});
    return options;
}

QString AudioSettingsPane::microphoneLabel(const QString& chosen, const QList<AudioInput>& inputs) {
    if (chosen.isEmpty()) return kAutomatic;
    for (const AudioInput& input : inputs) {
        if (input.id == chosen) return input.name;
    }
    // An id whose device is gone ends here. Only the label falls back: the stored id is left
    // alone, so the name returns once the device is listed again.
    return kAutomatic;
}

void AudioSettingsPane::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    refreshMicrophone();
}

void AudioSettingsPane::refreshMicrophone() {
    // One snapshot feeds both the options and the label, so they cannot disagree about which
    // devices exist.
    const QList<AudioInput> inputs = model_.microphones();
    microphone_->setOptions(microphoneOptions(inputs));
    microphone_->setSelection(model_.microphoneUID());
    microphone_->setTrailingLabel(microphoneLabel(model_.microphoneUID(), inputs));
}

}  // namespace orvel

#pragma once

#include <QList>

#include "platform/AudioDevices.h"
#include "ui/settings/SettingsMenuRow.h"
#include "ui/settings/SettingsPage.h"

namespace orvel {

class AppModel;
class SettingsToggleRow;

// The microphone dictation records from, by the desktop's id and name, and the interaction
// sounds. The inputs are asked of the desktop whenever the row is shown or its menu opens, so
// a device plugged in or removed appears without leaving the pane.
class AudioSettingsPane : public SettingsPage {
    Q_OBJECT

  public:
    explicit AudioSettingsPane(AppModel& model, QWidget* parent = nullptr);

    // "自动检测" (the empty id), then one option per input, in the desktop's order.
    static QList<SettingsMenuRow::Option> microphoneOptions(const QList<AudioInput>& inputs);
    // The chosen input's name; "自动检测" for none or for an id no connected input has.
    static QString microphoneLabel(const QString& chosen, const QList<AudioInput>& inputs);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refreshMicrophone();

    AppModel& model_;
    SettingsMenuRow* microphone_ = nullptr;
    SettingsToggleRow* sounds_ = nullptr;
};

}  // namespace orvel

#pragma once

#include <QAbstractButton>

class QCheckBox;

namespace orvel {

class SettingsRow;

// A settings row that switches one setting: a click anywhere on the row asks for the opposite
// of what the switch shows (toggleRequested); the switch only mirrors the value it is given.
class SettingsToggleRow : public QAbstractButton {
    Q_OBJECT

  public:
    SettingsToggleRow(const QString& title, const QString& detail, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const;
    QCheckBox* toggle() const { return toggle_; }

  signals:
    void toggleRequested(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SettingsRow* row_ = nullptr;
    QCheckBox* toggle_ = nullptr;
};

}  // namespace orvel

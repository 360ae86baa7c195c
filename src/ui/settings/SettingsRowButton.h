#pragma once

#include <QAbstractButton>

namespace orvel {

class SettingsRow;

// A settings row that is one button without a bezel: a click anywhere on it is the button's;
// the row's own parts take none.
class SettingsRowButton : public QAbstractButton {
    Q_OBJECT

  public:
    SettingsRowButton(const QString& title, const QString& detail, QWidget* parent = nullptr);

  protected:
    SettingsRow* row() const { return row_; }
    void paintEvent(QPaintEvent* event) override;

  private:
    SettingsRow* row_ = nullptr;
};

}  // namespace orvel

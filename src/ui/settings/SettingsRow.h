#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace orvel {

// A two-line settings row: the title above its explanation, something at the trailing end.
class SettingsRow : public QWidget {
    Q_OBJECT

  public:
    SettingsRow(const QString& title, const QString& detail, QWidget* parent = nullptr);

    // Puts the widget at the row's trailing end, replacing what was there.
    void setTrailing(QWidget* trailing);
    QWidget* trailing() const { return trailing_; }
    QString title() const;
    QString detail() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QWidget* trailing_ = nullptr;
};

}  // namespace orvel

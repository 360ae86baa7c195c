#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace orvel {

// A settings page: a scrolling column with the page's title, its caption and then the rows,
// 22 pixels apart, at most 720 pixels wide and kept to the left on a wide window.
class SettingsPage : public QScrollArea {
    Q_OBJECT

  public:
    SettingsPage(const QString& title, const QString& caption, QWidget* parent = nullptr);

    // The column the rows go into; the page owns what is added.
    QWidget* column() const { return column_; }
    void addRow(QWidget* row);

  private:
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace orvel

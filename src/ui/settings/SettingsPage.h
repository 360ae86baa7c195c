#pragma once

#include <QScrollArea>

class QLayout;
class QVBoxLayout;

namespace orvel {

// A settings page: a scrolling column with the page's title, its caption and then the rows,
// 22 pixels apart, at most 720 pixels wide and kept to the left on a wide window.
class SettingsPage : public QScrollArea {
    Q_OBJECT

  public:
    struct Shape {
        int spacing = 22;
        int maxWidth = 720;  // QWIDGETSIZE_MAX: the page takes the whole width
    };

    // An empty caption leaves the caption out.
    SettingsPage(const QString& title, const QString& caption, QWidget* parent = nullptr);
    SettingsPage(const QString& title, const QString& caption, Shape shape,
                 QWidget* parent = nullptr);

    // The column the rows go into; the page owns what is added.
    QWidget* column() const { return column_; }
    void addRow(QWidget* row, Qt::Alignment alignment = {});
    void addLayout(QLayout* layout);

  private:
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

}  // namespace orvel

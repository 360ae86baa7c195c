#pragma once

#include <QAbstractButton>

namespace orvel {

// One row of a navigation list (the dashboard's sidebar, the settings list): a symbol and a
// title on a rounded rectangle that is tinted while the row is the selected one. The whole
// rectangle takes the clicks. Drawn in the palette's text colour, so it follows the appearance.
class NavigationRow : public QAbstractButton {
    Q_OBJECT

  public:
    struct Look {
        int radius = 8;
        int spacing = 8;            // between the symbol and the title
        int symbolWidth = 0;        // 0: as wide as the symbol
        double pressedOpacity = 1;  // the label's opacity while pressed
    };

    NavigationRow(const QString& symbol, const QString& title, Look look,
                  QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The label's opacity as it is drawn now.
    double labelOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    Look look_;
    bool selected_ = false;
};

}  // namespace orvel

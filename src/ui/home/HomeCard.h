#pragma once

#include <QPainterPath>
#include <QWidget>

class QVBoxLayout;

namespace orvel {

// A card of the home screen: its content on a rounded background in the palette's card colour. A
// clickable card is one control: the whole rounded shape answers a click.
class HomeCard : public QWidget {
    Q_OBJECT

  public:
    HomeCard(int radius, int padding, int spacing, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return column_; }
    void setClickable(bool on);

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPainterPath shape() const;

    int radius_;
    bool clickable_ = false;
    QVBoxLayout* column_;
};

}  // namespace orvel

#pragma once

#include <QWidget>

namespace orvel {

// A one-pixel divider in the palette's hairline colour, across the layout it sits in.
class Hairline : public QWidget {
    Q_OBJECT

  public:
    explicit Hairline(Qt::Orientation orientation, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::Orientation orientation_;
};

}  // namespace orvel

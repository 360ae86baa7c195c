#pragma once

#include <QRectF>
#include <QWidget>

#include <array>

namespace orvel {

// The nine level bars of the listening pill, drawn in one view so that a tick redraws only
// when a bar changed.
class LevelBarsView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int count = 9;
    using Levels = std::array<double, count>;

    explicit LevelBarsView(QWidget* parent = nullptr);

    // The bar of index i for a smoothed level (0 to 1) in a pill of the given height: 3.5
    // wide, 18 × max(idle, level) + 7 high, centred at x = 80 + 9.5 i and in the band above
    // the mode pill (which takes the pill's bottom 22 points), where idle = 0.14 × sin(π i / 8).
    // The loudest bar, 25 high, stays clear of the mode pill's title.
    static QRectF barRect(int i, double level, qreal pillHeight);
    // The height the mode pill and its margin take at the bottom of the pill.
    static constexpr qreal modeBand = 22;

    // Answers whether anything changed (and so was redrawn).
    bool setLevels(const Levels& levels);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<QRectF, count> bars_;
};

}  // namespace orvel

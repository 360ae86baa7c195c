#pragma once

#include <QList>
#include <QWidget>

#include "HeatmapData.h"

namespace orvel {

// The activity grid: one painted widget, a column per week (Sunday on top) beside the weekday
// labels, each day a small square whose strength follows its characters; hovering a square
// tells its day and count.
class HeatmapGrid : public QWidget {
    Q_OBJECT

  public:
    static constexpr int cellSize = 11;
    static constexpr int cellSpacing = 3;
    static constexpr int labelSpacing = 6;

    explicit HeatmapGrid(QWidget* parent = nullptr);

    void setCells(QList<HeatmapData::Cell> cells, int weeks);
    const QList<HeatmapData::Cell>& cells() const { return cells_; }
    qint64 maxChars() const { return maxChars_; }

    // The largest count of all cells, at least 1.
    static qint64 maxCharsOf(const QList<HeatmapData::Cell>& cells);
    // How strongly an active day is drawn: 0.25 for the faintest, 1.0 for the busiest.
    static double opacity(qint64 chars, qint64 maxChars);
    // "2025-03-02 · 1234 字"
    static QString toolTipOf(const HeatmapData::Cell& cell);

    // The square of the cell at the index, in widget coordinates; empty when there is none.
    QRect cellRect(int index) const;
    // The index of the cell under the point, or -1.
    int cellAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    int labelWidth() const;
    int gridLeft() const { return labelWidth() + labelSpacing; }
    // How far a weekday label reaches above and below its row.
    int labelOverhang() const;
    int gridTop() const { return labelOverhang(); }

    QList<HeatmapData::Cell> cells_;
    int weeks_ = 0;
    qint64 maxChars_ = 1;
};

}  // namespace orvel

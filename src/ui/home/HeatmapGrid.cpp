/*
 * Draws activity cells as columns of seven squares beside weekday labels and shows a cell's day
 * and count as its tooltip. setCells stores the list with its largest count, which paintEvent uses
 * for shading. cellRect alone maps a list index to its square, and both painting and hit testing
 * go through it, so the two cannot disagree. The cells must arrive week by week, each starting on
 * Sunday, to match the labels.
 */
#include "HeatmapGrid.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <array>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

namespace {

const std::array<QString, 7>& weekdayLabels() {
    static const std::array<QString, 7> labels = {
        QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
        QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六")};
    return labels;
}

int step() {
    return HeatmapGrid::cellSize + HeatmapGrid::cellSpacing;
}

}  // namespace

HeatmapGrid::HeatmapGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("heatmapGrid"));
    setFont(OrvelTypography::micro());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void HeatmapGrid::setCells(QList<HeatmapData::Cell> cells, int weeks) {
    cells_ = std::move(cells);
    weeks_ = std::max(weeks, 0);
    maxChars_ = maxCharsOf(cells_);
    // The size hint depends on the number of weeks, and the fixed size policy makes layouts follow
    // it exactly, so they have to be told.
    updateGeometry();
    update();
}

qint64 HeatmapGrid::maxCharsOf(const QList<HeatmapData::Cell>& cells) {
    // Starting at 1 keeps the divisor in opacity above zero for an empty list or one without
    // characters.
    qint64 most = 1;
    for (const HeatmapData::Cell& cell : cells) most = std::max(most, cell.chars);
    return most;
}

double HeatmapGrid::opacity(qint64 chars, qint64 maxChars) {
    // 50 characters against a maximum of 200 give 0.25 * 0.75 + 0.25 = 0.4375. Even the smallest
    // count stays above 0.25, well clear of the 0.06 used for empty days.
    const double share = double(chars) / double(std::max<qint64>(maxChars, 1));
    return std::min(share, 1.0) * 0.75 + 0.25;
}

QString HeatmapGrid::toolTipOf(const HeatmapData::Cell& cell) {
    return cell.id + QStringLiteral(" · ") + QString::number(cell.chars) + QStringLiteral(" 字");
}

int HeatmapGrid::labelWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& label : weekdayLabels())
        widest = std::max(widest, metrics.horizontalAdvance(label));
    return widest;
}

int HeatmapGrid::labelOverhang() const {
    // Half of what the text's height exceeds the square by, rounded up: an excess of 5 gives 3.
    return std::max(0, (QFontMetrics(font()).height() - cellSize + 1) / 2);
}

QRect HeatmapGrid::cellRect(int index) const {
    if (index < 0 || index >= cells_.size() || index >= weeks_ * 7) return {};
    // Index 9 lies in column 1, row 2, the Tuesday of the second week.
    return {gridLeft() + (index / 7) * step(), gridTop() + (index % 7) * step(), cellSize,
            cellSize};
}

int HeatmapGrid::cellAt(const QPoint& point) const {
    const int x = point.x() - gridLeft();
    const int y = point.y() - gridTop();
    // Must come before the divisions, which round towards zero and would put a point just left of
    // the grid in column 0.
    if (x < 0 || y < 0) return -1;
    const int column = x / step();
    const int row = y / step();
    if (row > 6 || column >= weeks_) return -1;
    const int index = column * 7 + row;
    // Rejects points in the gaps between squares, and also indexes past the list, for which
    // cellRect is empty.
    return cellRect(index).contains(point) ? index : -1;
}

QSize HeatmapGrid::sizeHint() const {
    // The last column has no gap after it; with no weeks the width is 0, not a negative gap.
    const int gridWidth = weeks_ > 0 ? weeks_ * step() - cellSpacing : 0;
    // Room above the first row and below the last for their labels, which are taller than a
    // square.
    return {gridLeft() + gridWidth, 7 * step() - cellSpacing + 2 * gridTop()};
}

void HeatmapGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelPalette& colors = OrvelPalette::of(this);

    p.setPen(colors.color(PaletteRole::tertiaryInk));
    for (int r = 0; r < 7; ++r) {
        // Centred on its row and drawn whole: the text is taller than the row's square.
        p.drawText(QRect(0, gridTop() + r * step(), labelWidth(), cellSize),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                   weekdayLabels()[size_t(r)]);
    }

    QColor empty = colors.color(PaletteRole::ink);
    empty.setAlphaF(0.06f);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < cells_.size(); ++i) {
        const QRect square = cellRect(i);
        // Once one index is outside the weeks all later ones are too, so the loop can stop.
        if (square.isEmpty()) break;
        const HeatmapData::Cell& cell = cells_[i];
        if (!cell.inRange) continue;  // keeps its place, unseen
        QColor fill = empty;
        if (cell.chars != 0) {
            fill = colors.color(PaletteRole::accent);
            fill.setAlphaF(float(opacity(cell.chars, maxChars_)));
        }
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(square), 2, 2);
    }
}

bool HeatmapGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = cellAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Given the square, Qt hides the tip as soon as the cursor leaves it.
            QToolTip::showText(help->globalPos(), toolTipOf(cells_[index]), this, cellRect(index));
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace orvel

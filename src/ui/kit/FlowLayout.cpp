/*
 * Wraps items into rows from their size hints. measure() computes the space needed and place() the
 * rectangles; both are static and work on plain sizes, so they must break rows by the same rule or
 * the reported height would not match the placement. The layout's own methods feed them
 * itemSizes(), which leaves out hidden widgets, and handle the margins themselves.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace orvel {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt() returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

QSize FlowLayout::measure(const QList<QSize>& sizes, int spacing, int maxWidth) {
    // Sums are 64-bit because a row measured against kUnbounded could pass the range of int before
    // the clamp below.
    qint64 rowWidth = 0;
    int rowHeight = 0;
    qint64 widest = 0;
    qint64 total = 0;
    for (const QSize& size : sizes) {
        const int w = size.width();
        const int h = size.height();
        // An exact fit stays in the row. With widths 40, 50 and 30, spacing 10 and maxWidth 100,
        // the first two fill 100 and the third wraps; at height 20 each, the result is 100 by 50.
        if (rowWidth > 0 && rowWidth + spacing + w > maxWidth) {
            widest = std::max(widest, rowWidth);
            total += rowHeight + spacing;
            rowWidth = w;
            rowHeight = h;
        } else {
            rowWidth += (rowWidth > 0 ? spacing : 0) + w;
            rowHeight = std::max(rowHeight, h);
        }
    }
    // An item wider than maxWidth is reported as maxWidth, although place() keeps its full width.
    const qint64 width = std::min<qint64>(maxWidth, std::max(widest, rowWidth));
    return {int(width), int(total + rowHeight)};
}

QList<QRect> FlowLayout::place(const QList<QSize>& sizes, int spacing, const QRect& bounds) {
    QList<QRect> rects;
    int x = bounds.x();
    int y = bounds.y();
    int rowHeight = 0;
    const int maxX = bounds.x() + bounds.width();
    for (const QSize& size : sizes) {
        // x already includes the gap after the previous item, so this is the same test as in
        // measure().
        if (x > bounds.x() && x + size.width() > maxX) {
            x = bounds.x();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        rects.append(QRect(QPoint(x, y), size));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    return rects;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QList<QSize> FlowLayout::itemSizes() const {
    QList<QSize> sizes;
    for (QLayoutItem* item : items_) {
        // isHidden() is true only for a widget hidden itself, so children of a window not yet
        // shown still count.
        if (QWidget* widget = item->widget(); widget && widget->isHidden()) continue;
        sizes.append(item->sizeHint());
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return measure(itemSizes(), gap_, width - m.left() - m.right()).height() + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    return measure(itemSizes(), gap_, kUnbounded).grownBy(m);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item; the height follows the width through heightForWidth.
    QSize widest;
    for (const QSize& size : itemSizes()) widest = widest.expandedTo(size);
    return widest.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    QList<QLayoutItem*> shown;
    // The filter must match the one in itemSizes(), since rects are paired with items by index.
    for (QLayoutItem* item : items_) {
        if (QWidget* widget = item->widget(); widget && widget->isHidden()) continue;
        shown.append(item);
    }
    const QList<QRect> rects = place(itemSizes(), gap_, inner);
    for (qsizetype i = 0; i < shown.size(); ++i) shown[i]->setGeometry(rects[i]);
}

}  // namespace orvel

/*
 * Shows a long list through a small pool of widgets. remeasure() turns row heights into running
 * tops, and place() searches those tops for the rows in view and binds pool widgets to them in
 * order. Scrolling, resizing and data changes all end in place(). The constructor measures
 * nothing, since the row hooks are pure virtual there, so a derived class calls remeasure() once
 * it is ready to show rows already in the model.
 */
#include "PooledListView.h"

#include <QAbstractItemModel>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace orvel {

PooledListView::PooledListView(QAbstractItemModel& model, int spacing, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), spacing_(spacing) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(false);
    connect(&model_, &QAbstractItemModel::modelReset, this, &PooledListView::remeasure);
    // Data changes rebind without measuring, so a row's height must not depend on data that
    // changes without a reset.
    connect(&model_, &QAbstractItemModel::dataChanged, this, &PooledListView::place);
}

QWidget* PooledListView::grow() {
    QWidget* row = createRow();
    pool_.append(row);
    return row;
}

int PooledListView::contentHeight() const {
    // Two rows of 40 with spacing 8 give tops 0, 48 and 96; dropping the trailing gap leaves 88.
    return rowCount() == 0 ? 0 : tops_.last() - spacing_;
}

QSize PooledListView::sizeHint() const {
    return {QAbstractScrollArea::sizeHint().width(), contentHeight()};
}

QWidget* PooledListView::rowWidget(int row) {
    if (row < 0 || row >= rowCount()) return nullptr;
    QScrollBar* bar = verticalScrollBar();
    const int top = tops_[row];
    const int bottom = top + rowHeight(row);
    const int height = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + height) {
        bar->setValue(bottom - height);
    }
    // Called even when no scrolling was needed, so first_ and bound_ are current before the
    // lookup.
    place();
    const int at = row - first_;
    return at >= 0 && at < bound_ ? pool_[at] : nullptr;
}

// One pass over the rows' heights, whatever their number; a row's place is then a lookup.
void PooledListView::remeasure() {
    const int rows = model_.rowCount();
    tops_.resize(rows + 1);
    int y = 0;
    for (int row = 0; row < rows; ++row) {
        tops_[row] = y;
        y += rowHeight(row) + spacing_;
    }
    tops_[rows] = y;
    updateGeometry();
    // The range comes before placing: a shorter list may clamp the scroll value that place()
    // reads.
    updateRange();
    place();
}

void PooledListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    place();
}

// The rows are placed again rather than the viewport's pixels scrolled.
void PooledListView::scrollContentsBy(int, int) {
    place();
}

void PooledListView::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setRange(0, std::max(0, contentHeight() - height));
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(rowCount() == 0 ? 1 : std::max(1, rowHeight(0) + spacing_));
}

void PooledListView::place() {
    const int rows = rowCount();
    const int y = verticalScrollBar()->value();
    // The last row whose top is at or above a line of the viewport.
    const auto rowAt = [&](int line) {
        const auto past = std::upper_bound(tops_.cbegin(), tops_.cend() - 1, line);
        return std::clamp(int(past - tops_.cbegin()) - 1, 0, std::max(0, rows - 1));
    };
    first_ = rowAt(y);
    const int last = rowAt(y + std::max(0, viewport()->height() - 1));
    bound_ = rows == 0 ? 0 : last - first_ + 1;
    while (pool_.size() < bound_) grow();
    const int width = viewport()->width();
    for (int i = 0; i < bound_; ++i) {
        QWidget* widget = pool_[i];
        const int row = first_ + i;
        bindRow(widget, row);
        widget->setGeometry(0, tops_[row] - y, width, rowHeight(row));
        widget->show();
    }
    for (qsizetype i = bound_; i < pool_.size(); ++i) pool_[i]->hide();
    placed();
}

}  // namespace orvel

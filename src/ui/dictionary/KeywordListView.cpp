#include "KeywordListView.h"

#include <QCursor>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

#include "KeywordListModel.h"
#include "KeywordTile.h"

namespace orvel {

KeywordListView::KeywordListView(KeywordListModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("keywordList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(false);

    // Every row is as tall as a tile with all its parts: the tallest a term can make it.
    KeywordTile* measure = buildTile();
    Keyword sample;
    sample.term = QStringLiteral("Orvel");
    sample.isProtected = true;
    measure->bind(sample, QStringLiteral("Orvel"));
    measure->setHovered(true);
    rowHeight_ = measure->sizeHint().height();
    measure->setHovered(false);
    measure->hide();

    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        updateRange();
        place();
    });
    connect(&model_, &QAbstractItemModel::dataChanged, this, &KeywordListView::place);
}

KeywordTile* KeywordListView::buildTile() {
    auto* tile = new KeywordTile(viewport());
    pool_.append(tile);
    emit tileBuilt(tile);
    return tile;
}

QList<KeywordTile*> KeywordListView::tiles() const {
    return pool_.mid(0, bound_);
}

int KeywordListView::contentHeight() const {
    const int rows = model_.rowCount();
    return rows == 0 ? 0 : rows * (rowHeight_ + spacing) - spacing;
}

QSize KeywordListView::sizeHint() const {
    return {QAbstractScrollArea::sizeHint().width(), contentHeight()};
}

KeywordTile* KeywordListView::tileFor(int row) {
    if (row < 0 || row >= model_.rowCount()) return nullptr;
    QScrollBar* bar = verticalScrollBar();
    const int top = row * (rowHeight_ + spacing);
    const int height = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (top + rowHeight_ > bar->value() + height) {
        bar->setValue(top + rowHeight_ - height);
    }
    place();
    const int at = row - first_;
    return at >= 0 && at < bound_ ? pool_[at] : nullptr;
}

void KeywordListView::setHoveredTerm(const std::optional<QString>& term) {
    hovered_ = term;
    for (int i = 0; i < bound_; ++i) pool_[i]->setHovered(hovered_ == pool_[i]->keyword().term);
}

void KeywordListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    place();
}

// The tiles are placed again rather than the viewport's pixels scrolled.
void KeywordListView::scrollContentsBy(int, int) {
    place();
}

void KeywordListView::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setRange(0, std::max(0, contentHeight() - height));
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(rowHeight_ + spacing);
}

void KeywordListView::place() {
    const int rows = model_.rowCount();
    const int pitch = rowHeight_ + spacing;
    const int y = verticalScrollBar()->value();
    first_ = std::min(y / pitch, std::max(0, rows - 1));
    const int last = std::min(rows - 1, (y + std::max(0, viewport()->height() - 1)) / pitch);
    bound_ = rows == 0 ? 0 : last - first_ + 1;
    while (pool_.size() < bound_) buildTile();
    const int width = viewport()->width();
    for (int i = 0; i < bound_; ++i) {
        KeywordTile* tile = pool_[i];
        const int row = first_ + i;
        tile->bind(model_.keyword(row), model_.roots(row));
        tile->setHovered(hovered_ == tile->keyword().term);
        tile->setGeometry(0, row * pitch - y, width, rowHeight_);
        tile->show();
    }
    for (qsizetype i = bound_; i < pool_.size(); ++i) pool_[i]->hide();

    // Scrolled under a pointer at rest, the tile under it shows another term, and no enter or
    // leave arrives for it: the hover follows the term.
    if (!viewport()->underMouse()) return;
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    for (int i = 0; i < bound_; ++i) {
        if (pool_[i]->geometry().contains(at) && hovered_ != pool_[i]->keyword().term) {
            emit hoverMoved(pool_[i]->keyword().term);
            break;
        }
    }
}

}  // namespace orvel

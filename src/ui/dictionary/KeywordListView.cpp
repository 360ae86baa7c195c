#include "KeywordListView.h"

#include <QCursor>

#include "KeywordListModel.h"
#include "KeywordTile.h"

namespace orvel {

namespace {

QList<KeywordTile*> asTiles(const QList<QWidget*>& widgets) {
    QList<KeywordTile*> tiles;
    tiles.reserve(widgets.size());
    for (QWidget* w : widgets) tiles.append(static_cast<KeywordTile*>(w));
    return tiles;
}

}  // namespace

KeywordListView::KeywordListView(KeywordListModel& model, QWidget* parent)
    : PooledListView(model, spacing, parent), model_(model) {
    setObjectName(QStringLiteral("keywordList"));

    // Every row is as tall as a tile with all its parts: the tallest a term can make it.
    auto* measure = static_cast<KeywordTile*>(grow());
    Keyword sample;
    sample.term = QStringLiteral("Orvel");
    sample.isProtected = true;
    measure->bind(sample, QStringLiteral("Orvel"));
    measure->setHovered(true);
    rowHeight_ = measure->sizeHint().height();
    measure->setHovered(false);
    measure->hide();
    remeasure();
}

QWidget* KeywordListView::createRow() {
    auto* tile = new KeywordTile(viewport());
    emit tileBuilt(tile);
    return tile;
}

void KeywordListView::bindRow(QWidget* widget, int row) {
    auto* tile = static_cast<KeywordTile*>(widget);
    tile->bind(model_.keyword(row), model_.roots(row));
    tile->setHovered(hovered_ == tile->keyword().term);
}

QList<KeywordTile*> KeywordListView::tiles() const {
    return asTiles(boundRows());
}

QList<KeywordTile*> KeywordListView::pool() const {
    return asTiles(rowPool());
}

KeywordTile* KeywordListView::tileFor(int row) {
    return static_cast<KeywordTile*>(rowWidget(row));
}

void KeywordListView::setHoveredTerm(const std::optional<QString>& term) {
    hovered_ = term;
    for (KeywordTile* tile : tiles()) tile->setHovered(hovered_ == tile->keyword().term);
}

// Scrolled under a pointer at rest, the tile under it shows another term, and no enter or leave
// arrives for it: the hover follows the term.
void KeywordListView::placed() {
    if (!viewport()->underMouse()) return;
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    for (KeywordTile* tile : tiles()) {
        if (tile->geometry().contains(at) && hovered_ != tile->keyword().term) {
            emit hoverMoved(tile->keyword().term);
            break;
        }
    }
}

}  // namespace orvel

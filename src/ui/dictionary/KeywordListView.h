#pragma once

#include <QList>

#include <optional>

#include "PooledListView.h"

namespace orvel {

class KeywordListModel;
class KeywordTile;

// The list of keyword tiles, as long as the list model and as costly as the rows in view: a few
// tiles, enough to cover the viewport, are bound to the rows it shows. Rows are one height
// apart, the tiles 8 pixels apart.
class KeywordListView : public PooledListView {
    Q_OBJECT

  public:
    static constexpr int spacing = 8;

    KeywordListView(KeywordListModel& model, QWidget* parent);

    // The tiles bound to rows now, in row order.
    QList<KeywordTile*> tiles() const;
    // Every tile built, bound or spare.
    QList<KeywordTile*> pool() const;
    // The tile of a row, scrolled into view.
    KeywordTile* tileFor(int row);
    // The hover buttons show on the tile of this term.
    void setHoveredTerm(const std::optional<QString>& term);
    int rowHeight() const { return rowHeight_; }

  signals:
    // A tile joined the pool: wire its actions once.
    void tileBuilt(KeywordTile* tile);
    // The list moved under a resting pointer: this term's tile is under it now.
    void hoverMoved(const QString& term);

  protected:
    QWidget* createRow() override;
    void bindRow(QWidget* widget, int row) override;
    int rowHeight(int) const override { return rowHeight_; }
    void placed() override;

  private:
    KeywordListModel& model_;
    int rowHeight_ = 0;
    std::optional<QString> hovered_;
};

}  // namespace orvel

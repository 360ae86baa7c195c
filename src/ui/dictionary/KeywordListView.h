#pragma once

#include <QAbstractScrollArea>
#include <QList>

#include <optional>

namespace orvel {

class KeywordListModel;
class KeywordTile;

// The list of keyword tiles, as long as the list model and as costly as the rows in view: a few
// tiles, enough to cover the viewport, are placed at the rows it shows and bound to them again
// as it scrolls. Rows are one height apart, the tiles 8 pixels apart.
class KeywordListView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int spacing = 8;

    KeywordListView(KeywordListModel& model, QWidget* parent);

    // The tiles bound to rows now, in row order.
    QList<KeywordTile*> tiles() const;
    // Every tile built, bound or spare.
    const QList<KeywordTile*>& pool() const { return pool_; }
    // The tile of a row, scrolled into view.
    KeywordTile* tileFor(int row);
    // The hover buttons show on the tile of this term.
    void setHoveredTerm(const std::optional<QString>& term);
    int rowHeight() const { return rowHeight_; }
    // The height that shows every row.
    int contentHeight() const;

    QSize sizeHint() const override;

  signals:
    // A tile joined the pool: wire its actions once.
    void tileBuilt(KeywordTile* tile);
    // The list moved under a resting pointer: this term's tile is under it now.
    void hoverMoved(const QString& term);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void updateRange();
    void place();
    KeywordTile* buildTile();

    KeywordListModel& model_;
    QList<KeywordTile*> pool_;
    int first_ = 0;  // the row of pool_[0]
    int bound_ = 0;  // how many of pool_, from the first, are bound to rows
    int rowHeight_ = 0;
    std::optional<QString> hovered_;
};

}  // namespace orvel

#pragma once

#include <QAbstractScrollArea>
#include <QList>

class QAbstractItemModel;

namespace orvel {

// A list as long as its model and as costly as the rows in view: a few row widgets, enough to
// cover the viewport, are placed at the rows it shows and bound to them again as it scrolls or
// the model changes. Rows may differ in height; `spacing` pixels lie between them. A reset of
// the model measures the rows again; a change of their data binds the rows in view again.
class PooledListView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // The height that shows every row.
    int contentHeight() const;
    int rowCount() const { return int(tops_.size()) - 1; }

    QSize sizeHint() const override;

  protected:
    PooledListView(QAbstractItemModel& model, int spacing, QWidget* parent);

    // A new row widget on the viewport, its actions wired once.
    virtual QWidget* createRow() = 0;
    // Shows the model's row `row` in `widget`.
    virtual void bindRow(QWidget* widget, int row) = 0;
    virtual int rowHeight(int row) const = 0;
    // The rows in view were placed again.
    virtual void placed() {}

    // Builds a row widget into the pool.
    QWidget* grow();
    // The widgets bound to rows now, in row order.
    QList<QWidget*> boundRows() const { return pool_.mid(0, bound_); }
    // Every widget built, bound or spare.
    const QList<QWidget*>& rowPool() const { return pool_; }
    // The widget of a row, scrolled into view; none for a row out of range.
    QWidget* rowWidget(int row);
    // Measures the rows again and places them; what a model reset does.
    void remeasure();
    void place();

    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void updateRange();

    QAbstractItemModel& model_;
    int spacing_;
    QList<QWidget*> pool_;
    QList<int> tops_{0};  // the top of each row, and past the last the content's height + spacing
    int first_ = 0;       // the row of pool_[0]
    int bound_ = 0;       // how many of pool_, from the first, are bound to rows
};

}  // namespace orvel

#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <limits>

namespace orvel {

// Places its items left to right in rows, at their size hints, starting a new row when the
// next item would pass the available width; `spacing` is the gap between neighbours and
// between rows. The first item of a row is never moved down, so one wider than the width
// stands alone. Rows are top-aligned.
class FlowLayout : public QLayout {
    Q_OBJECT

  public:
    static constexpr int kUnbounded = std::numeric_limits<int>::max();

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The size the items need within maxWidth (kUnbounded: one row).
    static QSize measure(const QList<QSize>& sizes, int spacing, int maxWidth);
    // Each item's rectangle inside bounds.
    static QList<QRect> place(const QList<QSize>& sizes, int spacing, const QRect& bounds);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    QList<QSize> itemSizes() const;

    int gap_;
    QList<QLayoutItem*> items_;
};

}  // namespace orvel

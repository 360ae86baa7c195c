#pragma once

#include <QList>

#include "PooledListView.h"

namespace orvel {

class AliasEntry;
class AliasListModel;

// The alias card's list, as costly as the entries in view: a few entries are bound to the rows
// it shows. An entry is taller by its provenance line when it has one and by the divider when
// another follows.
class AliasListView : public PooledListView {
    Q_OBJECT

  public:
    static constexpr int scrollBarGap = 8;

    AliasListView(AliasListModel& model, QWidget* parent);

    // The entries bound to rows now, in row order.
    QList<AliasEntry*> entries() const;
    // Every entry built, bound or spare.
    QList<AliasEntry*> pool() const;
    // The entry of a row, scrolled into view.
    AliasEntry* entryFor(int row);
    // The height of an entry without provenance: what a row of the list takes at least.
    int shortestRow() const { return heights_[0][0]; }

  signals:
    // An entry joined the pool: wire its actions once.
    void entryBuilt(AliasEntry* entry);

  protected:
    QWidget* createRow() override;
    void bindRow(QWidget* widget, int row) override;
    int rowHeight(int row) const override;

  private:
    AliasListModel& model_;
    int heights_[2][2] = {};  // by provenance shown, then by divider shown
};

}  // namespace orvel

/*
 * Supplies a pooled list with alias entries: createRow builds a widget, bindRow fills it from the
 * model and rowHeight tells how tall it must be. Heights come from a table of four values measured
 * on one sample entry in the constructor, so a row's height is a lookup. The table must be filled
 * before remeasure runs, as it is all zeros until then.
 */
#include "AliasListView.h"

#include <QScrollBar>

#include "AliasEntry.h"
#include "AliasListModel.h"

namespace orvel {

AliasListView::AliasListView(AliasListModel& model, QWidget* parent)
    : PooledListView(model, 0, parent), model_(model) {
    setObjectName(QStringLiteral("aliasList"));
    auto* measure = static_cast<AliasEntry*>(grow());
    TermAlias sample;
    sample.wrong = QStringLiteral("奥维");
    sample.right = QStringLiteral("Orvel");
    measure->bind(sample, QStringLiteral("notes"), true);
    for (int provenance = 0; provenance < 2; ++provenance) {
        for (int divider = 0; divider < 2; ++divider)
            heights_[provenance][divider] = measure->heightFor(provenance, divider);
    }
    measure->hide();
    // While the list scrolls, its bar keeps clear of the entries' buttons.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { setViewportMargins(0, 0, max > 0 ? scrollBarGap : 0, 0); });
    remeasure();
}

QWidget* AliasListView::createRow() {
    auto* entry = new AliasEntry(viewport());
    emit entryBuilt(entry);
    return entry;
}

void AliasListView::bindRow(QWidget* widget, int row) {
    static_cast<AliasEntry*>(widget)->bind(model_.alias(row), model_.provenance(row),
                                           model_.dividerAfter(row));
}

int AliasListView::rowHeight(int row) const {
    // A last row with provenance takes heights_[1][0]; a middle row without it takes
    // heights_[0][1].
    return heights_[model_.provenance(row).isEmpty() ? 0 : 1][model_.dividerAfter(row) ? 1 : 0];
}

namespace {

QList<AliasEntry*> asEntries(const QList<QWidget*>& widgets) {
    QList<AliasEntry*> entries;
    entries.reserve(widgets.size());
    // The unchecked cast holds because createRow makes nothing but AliasEntry widgets.
    for (QWidget* w : widgets) entries.append(static_cast<AliasEntry*>(w));
    return entries;
}

}  // namespace

QList<AliasEntry*> AliasListView::entries() const {
    return asEntries(boundRows());
}

QList<AliasEntry*> AliasListView::pool() const {
    return asEntries(rowPool());
}

AliasEntry* AliasListView::entryFor(int row) {
    return static_cast<AliasEntry*>(rowWidget(row));
}

}  // namespace orvel

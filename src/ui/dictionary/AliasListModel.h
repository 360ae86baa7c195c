#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include "learn/TermAlias.h"

namespace orvel {

// The aliases the alias card lists: the model's alias list in its order, with each one's
// provenance line. A change of the list resets it once.
class AliasListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit AliasListModel(QObject* parent = nullptr);

    void reset(const QList<TermAlias>& aliases);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const TermAlias& alias(int row) const { return aliases_[row]; }
    // Where the alias came from; empty when nothing is known.
    const QString& provenance(int row) const { return provenance_[row]; }
    // Whether a divider follows the row: after every entry but the last.
    bool dividerAfter(int row) const;
    // The row of a heard form; -1 when it is not listed.
    int rowOf(const QString& wrong) const;

  private:
    QList<TermAlias> aliases_;
    QStringList provenance_;
};

}  // namespace orvel

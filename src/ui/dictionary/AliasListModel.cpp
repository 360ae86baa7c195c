/*
 * Holds the alias list and, beside it, a list of provenance lines, both filled only in reset, so
 * that a row number means the same alias in each.
 */
#include "AliasListModel.h"

namespace orvel {

AliasListModel::AliasListModel(QObject* parent) : QAbstractListModel(parent) {}

void AliasListModel::reset(const QList<TermAlias>& aliases) {
    beginResetModel();
    aliases_ = aliases;
    provenance_.clear();
    provenance_.reserve(aliases_.size());
    // Worked out once per reset, so that asking for a row's line later is a plain lookup.
    for (const TermAlias& a : aliases_) provenance_.append(a.provenance());
    endResetModel();
}

int AliasListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(aliases_.size());
}

QVariant AliasListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= aliases_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return aliases_[index.row()].wrong;
    return {};
}

// Compared by the heard form, as the list identifies its entries: a heard form is listed once.
bool AliasListModel::dividerAfter(int row) const {
    return aliases_[row].wrong != aliases_.last().wrong;
}

int AliasListModel::rowOf(const QString& wrong) const {
    for (qsizetype i = 0; i < aliases_.size(); ++i) {
        // The match is exact and case-sensitive.
        if (aliases_[i].wrong == wrong) return int(i);
    }
    return -1;
}

}  // namespace orvel

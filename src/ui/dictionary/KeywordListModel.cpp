/*
 * Filters keywords into visible_ and groups aliases into roots_, each in slices chained by
 * zero-delay timers. Both build into pending containers and swap them in at the end, so views
 * never see a half-built result. The two run independently; roots() joins them by the case-folded
 * term.
 */
#include "KeywordListModel.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace orvel {

KeywordListModel::KeywordListModel(QObject* parent) : QAbstractListModel(parent) {}

void KeywordListModel::reset(const DictionaryRules::View& view, const QList<Keyword>& keywords) {
    // Makes a timer left from an earlier reset do nothing: it carries the old number, and
    // siftSlice() would otherwise run twice per turn.
    ++pass_;
    view_ = view;
    source_ = keywords;
    kept_.clear();
    sifted_ = 0;
    siftSlice();
}

void KeywordListModel::siftSlice() {
    // With 12000 keywords the slices end at 5000, 10000 and 12000, and the third publishes the
    // rows. An empty list publishes at once.
    const qsizetype end = std::min(source_.size(), sifted_ + sliceSize);
    for (; sifted_ < end; ++sifted_) {
        const Keyword& k = source_.at(sifted_);  // at(): [] would copy the shared list
        if (DictionaryRules::keeps(view_, k)) kept_.append(k);
    }
    if (sifted_ < source_.size()) {
        QTimer::singleShot(0, this, [this, pass = pass_] {
            if (pass == pass_) siftSlice();
        });
        return;
    }
    beginResetModel();
    visible_ = std::exchange(kept_, {});
    endResetModel();
    source_ = {};
    sifted_ = 0;
}

// One pass over the aliases, so that a row's heard forms cost a lookup, whatever the number of
// aliases; a slice at a time, as the keywords are sifted, and the rows in view refreshed once.
void KeywordListModel::setAliases(const QList<TermAlias>& aliases) {
    ++aliasPass_;
    aliases_ = aliases;
    pendingRoots_.clear();
    pendingLower_.clear();
    aliasesRead_ = 0;
    readAliasSlice();
}

void KeywordListModel::readAliasSlice() {
    const qsizetype end = std::min(aliases_.size(), aliasesRead_ + aliasSliceSize);
    for (; aliasesRead_ < end; ++aliasesRead_) {
        const TermAlias& a = aliases_.at(aliasesRead_);
        const QString right = a.right.toCaseFolded();
        QString lower = a.wrong.toLower();
        QStringList& heard = pendingLower_[right];
        // Of "Orval" and "ORVAL" for one term, the spelling that comes first is kept and the other
        // skipped.
        if (heard.contains(lower)) continue;
        heard << std::move(lower);
        pendingRoots_[right] << a.wrong;
    }
    if (aliasesRead_ < aliases_.size()) {
        QTimer::singleShot(0, this, [this, pass = aliasPass_] {
            if (pass == aliasPass_) readAliasSlice();
        });
        return;
    }
    roots_ = std::exchange(pendingRoots_, {});
    pendingLower_.clear();
    aliases_ = {};
    aliasesRead_ = 0;
    // The guard matters because an empty list has no first or last row to name.
    if (!visible_.isEmpty()) emit dataChanged(index(0), index(int(visible_.size()) - 1));
}

int KeywordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(visible_.size());
}

QVariant KeywordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= visible_.size()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return visible_[index.row()].term;
    return {};
}

std::optional<QString> KeywordListModel::roots(int row) const {
    // Must fold just as readAliasSlice() folds its keys, or no heard forms are found.
    auto found = roots_.constFind(visible_[row].term.toCaseFolded());
    if (found == roots_.cend()) return std::nullopt;
    return found->join(QStringLiteral("、"));
}

// A linear scan that matches case exactly, unlike roots().
int KeywordListModel::rowOf(const QString& term) const {
    for (qsizetype i = 0; i < visible_.size(); ++i) {
        if (visible_[i].term == term) return int(i);
    }
    return -1;
}

}  // namespace orvel

#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <optional>

#include "DictionaryRules.h"
#include "learn/Keyword.h"
#include "learn/TermAlias.h"

namespace orvel {

// The terms the dictionary screen lists: the model's keywords that pass the screen's script,
// e-mail, filter and search rules, in the model's order, with the heard forms of each. A change
// of the keywords or of the screen's choice resets it once; a change of the aliases only
// refreshes the rows' data. The keywords (and the aliases) are sifted a slice at a time: a
// dictionary within one slice is listed at once, a larger one over a few turns of the event loop,
// each short, with the former rows listed until the new ones are complete.
class KeywordListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit KeywordListModel(QObject* parent = nullptr);

    // Keywords sifted per turn: a few milliseconds on a busy desktop, so that a full dictionary
    // is listed over a few turns and input is never held behind all of it.
    static constexpr qsizetype sliceSize = 5000;
    // Aliases read into the heard forms per turn: each costs a few allocations.
    static constexpr qsizetype aliasSliceSize = 2000;

    void reset(const DictionaryRules::View& view, const QList<Keyword>& keywords);
    // A reset's later slices are still to come.
    bool isSifting() const { return sifted_ < source_.size(); }
    void setAliases(const QList<TermAlias>& aliases);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<Keyword>& keywords() const { return visible_; }
    const Keyword& keyword(int row) const { return visible_[row]; }
    // The heard forms that the aliases turn into the row's term (see DictionaryRules).
    std::optional<QString> roots(int row) const;
    // The row of a listed term; -1 when it is not listed.
    int rowOf(const QString& term) const;

  private:
    void siftSlice();
    void readAliasSlice();

    QList<Keyword> visible_;
    // The reset under way: its choice, the keywords (shared with the model's list), the rows
    // kept so far and how many keywords were looked at.
    DictionaryRules::View view_;
    QList<Keyword> source_;
    QList<Keyword> kept_;
    qsizetype sifted_ = 0;
    quint64 pass_ = 0;
    // The aliases being read into the heard forms, likewise.
    QList<TermAlias> aliases_;
    QHash<QString, QStringList> pendingRoots_;
    QHash<QString, QStringList> pendingLower_;  // the heard forms lower-cased, to keep each once
    qsizetype aliasesRead_ = 0;
    quint64 aliasPass_ = 0;
    // The heard forms by the case-folded term they become, in alias order, each once.
    QHash<QString, QStringList> roots_;
};

}  // namespace orvel

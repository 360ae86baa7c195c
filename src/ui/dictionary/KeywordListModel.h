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
// refreshes the rows' data.
class KeywordListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit KeywordListModel(QObject* parent = nullptr);

    void reset(const DictionaryRules::View& view, const QList<Keyword>& keywords);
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
    QList<Keyword> visible_;
    // The heard forms by the case-folded term they become, in alias order, each once.
    QHash<QString, QStringList> roots_;
};

}  // namespace orvel

#pragma once

#include <QWidget>

#include "learn/TermAlias.h"

class QLabel;
class QPushButton;

namespace orvel {

class Hairline;

// One alias of the card: its state, the heard and the correct form, how often it was used, its
// approve and delete, where it came from, and the divider to the next. The card's list keeps a
// few of them and binds each to whichever alias its row shows, so an entry's parts are built
// once and only their texts and visibility follow the alias.
class AliasEntry : public QWidget {
    Q_OBJECT

  public:
    explicit AliasEntry(QWidget* parent);

    void bind(const TermAlias& alias, const QString& provenance, bool dividerAfter);
    const TermAlias& alias() const { return alias_; }

    // Heights of an entry, with a provenance line or without, with the divider or without.
    int heightFor(bool withProvenance, bool withDivider) const;

  signals:
    void approveRequested(const TermAlias& alias);
    void deleteRequested(const QString& wrong);

  private:
    TermAlias alias_;
    QLabel* state_ = nullptr;
    QLabel* wrong_ = nullptr;
    QLabel* right_ = nullptr;
    QLabel* hits_ = nullptr;
    QPushButton* approve_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLabel* provenance_ = nullptr;
    Hairline* divider_ = nullptr;
    QWidget* line_ = nullptr;  // the row of state, forms and actions
};

}  // namespace orvel

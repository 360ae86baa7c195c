#pragma once

#include <QHash>

#include <atomic>
#include <utility>

#include "platform/NameTagger.h"

namespace orvel {

// Tags the words it was given and nothing else; every other word token comes back as
// `other`. Counts its calls of either kind.
class FakeNameTagger : public NameTagger {
  public:
    FakeNameTagger() = default;
    explicit FakeNameTagger(QHash<QString, Tag> names) : names_(std::move(names)) {}

    QList<Token> tag(const QString& text) const override;
    QList<QStringView> names(const QString& text) const override;
    int calls() const { return calls_; }

  private:
    QHash<QString, Tag> names_;
    mutable std::atomic<int> calls_ = 0;
};

}  // namespace orvel

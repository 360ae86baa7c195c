#pragma once

#include <QObject>

#include "support/LocalLearning.h"

namespace orvel {

class AliasStore;
class CorpusStore;

// What the home screen's learning card reads: the summary of what was learned on this machine,
// rebuilt from the history and the aliases at each usage refresh. Main thread only.
class UsageSummary : public QObject {
    Q_OBJECT

  public:
    UsageSummary(CorpusStore& corpus, AliasStore& aliases, QObject* parent = nullptr);

    // Empty until the first refresh.
    const LocalLearning::Snapshot& localLearning() const { return localLearning_; }
    // The newest 50 successful dictations, their corrections and insert outcomes, and the
    // aliases, read again.
    void refresh();

  signals:
    void localLearningChanged();

  private:
    CorpusStore& corpus_;
    AliasStore& aliases_;
    LocalLearning::Snapshot localLearning_;
};

}  // namespace orvel

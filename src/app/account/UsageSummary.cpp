/*
 * Rebuilds the learning summary from the corpus and alias stores when asked, and signals only when
 * the result differs from the one held.
 */
#include "app/account/UsageSummary.h"

#include "learn/AliasStore.h"
#include "store/CorpusStore.h"

namespace orvel {

namespace {

// Bounds the success ids and the insert methods alike.
constexpr int kRecent = 50;

}  // namespace

UsageSummary::UsageSummary(CorpusStore& corpus, AliasStore& aliases, QObject* parent)
    : QObject(parent), corpus_(corpus), aliases_(aliases) {}

void UsageSummary::refresh() {
    QList<LocalLearning::Alias> aliases;
    for (const TermAlias& alias : aliases_.all()) {
        aliases.append({alias.wrong, alias.right, alias.approved, alias.hits});
    }
    LocalLearning::Snapshot next =
        LocalLearning::snapshot(corpus_.recentSuccessIds(kRecent), corpus_.reviewIds(), aliases,
                                corpus_.recentInsertMethods(kRecent));
    // An equal snapshot stops here, so listeners are not woken for nothing.
    if (next == localLearning_) return;
    localLearning_ = std::move(next);
    emit localLearningChanged();
}

}  // namespace orvel

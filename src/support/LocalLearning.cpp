#include "LocalLearning.h"

#include <array>

namespace orvel::LocalLearning {

namespace {

struct InsertOutcome {
    QLatin1String stored;
    QLatin1String canonical;
    int rank;
};

constexpr std::array<InsertOutcome, 6> kOutcomes = {{
    {QLatin1String("verified_success"), QLatin1String("verified_success"), 3},
    {QLatin1String("user_confirmed"), QLatin1String("user_confirmed"), 2},
    {QLatin1String("unknown_after_injection"), QLatin1String("unknown_after_injection"), 1},
    {QLatin1String("unknown"), QLatin1String("unknown_after_injection"), 1},
    {QLatin1String("likely_failed"), QLatin1String("likely_failed"), 0},
    {QLatin1String("known_preflight_failure"), QLatin1String("known_preflight_failure"), 0},
}};

const InsertOutcome* find(const std::optional<QString>& method) {
    if (!method) return nullptr;
    for (const InsertOutcome& outcome : kOutcomes) {
        if (*method == outcome.stored) return &outcome;
    }
    return nullptr;
}

}  // namespace

std::optional<QString> canonicalInsertMethod(const std::optional<QString>& method) {
    const InsertOutcome* outcome = find(method);
    if (!outcome) return std::nullopt;
    return QString(outcome->canonical);
}

std::optional<QString> mergedInsertMethod(const std::optional<QString>& existing,
                                          const std::optional<QString>& next) {
    const InsertOutcome* n = find(next);
    const InsertOutcome* e = find(existing);
    if (!n) return canonicalInsertMethod(existing);
    if (!e) return QString(n->canonical);
    return QString(e->rank > n->rank ? e->canonical : n->canonical);
}

}  // namespace orvel::LocalLearning

#pragma once

#include <QString>

#include <optional>

// What the application has learned on this machine, and the vocabulary of insert outcomes stored
// as a dictation's insert method.
namespace orvel::LocalLearning {

// The canonical form of a stored insert method ("unknown" reads as "unknown_after_injection");
// absent for no value and for anything unrecognised. Matching is exact.
std::optional<QString> canonicalInsertMethod(const std::optional<QString>& method);

// The method to store when a new outcome arrives for a row: the higher-ranked of the two
// canonical forms, the newer one on a tie, so a verified insertion is never downgraded. An
// unrecognised new value keeps the stored one.
std::optional<QString> mergedInsertMethod(const std::optional<QString>& existing,
                                          const std::optional<QString>& next);

}  // namespace orvel::LocalLearning

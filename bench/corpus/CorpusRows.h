#pragma once

#include <random>

#include "store/CorpusStore.h"

// The history the corpus benchmarks measure: dictations of 20 to 200 characters, mostly Chinese
// with English words, one every 630 seconds.
namespace orvel::bench {

inline constexpr double kSecondsBetweenDictations = 630.0;

CorpusStore::NewRow dictationRow(std::mt19937& random, int i);

// Writes `count` dictations in one transaction, advancing `seconds` (the store's clock) before
// each; answers how many were written.
int fillCorpus(CorpusStore& store, double& seconds, std::mt19937& random, int count);

}  // namespace orvel::bench

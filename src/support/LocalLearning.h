#pragma once

#include <QList>
#include <QSet>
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

// The most used learned aliases of the summary.
struct Term {
    QString heard;
    QString canonical;
    qint64 hits = 0;
    bool operator==(const Term&) const = default;
};

// An alias as the summary reads it: the wrong side, the right side, approval and use count.
struct Alias {
    QString heard;
    QString canonical;
    bool approved = false;
    qint64 hits = 0;
};

// What the application has learned on this machine: how many of the newest successful
// dictations were never corrected, the most used aliases, and how recent insertions ended.
struct Snapshot {
    int untouched = 0;
    int sample = 0;
    QList<Term> terms;
    QString insertLine;

    // The correction summary sentence.
    QString countLine() const;
    bool operator==(const Snapshot&) const = default;
};

// Looks at the first 50 ids (newest successful dictations first) and the insert methods in the
// same order; keeps at most 5 approved, used aliases with both sides, most hits first.
Snapshot snapshot(const QList<qint64>& recentSuccessIds, const QSet<qint64>& reviewedIds,
                  const QList<Alias>& aliases, const QList<std::optional<QString>>& insertMethods);

// The insert summary sentence over the first `sample` methods; empty when sample is 0.
QString insertLine(int sample, const QList<std::optional<QString>>& methods);

// The processing-detail line of a stored insert method; absent for unrecognised values.
std::optional<QString> insertDetailLine(const std::optional<QString>& method);

}  // namespace orvel::LocalLearning

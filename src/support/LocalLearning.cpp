/*
 * Summarises recent dictations: how many were left uncorrected, which learned aliases are used
 * most and how insertion turned out. One table of outcomes drives the insertion part: find looks
 * up a stored method, and the other functions take the canonical name, rank, group or detail text
 * from its row. snapshot gathers the figures, and countLine then words the first of them.
 */
#include "LocalLearning.h"

#include <algorithm>
#include <array>

namespace orvel::LocalLearning {

namespace {

// How the insert summary groups the outcomes.
enum class Group { confirmed, user, unverified, failed };

// `stored` is the value looked up and `canonical` the one handed back, so the older-style
// "unknown" comes out as "unknown_after_injection". A higher rank is stronger evidence of success
// and wins a merge.
struct InsertOutcome {
    QLatin1String stored;
    QLatin1String canonical;
    int rank;
    Group group;
    const char* detail;  // UTF-8
};

constexpr std::array<InsertOutcome, 6> kOutcomes = {{
    {QLatin1String("verified_success"), QLatin1String("verified_success"), 3, Group::confirmed,
     "插入：确认写进了光标。"},
    {QLatin1String("user_confirmed"), QLatin1String("user_confirmed"), 2, Group::user,
     "插入：你点了「已出现」。"},
    {QLatin1String("unknown_after_injection"), QLatin1String("unknown_after_injection"), 1,
     Group::unverified, "插入：已经打字，但无法验证光标里有没有出现。"},
    {QLatin1String("unknown"), QLatin1String("unknown_after_injection"), 1, Group::unverified,
     "插入：已经打字，但无法验证光标里有没有出现。"},
    {QLatin1String("likely_failed"), QLatin1String("likely_failed"), 0, Group::failed,
     "插入：打过字，光标里没有看到变化。"},
    {QLatin1String("known_preflight_failure"), QLatin1String("known_preflight_failure"), 0,
     Group::failed, "插入：还没打字，字没有写进光标。"},
}};

constexpr int kSampleLimit = 50;
constexpr int kTermLimit = 5;

// Answers null for an absent method and for one the table does not list, so callers treat both
// alike.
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
    // An unrecognised new outcome leaves the existing one in place, in canonical form.
    if (!n) return canonicalInsertMethod(existing);
    if (!e) return QString(n->canonical);
    // A stronger existing outcome stays: "verified_success" (3) is not lowered by "unknown" (1).
    // On equal ranks the newer wins, so "likely_failed" followed by "known_preflight_failure"
    // gives the latter.
    return QString(e->rank > n->rank ? e->canonical : n->canonical);
}

std::optional<QString> insertDetailLine(const std::optional<QString>& method) {
    const InsertOutcome* outcome = find(method);
    if (!outcome) return std::nullopt;
    return QString::fromUtf8(outcome->detail);
}

QString insertLine(int sample, const QList<std::optional<QString>>& methods) {
    if (sample <= 0) return {};
    // One slot per Group, indexed by its enum value; a new Group needs a larger array and a place
    // in the sum below.
    std::array<qint64, 4> counts{};
    const qsizetype n = std::min<qsizetype>(sample, methods.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (const InsertOutcome* outcome = find(methods[i])) ++counts[int(outcome->group)];
    }
    // Unrecognised methods are left out: with 10 rows of which 7 are known, the line speaks of 7.
    const qint64 total = counts[0] + counts[1] + counts[2] + counts[3];
    if (total == 0) return QStringLiteral("这 %1 条还没记下有没有写进光标。").arg(sample);
    return QStringLiteral(
               "记下插入的 %1 条里，%2 条确认写进了光标，%3 条是你点了「已出现」，"
               "%4 条已打字但无法验证，%5 条没有写进去。")
        .arg(total)
        .arg(counts[int(Group::confirmed)])
        .arg(counts[int(Group::user)])
        .arg(counts[int(Group::unverified)])
        .arg(counts[int(Group::failed)]);
}

Snapshot snapshot(const QList<qint64>& recentSuccessIds, const QSet<qint64>& reviewedIds,
                  const QList<Alias>& aliases, const QList<std::optional<QString>>& insertMethods) {
    Snapshot result;
    result.sample = int(std::min<qsizetype>(kSampleLimit, recentSuccessIds.size()));
    for (int i = 0; i < result.sample; ++i) {
        if (!reviewedIds.contains(recentSuccessIds[i])) ++result.untouched;
    }
    QList<Alias> learned;
    for (const Alias& alias : aliases) {
        // Only approved aliases that have been used and have both texts can be listed.
        if (alias.approved && alias.hits > 0 && !alias.heard.isEmpty() &&
            !alias.canonical.isEmpty()) {
            learned.append(alias);
        }
    }
    // Most hits first, equal hits by heard text, so the few terms kept do not depend on input
    // order unless both are equal.
    std::stable_sort(learned.begin(), learned.end(), [](const Alias& a, const Alias& b) {
        if (a.hits != b.hits) return a.hits > b.hits;
        return a.heard < b.heard;
    });
    for (qsizetype i = 0; i < std::min<qsizetype>(kTermLimit, learned.size()); ++i) {
        result.terms.append(Term{learned[i].heard, learned[i].canonical, learned[i].hits});
    }
    result.insertLine = insertLine(result.sample, insertMethods);
    return result;
}

QString Snapshot::countLine() const {
    if (sample == 0) return QStringLiteral("还没有成功听写。说完一句，这里会记下后来有没有再改。");
    return QStringLiteral("最近 %1 条成功听写里，%2 条后来没有再纠正。").arg(sample).arg(untouched);
}

}  // namespace orvel::LocalLearning

/*
 * Finds address-like spans in recognised text and replaces those that clearly stand for one of the
 * user's addresses. rewrite cleans the whitelist, collects the spans with an "@" and, if the text
 * holds a cue word, the dotted names right after a cue, then drops overlaps and edits the text
 * from its end. choose settles each span by edit distance and may decline, which leaves that span
 * as it was. declared is independent of this path and only sorts typed dictionary entries.
 */
#include "EmailWhitelist.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

#include "Graphemes.h"

namespace orvel {
namespace {

// A range of UTF-16 code units in the text, as the regular-expression services report them.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
};

const QRegularExpression& addressPattern() {
    static const QRegularExpression re(
        QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,24}"));
    return re;
}

// Needs at least one dot and a letter at the start of each label, so "wang.gmail.com" matches and
// "3.14" does not.
const QRegularExpression& dottedPattern() {
    static const QRegularExpression re(
        QStringLiteral("[A-Za-z][A-Za-z0-9]*(?:\\.[A-Za-z][A-Za-z0-9]*)+"));
    return re;
}

// The Unicode option lets \s match spaces outside ASCII too, such as the full-width space common
// in Chinese text.
const QRegularExpression& cueGapPattern() {
    static const QRegularExpression re(QStringLiteral("[\\s,，:：]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QList<Span> atSpans(const QString& text) {
    QList<Span> spans;
    if (!addressPattern().isValid()) return spans;
    auto it = addressPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        spans.append({m.capturedStart(), m.capturedLength()});
    }
    return spans;
}

bool hasEmailCue(const QString& text) {
    const QString lower = text.toLower();
    for (const char* cue : {"发邮件", "邮箱", "email", "发到"}) {
        if (lower.contains(QString::fromUtf8(cue))) return true;
    }
    return false;
}

// A user name and a domain recognised without their "@", starting exactly at `at`.
std::optional<Span> dottedToken(const QString& text, qsizetype at) {
    if (at >= text.size() || !dottedPattern().isValid()) return std::nullopt;
    // Anchoring ties the match to the cue; an ordinary search would run on to a dotted name much
    // later in the text.
    const auto m = dottedPattern().match(text, at, QRegularExpression::NormalMatch,
                                         QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.capturedStart() != at) return std::nullopt;
    const QStringList labels = m.captured().split(QLatin1Char('.'));
    if (labels.size() < 2) return std::nullopt;
    const qsizetype last = labels.last().size();
    // The last label must look like a top-level domain: "wang.gmail.com" ends in 3 characters and
    // passes, "a.b" ends in 1 and is refused.
    if (last < 2 || last > 8) return std::nullopt;
    return Span{m.capturedStart(), m.capturedLength()};
}

// Cues can contain one another: "发邮件到" also holds "邮件到", so the same token may be listed twice.
// The result is therefore neither sorted nor unique until withoutOverlaps has run.
QList<Span> dottedSpans(const QString& text) {
    static const char* const cues[] = {"发邮件到", "发邮件至", "邮件到", "邮箱是",
                                       "邮箱：",   "邮箱:",    "email ", "发到"};
    QList<Span> spans;
    for (const char* cueText : cues) {
        const QString cue = QString::fromUtf8(cueText);
        qsizetype position = 0;
        while (position < text.size()) {
            const qsizetype found = text.indexOf(cue, position, Qt::CaseInsensitive);
            if (found < 0) break;
            // Moving past the cue even when no token follows keeps the loop advancing.
            position = found + cue.size();
            qsizetype tokenStart = position;
            const auto gap = cueGapPattern().match(text, position, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
            if (gap.hasMatch()) tokenStart = gap.capturedEnd();
            if (const auto token = dottedToken(text, tokenStart)) spans.append(*token);
        }
    }
    return spans;
}

// Sorted by start, longer first at equal starts; a span overlapping the last one kept is
// dropped, so each stretch of text is repaired at most once.
QList<Span> withoutOverlaps(QList<Span> spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.length > b.length;
    });
    QList<Span> kept;
    for (const Span& span : spans) {
        // end() is exclusive, so a span that starts exactly where the last one ends is kept.
        if (!kept.isEmpty() && span.start < kept.last().end()) continue;
        kept.append(span);
    }
    return kept;
}

QStringList graphemeList(const QString& text) {
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

}  // namespace

QStringList EmailWhitelist::deduped(const QStringList& whitelist) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : whitelist) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty()) continue;
        // Only the comparison key is lower-cased; the result keeps the user's spelling.
        const QString key = trimmed.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        result.append(trimmed);
    }
    return result;
}

// Keeps two rows of the distance table instead of all of it: previous[j] is the cost of turning
// the first i - 1 characters of x into the first j of y.
int EmailWhitelist::editDistance(const QString& a, const QString& b) {
    const QStringList x = graphemeList(a);
    const QStringList y = graphemeList(b);
    if (x.isEmpty()) return int(y.size());
    if (y.isEmpty()) return int(x.size());
    std::vector<int> previous(size_t(y.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j) previous[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (x[i - 1] == y[j - 1] ? 0 : 1);
            current[size_t(j)] =
                std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        // The finished row moves into previous, which is why the answer is read from there after
        // the loop.
        std::swap(previous, current);
    }
    return previous.back();
}

std::optional<QString> EmailWhitelist::choose(const QString& candidate,
                                              const QStringList& allowed) {
    if (allowed.isEmpty()) return std::nullopt;
    // A single address is taken without any distance check, so every span that reaches this point
    // is replaced by it.
    if (allowed.size() == 1) return allowed.first();
    struct Scored {
        QString address;
        int distance;
    };
    const QString lower = candidate.toLower();
    std::vector<Scored> scored;
    scored.reserve(size_t(allowed.size()));
    for (const QString& address : allowed) {
        scored.push_back({address, editDistance(lower, address.toLower())});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.distance < b.distance; });
    // At least two entries remain here, so scored[1] exists. A repeated address would tie with
    // itself and be refused as unclear, hence the need for a deduped list.
    const int best = scored[0].distance;
    // With a best distance of 1, a runner-up at 2 is too close and one at 3 is far enough.
    if (best + 1 >= scored[1].distance) return std::nullopt;
    // A candidate of 8 characters may be at most 4 edits away; at 5 the test is 8 < 10 and it is
    // refused.
    if (Graphemes::count(candidate) < 2 * qsizetype(best)) return std::nullopt;
    return scored[0].address;
}

EmailWhitelist::Rewrite EmailWhitelist::rewrite(const QString& text, const QStringList& whitelist) {
    const QStringList allowed = deduped(whitelist);
    if (allowed.isEmpty() || text.isEmpty()) return {text, {}};

    QList<Span> spans = atSpans(text);
    if (hasEmailCue(text)) spans += dottedSpans(text);
    spans = withoutOverlaps(spans);

    QSet<QString> allowedLower;
    for (const QString& address : allowed) allowedLower.insert(address.toLower());

    // Right to left, so a replacement never moves the spans still to come.
    Rewrite result{text, {}};
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        const QString original = result.text.mid(span->start, span->length);
        // A span that already equals a whitelisted address, ignoring case, keeps the spelling it
        // has in the text.
        if (allowedLower.contains(original.toLower())) continue;
        const auto address = choose(original, allowed);
        if (!address) continue;
        result.text.replace(span->start, span->length, *address);
        // The walk goes backwards, so prepending restores text order.
        result.replacements.prepend({original, *address});
    }
    return result;
}

EmailWhitelist::Declaration EmailWhitelist::declared(const QString& entry) {
    const QString trimmed = entry.trimmed();
    for (const char* prefixText : {"邮箱白名单", "邮箱：", "邮箱:"}) {
        const QString prefix = QString::fromUtf8(prefixText);
        if (!trimmed.startsWith(prefix)) continue;
        const QString rest = trimmed.mid(prefix.size()).trimmed();
        // A prefix with nothing after it declares no address: "邮箱：" alone comes back as a word,
        // prefix included.
        if (!rest.isEmpty()) return {QStringLiteral("email"), rest};
    }
    return {QStringLiteral("word"), trimmed};
}

}  // namespace orvel

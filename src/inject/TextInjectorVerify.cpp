#include <QList>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

#include "TextInjector.h"
#include "support/Log.h"

// The verdict, the last step of an insertion: reading the target back after typing and judging
// whether the text arrived.

namespace orvel {
namespace {

using namespace std::chrono_literals;

// The field's own line breaks (U+2028, U+2029, CR LF, a lone CR) read as "\n". A CR LF pair
// shrinks to one unit, so offsets into the field move back by the pairs before them.
QString normalized(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;
        out += c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ? QChar(u'\n') : c;
    }
    return out;
}

qint64 normalizedOffset(const QString& s, qint64 offset) {
    qint64 dropped = 0;
    for (qsizetype i = 0; i + 1 < s.size() && i < offset; ++i) {
        if (s[i] == u'\r' && s[i + 1] == u'\n') ++dropped;
    }
    return offset - dropped;
}

// Where the caret was before typing, in the normalised text when the value was readable.
std::optional<qint64> caretOf(const TextSnapshot& snapshot) {
    if (!snapshot.selection) return std::nullopt;
    const qint64 location = snapshot.selection->location;
    return snapshot.value ? normalizedOffset(*snapshot.value, location) : location;
}

// The same code points, in any order.
bool sameCodePoints(QStringView got, QStringView want) {
    QList<uint> a = got.toUcs4();
    QList<uint> b = want.toUcs4();
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// The typed text stands in the field starting at `start` (the old caret, or over the old
// selection), each character as typed or with its code points in another order: a word
// processor reorders the parts of an emoji joined by ZWJ as it takes them, and holds the
// character all the same.
bool showsAt(QStringView after, qint64 start, QStringView typed) {
    if (start < 0 || start + typed.size() > after.size()) return false;
    const QStringView got = after.mid(start, typed.size());
    if (got == typed) return true;
    const QString want = typed.toString();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, want);
    qsizetype at = 0;
    for (qsizetype next = characters.toNextBoundary(); next > at;
         next = characters.toNextBoundary()) {
        const QStringView part = got.mid(at, next - at);
        const QStringView wanted = QStringView(want).mid(at, next - at);
        if (part != wanted && !sameCodePoints(part, wanted)) return false;
        at = next;
    }
    return at == typed.size();
}

// The field is the old value with the typed text inserted whole at some point: for fields
// whose caret could not be read.
bool insertedWhole(const QString& before, const QString& after, const QString& typed) {
    const qint64 b = before.size();
    if (after.size() != b + typed.size()) return false;
    qint64 prefix = 0;
    while (prefix < b && before[prefix] == after[prefix]) ++prefix;
    qint64 suffix = 0;
    while (suffix < b && before[b - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    // Inserting at k keeps before[0, k) in front and before[k, b) behind.
    for (qint64 k = std::max<qint64>(0, b - suffix); k <= prefix; ++k) {
        if (showsAt(after, k, typed)) return true;
    }
    return false;
}

// after is before with `beginning` inserted at the caret (anywhere, when the caret is unknown)
// and possibly more behind it.
bool beginningInPlace(const QString& before, const QString& after, std::optional<qint64> caret,
                      QStringView beginning) {
    const qint64 b = before.size();
    if (after.size() < b + beginning.size()) return false;
    qint64 prefix = 0;
    while (prefix < b && before[prefix] == after[prefix]) ++prefix;
    qint64 suffix = 0;
    while (suffix < b && before[b - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
    // Inserting at k keeps before[0, k) in front and, when k is not known, before[k, b) at the
    // end.
    if (caret) return *caret >= 0 && *caret <= prefix && showsAt(after, *caret, beginning);
    for (qint64 k = std::max<qint64>(0, b - suffix); k <= prefix; ++k) {
        if (showsAt(after, k, beginning)) return true;
    }
    return false;
}

// How far after holds typed, put in at start, from `from` on, in whole characters: a character
// whose code points the field holds in another order (a word processor reorders the parts of
// an emoji joined by ZWJ) is held all the same, and an offer to paste it would repeat it.
qsizetype heldThrough(const QString& after, qint64 start, const QString& typed, qsizetype from) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, typed);
    characters.setPosition(from);
    qsizetype at = from;
    for (qsizetype next = characters.toNextBoundary(); next > at;
         next = characters.toNextBoundary()) {
        const QStringView want = QStringView(typed).mid(at, next - at);
        if (start + next > after.size()) break;
        const QStringView got = QStringView(after).mid(start + at, next - at);
        if (got != want && !sameCodePoints(got, want)) break;
        at = next;
    }
    return at;
}

int unitsNeeded(qint64 typedUnits) {
    return std::max(1, int(std::ceil(0.8 * double(typedUnits))));
}

}  // namespace

bool TextInjector::shows(const TextSnapshot& before, const TextSnapshot& after,
                         const QString& typed) {
    const QString typedText = normalized(typed);
    const std::optional<qint64> caretBefore = caretOf(before);
    if (!after.value) {
        return caretBefore && after.selection &&
               *caretOf(after) - *caretBefore >= unitsNeeded(typedText.size());
    }
    const QString a = normalized(*after.value);
    if (!before.value) return caretBefore && showsAt(a, *caretBefore, typedText);
    const QString b = normalized(*before.value);
    return a != b &&
           ((caretBefore && showsAt(a, *caretBefore, typedText)) || insertedWhole(b, a, typedText));
}

std::optional<qsizetype> TextInjector::shownBeginning(const TextSnapshot& before,
                                                      const TextSnapshot& after,
                                                      const QString& typed,
                                                      const std::vector<qsizetype>& batchEnds) {
    if (!before.value || !after.value) return std::nullopt;
    const QString typedText = normalized(typed);
    // Offsets into the typed text must mean the same in both forms.
    if (typedText.size() != typed.size()) return std::nullopt;
    const QString a = normalized(*after.value);
    const QString b = normalized(*before.value);
    const qsizetype grown = a.size() - b.size();
    if (grown > 0 && grown < typedText.size() && insertedWhole(b, a, typedText.left(grown))) {
        return grown;
    }
    // Typing stops at a batch the field does not show as typed, and that batch may have
    // arrived in part or out of order: the batches before it stand in place.
    const std::optional<qint64> caret = caretOf(before);
    for (auto end = batchEnds.rbegin(); end != batchEnds.rend(); ++end) {
        if (*end <= 0 || *end >= typedText.size()) continue;
        if (beginningInPlace(b, a, caret, QStringView(typedText).left(*end))) return *end;
    }
    return std::nullopt;
}

qsizetype TextInjector::shownPart(const TextSnapshot& before, const TextSnapshot& after,
                                  const QString& typed) {
    if (!before.value || !after.value) {
        // Without the texts, how far the caret has come: in the same terms only when neither
        // read had one.
        if (before.value || after.value || !before.selection || !after.selection) return 0;
        return qsizetype(std::clamp<qint64>(after.selection->location - before.selection->location,
                                            0, typed.size()));
    }
    const std::optional<qint64> caret = caretOf(before);
    const QString typedText = normalized(typed);
    const QString a = normalized(*after.value);
    const QString b = normalized(*before.value);
    for (qsizetype n = std::min(a.size() - b.size(), typedText.size()); n > 0; --n) {
        if (beginningInPlace(b, a, caret, QStringView(typedText).left(n))) return n;
    }
    return 0;
}

std::optional<TextInjector::Verdict> TextInjector::classify(const TextSnapshot& before,
                                                            const TextSnapshot& after,
                                                            const QString& typed,
                                                            bool requireChange) {
    const QString typedText = normalized(typed);
    const qint64 typedUnits = typedText.size();
    const int need = unitsNeeded(typedUnits);
    const std::optional<qint64> caretBefore = caretOf(before);

    bool selectionOK = false;
    if (caretBefore && after.selection) {
        const qint64 caretAfter = *caretOf(after);
        const qint64 moved = caretAfter - *caretBefore;
        logEvent("insert selection before=%lld after=%lld moved=%lld need=%d", *caretBefore,
                 caretAfter, moved, need);
        selectionOK = moved >= need;
    }
    if (!after.value) {
        // Nothing to read the text from: a caret that moved far enough is the only evidence.
        if (!selectionOK) return std::nullopt;
        return Verdict{QStringLiteral("verified_success"), QStringLiteral("sel"),
                       QStringLiteral("ok"), 0};
    }
    const QString a = normalized(*after.value);
    std::optional<QString> b;
    if (before.value) {
        b = normalized(*before.value);
        logEvent("insert length before=%lld after=%lld typedUTF16=%lld need=%d",
                 static_cast<long long>(b->size()), static_cast<long long>(a.size()),
                 static_cast<long long>(typedUnits), need);
        if (requireChange && a == *b) return std::nullopt;
    }
    // A readable field must show the text itself: growth or a moved caret also comes from a
    // field that kept only part of it.
    const bool arrived = (caretBefore && showsAt(a, *caretBefore, typedText)) ||
                         (b && insertedWhole(*b, a, typedText));
    if (!arrived) return std::nullopt;
    return Verdict{QStringLiteral("verified_success"),
                   selectionOK ? QStringLiteral("both") : QStringLiteral("len"),
                   QStringLiteral("ok"), 0};
}

QCoro::Task<TextInjector::Verdict> TextInjector::verifyAfterInjection(
    TextSnapshot before, QString typed, std::vector<qsizetype> batchEnds, qsizetype sent,
    bool stoppedGrowing, CancelToken task) {
    QPointer<TextInjector> self(this);
    TextSnapshot after;
    int atMs = 0;
    // A field seen to stop taking keys has just been watched showing nothing new: one check.
    const std::vector<std::chrono::milliseconds> pauses =
        stoppedGrowing ? std::vector{150ms} : std::vector{150ms, 150ms, 300ms};
    for (const std::chrono::milliseconds pause : pauses) {
        // A cancelled task cuts the wait short, but the checks still run.
        auto sleeping = ports_.scheduler.sleep(pause, task);
        co_await std::move(sleeping);
        if (!self) co_return Verdict{};
        atMs += int(pause.count());
        QCoro::Task<TextSnapshot> snapshotting = watch_.focusRead(before.element);
        after = co_await std::move(snapshotting);
        if (!self) co_return Verdict{};
        // Another element's text proves nothing of the field the keys were typed into.
        if (FieldWatch::focusLeft(before.element, after)) {
            logEvent("insert verify: the focus moved to another element");
            co_return Verdict{QStringLiteral("likely_failed"), QStringLiteral("moved"),
                              QStringLiteral("focus-moved"), atMs};
        }
        if (std::optional<Verdict> v = classify(before, after, typed, true)) {
            v->atMs = atMs;
            co_return *v;
        }
    }
    // A busy field may show what was tapped after the last check, all of the text or the
    // beginning typing stopped after: read on while it shows more, or the offer would hold
    // text the field then holds. Typing that stopped had a batch the field did not show in
    // time, and a field that keeps only part of the text (a length limit) never shows the
    // rest: it reads on only as long as a batch shown in good time takes, and not at all when
    // the field was seen to stop taking keys.
    if (!stoppedGrowing && sent > 0 && (after.value || after.selection) &&
        !shows(before, after, typed.left(sent))) {
        const Date checked = ports_.scheduler.now();
        TextSnapshot last;
        const QString tapped = typed.left(sent);
        QCoro::Task<FieldRead> reading = watch_.readUntil(
            [before, tapped](const TextSnapshot& read) { return shows(before, read, tapped); },
            before.element, FieldWatch::focusConfirmPause, task, &last,
            sent < typed.size() ? watch_.shownInTime() : std::chrono::milliseconds{},
            [before, tapped](const TextSnapshot& read) { return shownPart(before, read, tapped); });
        const FieldRead late = co_await std::move(reading);
        if (!self) co_return Verdict{};
        if (last.value || last.selection) after = last;
        atMs += int(std::lround((ports_.scheduler.now() - checked) * 1000));
        if (late == FieldRead::focusMoved) {
            co_return Verdict{QStringLiteral("likely_failed"), QStringLiteral("moved"),
                              QStringLiteral("focus-moved"), atMs};
        }
        if (late == FieldRead::shown) {
            if (std::optional<Verdict> v = classify(before, after, typed, true)) {
                v->atMs = atMs;
                co_return *v;
            }
        }
    }
    if (std::optional<qsizetype> shown = shownBeginning(before, after, typed, batchEnds)) {
        const std::optional<qint64> caret = caretOf(before);
        const QString typedText = normalized(typed);
        if (caret && after.value && typedText.size() == typed.size()) {
            *shown = heldThrough(normalized(*after.value), *caret, typedText, *shown);
        }
        co_return Verdict{QStringLiteral("likely_failed"), QStringLiteral("partial"),
                          QStringLiteral("partial"), atMs, *shown};
    }
    if (after.value || after.selection) {
        co_return Verdict{QStringLiteral("likely_failed"), QStringLiteral("no-change"),
                          QStringLiteral("ax-unchanged"), atMs};
    }
    co_return Verdict{QStringLiteral("unknown_after_injection"), QStringLiteral("unknown"),
                      QStringLiteral("ax-unreadable"), atMs};
}

}  // namespace orvel

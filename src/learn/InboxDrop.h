#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "AliasStore.h"

namespace orvel {

// The inbox file format: alias suggestions, one per line, and the receipt that answers a file.
// Pure functions.
class InboxDrop {
  public:
    struct Row {
        QString wrong;
        QString right;
        QString source;
        QString context;
        QString before;
        QString after;

        // Source and context, the non-empty ones joined by " · ".
        QString origin() const;
        // "原句：" before and " → 改后：" after, each part only when present.
        QString example() const;
        bool operator==(const Row&) const = default;
    };

    // The verdict on one line; its raw value is what the receipt shows.
    enum class Admit {
        pending,
        kept,
        refusedApproved,
        refusedKnown,
        refusedShort,
        refusedSplit,
        notAlias
    };

    struct ReceiptLine {
        QString wrong;
        QString right;
        // A verdict's raw value, or why a file was not read at all.
        QString result;
    };

    // One row per data line; blank lines, "#" comments and header lines are skipped.
    static QList<Row> parse(const QString& text, const QString& fallbackSource);
    // A line's columns: tab-separated, else exactly two comma-separated, else the whole line.
    static QStringList columns(const QString& line);
    // knownTerms are lower-cased.
    static Admit screen(const Row& row, const QSet<QString>& knownTerms);
    // The right side names more than one word (" / " or "、" between non-empty parts).
    static bool rightIsSplit(const QString& right);
    // The verdict of the alias store replaces a pending screen.
    static Admit fromSuggestion(AliasStore::Suggestion suggestion);
    static QString receipt(const QList<ReceiptLine>& lines);
};

QString rawValue(InboxDrop::Admit admit);

template <typename Enum>
std::optional<Enum> fromRaw(const QString& raw);
template <>
std::optional<InboxDrop::Admit> fromRaw<InboxDrop::Admit>(const QString& raw);

}  // namespace orvel

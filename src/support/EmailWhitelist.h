#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

// Repairs e-mail addresses in recognised text against the user's own addresses: address-like
// spans (with an "@", or dotted names spoken after a cue such as "邮箱") are replaced by the
// closest whitelisted address when the choice is clear. Pure and stateless; any thread.
class EmailWhitelist {
  public:
    struct Replacement {
        QString span;     // the text that was replaced
        QString address;  // the whitelisted address put in its place
        bool operator==(const Replacement&) const = default;
    };
    struct Rewrite {
        QString text;
        QList<Replacement> replacements;  // in text order
    };
    struct Declaration {
        QString kind;  // "email" or "word"
        QString term;
        bool operator==(const Declaration&) const = default;
    };

    static Rewrite rewrite(const QString& text, const QStringList& whitelist);
    // Reads a typed dictionary entry: "邮箱白名单", "邮箱：" or "邮箱:" before a non-empty rest
    // declares that rest as an address; anything else is a word.
    static Declaration declared(const QString& entry);

    // The whitelisted address a candidate stands for: the only address of a one-entry list, or
    // the closest one when it is at least two edits closer than the runner-up and the candidate
    // is at least twice as long as its distance. `allowed` must already be cleaned (deduped).
    static std::optional<QString> choose(const QString& candidate, const QStringList& allowed);
    // Levenshtein distance over user-perceived characters.
    static int editDistance(const QString& a, const QString& b);
    // Trimmed, non-empty entries, the first spelling of each address (ignoring case) kept.
    static QStringList deduped(const QStringList& whitelist);
};

}  // namespace orvel

/*
 * Converts a keyword's script to its stored code and back, and derives it from the term's
 * characters.
 */
#include "KeywordScript.h"

#include "ScriptPatterns.h"

namespace orvel {

QString rawValue(KeywordScript script) {
    return script == KeywordScript::chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

template <>
std::optional<KeywordScript> fromRaw<KeywordScript>(const QString& raw) {
    // The match is exact: "ZH" gives nothing.
    if (raw == QLatin1String("zh")) return KeywordScript::chinese;
    if (raw == QLatin1String("en")) return KeywordScript::english;
    return std::nullopt;
}

// One Han character is enough: "微信 app" is chinese.
KeywordScript scriptOf(const QString& term) {
    return ScriptPatterns::han().match(term).hasMatch() ? KeywordScript::chinese
                                                        : KeywordScript::english;
}

}  // namespace orvel

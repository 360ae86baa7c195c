#pragma once

#include <QString>

#include <array>
#include <optional>

namespace orvel {

// The script of a dictionary term: "zh" when it holds a Han character, else "en".
enum class KeywordScript { chinese, english };

inline constexpr std::array<KeywordScript, 2> allKeywordScripts = {KeywordScript::chinese,
                                                                   KeywordScript::english};

QString rawValue(KeywordScript script);

template <typename Enum>
std::optional<Enum> fromRaw(const QString& raw);
template <>
std::optional<KeywordScript> fromRaw<KeywordScript>(const QString& raw);

// The script a term is filed under.
KeywordScript scriptOf(const QString& term);

}  // namespace orvel

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::server {

// Text checks on client-supplied UTF-8. Invalid input never throws: the checks answer false and
// the transforms leave bytes they cannot decode as they are.

bool isValidUtf8(std::string_view text);

// Appends the code point as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// True when the text holds a C0 or C1 control character other than tab, line feed and carriage
// return.
bool hasControlCharacters(std::string_view text);

// The number of user-perceived characters: extended grapheme clusters as ICU's character break
// iterator finds them (UAX #29), the same rule as Qt's QTextBoundaryFinder that the application
// cuts keyterms with. A CR LF pair is one cluster, a flag is one, a ZWJ sequence is one. nullopt
// for invalid UTF-8.
std::optional<std::size_t> graphemeCount(std::string_view text);

// The text without Unicode white space at either end (ASCII spaces and line breaks, no-break
// and ideographic spaces, the line and paragraph separators, ...).
std::string_view trimSpace(std::string_view text);

// Lower case for comparisons that ignore case, over the whole of Unicode's simple mappings that
// the C library knows.
std::string lowerCase(std::string_view text);

}  // namespace orvel::server

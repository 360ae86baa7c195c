/*
 * Checks and transforms UTF-8 text by walking it one code point at a time. decodeAt does the
 * strict validation, and its callers differ in how they treat bytes it rejects: isValidUtf8 fails,
 * hasControlCharacters and lowerCase step over one byte, and trimSpace counts them as content.
 * graphemeCount validates first and then leaves the segmentation to ICU.
 */
#include "Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>

#include <cwctype>
#include <locale>
#include <optional>

namespace orvel::server {

namespace {

struct Decoded {
    // A NUL character also decodes to 0, with length 1, so success has to be read from length.
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0 when the bytes at the position are not valid UTF-8
};

// Needs pos < text.size(), as the lead byte is read before any bounds check. Example: E2 82 AC
// starts with 0x2, becomes 0x82 after the second byte and 0x20AC after the third.
Decoded decodeAt(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) return {lead, 1};
    // C0 and C1 could only begin overlong forms, so they are left out here and the overlong test
    // below needs no case for two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text is invalid; the loop below relies on this check to
    // stay in bounds.
    if (pos + length > text.size()) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    // The lead byte F4 alone would allow values up to 0x13FFFF, hence the separate upper limit.
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {};
    return {value, length};
}

bool isSpace(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The C.UTF-8 locale maps all of Unicode; without it only ASCII is folded.
const std::ctype<wchar_t>* unicodeCtype() {
    // Built once, on first use, and kept for the life of the program. The facet belongs to the
    // locale, so the returned pointer stays valid for as long.
    static const std::optional<std::locale> locale = []() -> std::optional<std::locale> {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    }();
    return locale ? &std::use_facet<std::ctype<wchar_t>>(*locale) : nullptr;
}

}  // namespace

// Does not validate: the caller has to pass a real code point, no surrogate and nothing past
// U+10FFFF. Example: U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decodeAt(text, pos);
        if (decoded.length == 0) return false;
        pos += decoded.length;
    }
    return true;
}

bool hasControlCharacters(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decodeAt(text, pos);
        if (decoded.length == 0) {
            // Undecodable bytes are not reported. A lone 0x85 byte, for instance, is not taken for
            // the C1 control U+0085, so false does not mean that the text is valid.
            ++pos;
            continue;
        }
        const char32_t c = decoded.codePoint;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F)) {
            return true;
        }
        pos += decoded.length;
    }
    return false;
}

std::optional<std::size_t> graphemeCount(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // One break iterator per thread: creating one loads ICU's rules, using one is not
    // thread-safe.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // status reflects creation only on a thread's first call; later calls skip the initialiser. If
    // that left the iterator null, the thread gets nullopt from then on.
    if (U_FAILURE(status) || !iterator) return std::nullopt;
    // Reads the caller's bytes in place, without a copy.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        return std::nullopt;
    }
    // Replaces the text of the previous call, whose bytes may be gone by now, so it has to come
    // before any movement of the iterator.
    iterator->setText(utext, status);
    std::size_t count = 0;
    if (U_SUCCESS(status)) {
        // first() stands at 0 and each next() reaches the end of one cluster: "a", CR LF, "b"
        // gives the boundaries 1, 3 and 4, so the count is 3. Empty text gives 0.
        iterator->first();
        while (iterator->next() != icu::BreakIterator::DONE) ++count;
    }
    // The iterator keeps its own clone of the text; the original can go.
    utext_close(utext);
    if (U_FAILURE(status)) return std::nullopt;
    return count;
}

std::string_view trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decodeAt(text, begin);
        if (decoded.length == 0 || !isSpace(decoded.codePoint)) break;
        begin += decoded.length;
    }
    // UTF-8 is decoded forwards, so the end is found by remembering where the last non-space
    // character stopped. For " a b " begin is 1 and end moves to 2, then 4, which leaves "a b".
    // Text of spaces alone leaves begin equal to end.
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        const auto decoded = decodeAt(text, pos);
        const std::size_t step = decoded.length == 0 ? 1 : decoded.length;
        if (decoded.length == 0 || !isSpace(decoded.codePoint)) end = pos + step;
        pos += step;
    }
    return text.substr(begin, end - begin);
}

std::string lowerCase(std::string_view text) {
    const auto* ctype = unicodeCtype();
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decodeAt(text, pos);
        if (decoded.length == 0) {
            out.push_back(text[pos++]);
            continue;
        }
        char32_t c = decoded.codePoint;
        // ASCII is folded by hand, so it works without the locale.
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        } else if (ctype != nullptr) {
            // Maps one code point to one, but the encoded length can change, so byte positions in
            // the result need not match those in the input.
            c = static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(c)));
        }
        appendUtf8(out, c);
        pos += decoded.length;
    }
    return out;
}

}  // namespace orvel::server

/*
 * Parses a multipart speech upload and checks it against a fixed field order. The boundary is
 * taken from the content type, the body is split into parts, and one index then walks over them:
 * model, keyterms, file. The first rule that is broken ends the parse with a reason for the
 * client. The parts and the resulting audio are views into the caller's body, which must therefore
 * outlive them, while the model and the keyterms are copied.
 */
#include "SpeechUpload.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "Utf8.h"
#include "WavCheck.h"

namespace orvel::server {

namespace {

constexpr std::string_view kCrlf = "\r\n";
// Bounds the header block of one part, measured up to the blank line that ends it.
constexpr std::size_t kMaxPartHeaderBytes = 4096;
// One more than a valid upload has, so that a ninth keyterm is reported as such.
constexpr std::size_t kMaxParts = 1 + SpeechUpload::kMaxKeyterms + 1 + 1;

// The characters pass through unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 would be where char is signed.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimAscii(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of `name` in a header value of the form `type; a=b; c="d"`; nullopt when absent.
std::optional<std::string> headerParameter(std::string_view value, std::string_view name) {
    // In `form-data; name="file"; filename="a.wav"` the search for filename starts at the first
    // semicolon, reads name as "file", moves on to the next semicolon and returns "a.wav". Keys
    // are compared in lower case, so `name` must be passed in lower case; the first match wins.
    std::size_t pos = value.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = trimAscii(value.substr(pos + 1));
        const auto equals = rest.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string key = lowerAscii(trimAscii(rest.substr(0, equals)));
        rest = trimAscii(rest.substr(equals + 1));
        std::string parsed;
        std::size_t consumed = 0;
        if (!rest.empty() && rest.front() == '"') {
            const auto close = rest.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;
            parsed = std::string(rest.substr(1, close - 1));
            consumed = close + 1;
        } else {
            // find gives npos when no parameter follows; the minimum turns that into the end of
            // the text.
            consumed = std::min(rest.find(';'), rest.size());
            parsed = std::string(trimAscii(rest.substr(0, consumed)));
        }
        if (key == name) return parsed;
        // The search resumes behind the parsed value, so a semicolon inside quotes does not split
        // it.
        const auto next = rest.find(';', consumed);
        if (next == std::string_view::npos) return std::nullopt;
        // next counts from the start of rest, so value has to become rest before pos is used
        // again.
        value = rest;
        pos = next;
    }
    return std::nullopt;
}

// One field of the body. The content is a view into that body and is not copied; fileName stays
// unset when the header has no filename, which is how a plain field differs from a file.
struct Part {
    std::string name;
    std::optional<std::string> fileName;
    std::string contentType;
    std::string_view content;
};

// Reads the headers of one part; false when they are not form-data headers.
bool readPartHeaders(std::string_view block, Part& part) {
    bool haveDisposition = false;
    while (!block.empty()) {
        const auto end = block.find(kCrlf);
        // The last line has no CRLF after it; end is then npos, and the line runs to the end of
        // the block.
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string header = lowerAscii(trimAscii(line.substr(0, colon)));
        const std::string_view value = trimAscii(line.substr(colon + 1));
        if (header == "content-disposition") {
            if (lowerAscii(value.substr(0, value.find(';'))) != "form-data") return false;
            auto name = headerParameter(value, "name");
            if (!name) return false;
            part.name = std::move(*name);
            part.fileName = headerParameter(value, "filename");
            haveDisposition = true;
        } else if (header == "content-type") {
            part.contentType = lowerAscii(trimAscii(value.substr(0, value.find(';'))));
        }
    }
    // Without a Content-Disposition header the part has no name, so it is refused even if its
    // other headers can be read.
    return haveDisposition;
}

// Splits the body into its parts; nullopt when it is not a well-formed multipart body.
std::optional<std::vector<Part>> splitParts(std::string_view body, std::string_view boundary,
                                            std::string& why) {
    const std::string dashBoundary = "--" + std::string(boundary);
    // The line break before a boundary belongs to the delimiter and not to the content. For the
    // boundary X, the content `abc` is followed by CRLF and `--X`, and the part keeps exactly
    // three bytes. Only the first boundary has no line break before it.
    const std::string delimiter = "\r\n" + dashBoundary;
    if (!body.starts_with(dashBoundary)) {
        why = "the body does not start with its boundary";
        return std::nullopt;
    }
    std::vector<Part> parts;
    std::size_t pos = dashBoundary.size();
    for (;;) {
        // pos stands just behind a boundary here. Two dashes close the body, a CRLF opens another
        // part, and anything else counts as malformed.
        if (body.substr(pos, 2) == "--") {
            const std::string_view rest = body.substr(pos + 2);
            if (!rest.empty() && rest != kCrlf) {
                why = "data after the closing boundary";
                return std::nullopt;
            }
            return parts;
        }
        if (body.substr(pos, 2) != kCrlf) break;
        pos += 2;
        // The limit is 1 + 8 + 1 + 1 = 11 parts. A model, nine keyterms and a file still get
        // through to parse, which can then name the keyterms as the problem; a twelfth part stops
        // here.
        if (parts.size() == kMaxParts) {
            why = "too many fields";
            return std::nullopt;
        }
        const auto headerEnd = body.find("\r\n\r\n", pos);
        if (headerEnd == std::string_view::npos || headerEnd - pos > kMaxPartHeaderBytes) break;
        Part part;
        if (!readPartHeaders(body.substr(pos, headerEnd - pos), part)) {
            why = "a field without form-data headers";
            return std::nullopt;
        }
        const std::size_t contentStart = headerEnd + 4;
        // The search starts right behind the blank line, so an empty field, whose delimiter
        // follows at once, is found with a content of no bytes.
        const auto next = body.find(delimiter, contentStart);
        if (next == std::string_view::npos) break;
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(std::move(part));
        pos = next + delimiter.size();
    }
    why = "the multipart body is malformed or cut short";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SpeechUpload::keytermProblem(std::string_view term) {
    if (!isValidUtf8(term) || hasControlCharacters(term)) return "a keyterm is not plain text";
    if (trimSpace(term).empty()) return "a keyterm is empty";
    // A term whose graphemes cannot be counted gets the largest possible value and is refused as
    // too long.
    if (graphemeCount(term).value_or(SIZE_MAX) > SpeechUpload::kMaxKeytermLength) {
        return "a keyterm is longer than 50 characters";
    }
    return std::nullopt;
}

std::string SpeechUpload::boundaryOf(std::string_view contentType) {
    if (lowerAscii(trimAscii(contentType.substr(0, contentType.find(';')))) !=
        "multipart/form-data") {
        return {};
    }
    auto boundary = headerParameter(contentType, "boundary");
    // MIME allows a boundary at most 70 characters. An empty result means refusal to parse, so the
    // missing, empty and overlong cases need no reasons of their own.
    if (!boundary || boundary->empty() || boundary->size() > 70) return {};
    return *boundary;
}

tl::expected<SpeechUpload, std::string> SpeechUpload::parse(std::string_view contentType,
                                                            std::string_view body) {
    const std::string boundary = boundaryOf(contentType);
    if (boundary.empty())
        return tl::make_unexpected("expected multipart/form-data with a boundary");
    std::string why;
    auto parts = splitParts(body, boundary, why);
    if (!parts) return tl::make_unexpected(why);

    SpeechUpload upload;
    std::size_t index = 0;
    // The model must be a plain field: one sent with a file name is refused like one that is
    // missing.
    if (parts->empty() || (*parts)[0].name != "model" || (*parts)[0].fileName) {
        return tl::make_unexpected("the first field must be \"model\"");
    }
    upload.model = std::string((*parts)[0].content);
    if (upload.model != kModel) return tl::make_unexpected("unknown model");
    ++index;

    // The loop ends at the first part with another name, which leaves index where the file has to
    // be.
    for (; index < parts->size() && (*parts)[index].name == "keyterm"; ++index) {
        // Checked before the term is added, so eight are accepted and the ninth is refused.
        if (upload.keyterms.size() == kMaxKeyterms)
            return tl::make_unexpected("more than 8 keyterms");
        if (auto problem = SpeechUpload::keytermProblem((*parts)[index].content)) {
            return tl::make_unexpected(*problem);
        }
        upload.keyterms.emplace_back((*parts)[index].content);
    }

    if (index == parts->size()) return tl::make_unexpected("the field \"file\" is missing");
    const Part& file = (*parts)[index];
    if (file.name != "file") return tl::make_unexpected("unexpected field before \"file\"");
    if (!file.fileName || file.fileName->empty())
        return tl::make_unexpected("the file has no file name");
    if (file.contentType != "audio/wav" && file.contentType != "audio/x-wav" &&
        file.contentType != "audio/wave") {
        return tl::make_unexpected("the file must be audio/wav");
    }
    // Fields after the file are refused before its audio is looked at.
    if (index + 1 != parts->size()) return tl::make_unexpected("the field \"file\" must come last");
    if (auto problem = WavCheck::problem(file.content)) return tl::make_unexpected(*problem);
    upload.wav = file.content;
    return upload;
}

}  // namespace orvel::server

/*
 * The constructor builds one JSON body with a fixed-width number field per term and notes where
 * each field starts; next() copies it and fills in the push number. After construction only the
 * atomic counter changes.
 */
#include "LexiconRewrites.h"

#include <cstdio>

namespace orvel::server::test {

LexiconRewrites::LexiconRewrites(int terms, std::size_t padding) {
    const std::string tail = std::string(padding, 'x') +
                             R"(","script":"en","source":"manual","approved":true,)"
                             R"("protected":false,"score":1.5,"updatedAt":)";
    body_ = R"({"terms":[)";
    for (int i = 0; i < terms; ++i) {
        if (i > 0) body_ += ',';
        body_ += R"({"term":"term-)" + std::to_string(i) + "-" + tail;
        stamps_.push_back(body_.size());
        body_ += std::string(kStampWidth - 1, ' ') + "0" + R"(,"deleted":false})";
    }
    body_ += R"(],"aliases":[]})";
}

std::string LexiconRewrites::next() {
    char stamp[kStampWidth + 1];
    // Right-aligned to nine characters: push 12 becomes seven spaces and "12", so no offset moves.
    std::snprintf(stamp, sizeof stamp, "%*d", kStampWidth, ++pushes_);  // JSON allows spaces
    std::string body = body_;
    for (const std::size_t at : stamps_) body.replace(at, kStampWidth, stamp);
    return body;
}

}  // namespace orvel::server::test

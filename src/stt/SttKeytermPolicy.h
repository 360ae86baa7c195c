#pragma once

#include <QStringList>

namespace orvel {

// The key terms sent with a re-transcription so that the recogniser listens for the user's own
// words. Pure; any thread.
class SttKeytermPolicy {
  public:
    static constexpr int maxTerms = 8;
    static constexpr int maxCharacters = 80;

    // At most eight trimmed, non-empty terms in their given order, each cut to 80 characters;
    // a term equal to an earlier one ignoring case is left out. Every run of control characters
    // (line breaks, tabs, C1 controls) becomes one space first.
    static QStringList verification(const QStringList& terms);

    // What a speech upload sends of the terms verification() kept: each cut to its first 50
    // user-perceived characters, the backend's limit, empty cuts left out.
    static constexpr int uploadCharacters = 50;
    static QStringList uploadTerms(const QStringList& verificationTerms);
};

}  // namespace orvel

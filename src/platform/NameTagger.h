#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace orvel {

// Finds the names of people, places and organisations in a text. Implementations keep no
// state between calls and may be used from any thread (the documents index runs off the main
// thread).
class NameTagger {
  public:
    enum class Tag { other, personalName, placeName, organizationName };

    struct Token {
        QString text;
        Tag tag = Tag::other;
        bool operator==(const Token&) const = default;
    };

    virtual ~NameTagger() = default;

    // The word tokens of the text in order, punctuation and white space left out, each with
    // its tag. A name of several words comes as several tokens.
    virtual QList<Token> tag(const QString& text) const = 0;

    // The tokens `tag` gives a tag other than `other`, in order, as views into `text` (valid
    // while it is): what a caller counting names needs, without a string for every word.
    virtual QList<QStringView> names(const QString& text) const = 0;
};

}  // namespace orvel

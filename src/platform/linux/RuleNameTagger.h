#pragma once

#include "platform/NameTagger.h"

namespace orvel {

// Names in Latin-script text by capitalisation and context: a run of capitalised words inside
// a sentence is a name; after a title (Mr, Dr, …) it is a person, ending in an organisation
// word (University, Labs, … or a legal form such as Inc) an organisation, after a place word
// (in, at, from, …) a place, otherwise a person. A lone capitalised word that opens a
// sentence is not taken, nor are weekdays, months and common capitalised function words.
// Han text is left untagged. Stateless; any thread.
class RuleNameTagger : public NameTagger {
  public:
    QList<Token> tag(const QString& text) const override;
    QList<QStringView> names(const QString& text) const override;
};

}  // namespace orvel

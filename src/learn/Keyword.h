#pragma once

#include <QString>
#include <QTypeInfo>

#include "KeywordScript.h"
#include "support/Date.h"

namespace orvel {

// One live dictionary term, identified by `term`.
struct Keyword {
    QString term;
    double score = 0;
    QString source;  // "manual", "correction", "speech", "docs" or what a sync brought
    bool approved = false;
    bool isProtected = false;
    KeywordScript script = KeywordScript::english;
    QString kind = QStringLiteral("word");  // "word" or "email"
    Date updatedAt;

    bool operator==(const Keyword&) const = default;

    // The label of the term's origin on a word tile.
    QString sourceLabel() const {
        if (source == QLatin1String("manual")) return QStringLiteral("手加");
        if (source == QLatin1String("correction")) return QStringLiteral("纠正学到");
        if (source == QLatin1String("speech")) return QStringLiteral("口述抽出");
        return source;
    }
};

}  // namespace orvel

// Its members move by their bytes: a list of many thousand grows without copying each one.
Q_DECLARE_TYPEINFO(orvel::Keyword, Q_RELOCATABLE_TYPE);

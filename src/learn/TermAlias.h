#pragma once

#include <QString>
#include <QStringList>

#include "support/Date.h"

namespace orvel {

// One live alias: a form that recognition keeps producing (`wrong`) and the text the user
// wants instead (`right`). Identified by `wrong`.
struct TermAlias {
    QString wrong;
    QString right;
    bool approved = false;  // false: a suggestion waiting for the user
    Date createdAt;
    qint64 hits = 0;
    Date updatedAt;
    QString origin;   // where a suggestion came from
    QString example;  // a sentence before and after, for a suggestion

    bool operator==(const TermAlias&) const = default;

    // Where the alias came from, as the dictionary shows it under the pair.
    QString provenance() const {
        QStringList parts;
        if (!origin.isEmpty()) parts.append(origin);
        if (!example.isEmpty()) parts.append(example);
        return parts.join(QStringLiteral(" · "));
    }
};

}  // namespace orvel

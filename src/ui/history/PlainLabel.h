#pragma once

#include <QLabel>

#include "ui/history/HistoryInk.h"

namespace orvel {

// A wrapped label that shows its text as plain text (a dictation's "<b>" stays as typed), in a
// font and the ink of a palette role: secondary and tertiary texts take those roles.
inline QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font,
                          PaletteRole ink = PaletteRole::ink, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    if (!name.isEmpty()) l->setObjectName(name);
    HistoryInk::set(l, ink);
    return l;
}

}  // namespace orvel

#pragma once

#include <QLabel>

namespace orvel {

// A colour at a fraction of its opacity: the fainter inks of the history's secondary texts.
inline QColor faded(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// A wrapped label that shows its text as plain text (a dictation's "<b>" stays as typed), in a
// font and, below 1, a fainter ink for secondary (0.6) and tertiary (0.45) texts.
inline QLabel* plainLabel(QWidget* parent, const QString& text, const QFont& font,
                          double alpha = 1.0, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    if (!name.isEmpty()) l->setObjectName(name);
    if (alpha < 1.0) {
        QPalette p = l->palette();
        QColor c = p.color(QPalette::WindowText);
        c.setAlphaF(float(alpha));
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
    }
    return l;
}

}  // namespace orvel

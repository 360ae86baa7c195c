#include "SettingsStyle.h"

#include <QLabel>
#include <QPalette>

namespace orvel::SettingsStyle {

namespace {

// The desktop's usual strengths of secondary and tertiary text.
double opacity(Tone tone) {
    switch (tone) {
        case Tone::primary:
            return 1.0;
        case Tone::secondary:
            return 0.55;
        case Tone::tertiary:
            return 0.3;
    }
    return 1.0;
}

}  // namespace

QColor ink(const QWidget* widget, Tone tone) {
    QColor c = widget->palette().color(QPalette::WindowText);
    c.setAlphaF(float(opacity(tone)));
    return c;
}

void retone(QLabel* label, Tone tone) {
    // The parent's ink at the tone's opacity; set on the label, it no longer follows a new
    // palette by itself, so screens that follow the appearance call this again.
    QPalette p = label->palette();
    QColor c = label->parentWidget() ? label->parentWidget()->palette().color(QPalette::WindowText)
                                     : p.color(QPalette::WindowText);
    c.setAlphaF(float(opacity(tone)));
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    retone(l, tone);
    return l;
}

}  // namespace orvel::SettingsStyle

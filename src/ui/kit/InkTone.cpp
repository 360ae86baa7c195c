/*
 * Colours labels by writing the tone's palette colour into the label's own palette.
 */
#include "InkTone.h"

#include <QLabel>
#include <QPalette>

namespace orvel {

void setInkTone(QLabel* label, InkTone tone) {
    QPalette p = label->palette();
    // A label without a parent is looked up by itself.
    const QWidget* from = label->parentWidget() ? label->parentWidget() : label;
    p.setColor(QPalette::WindowText, OrvelPalette::of(from).color(inkRole(tone)));
    label->setPalette(p);
}

QLabel* inkLabel(const QString& name, const QString& text, const QFont& font, InkTone tone,
                 QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    // Markup in the text is shown literally.
    l->setTextFormat(Qt::PlainText);
    setInkTone(l, tone);
    return l;
}

}  // namespace orvel

/*
 * Builds the screen's labels and buttons with their object name, font and palette colour set in
 * one go, and looks colours up in the palette that belongs to a given widget. The caller passes
 * the parent, which owns the new widget in Qt's way.
 */
#include "DictionaryStyle.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

#include "ui/kit/ElidingLabel.h"

namespace orvel::DictionaryStyle {

QColor ink(const QWidget* widget, PaletteRole role) {
    return OrvelPalette::of(widget).color(role);
}

QColor ink(const QWidget* widget, Tone tone) {
    return ink(widget, inkRole(tone));
}

QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent) {
    return inkLabel(name, text, font, tone, parent);
}

QLabel* oneLineLabel(const QString& name, const QString& text, const QFont& font, Tone tone,
                     QWidget* parent) {
    auto* l = new ElidingLabel(text, parent);
    // A pixel past the text for the last glyph's overhang.
    l->setContentsMargins(0, 0, 1, 0);
    l->setObjectName(name);
    l->setFont(font);
    setInkTone(l, tone);
    return l;
}

QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         PaletteRole ink, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(font);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The colour is written into the style sheet as text, taken from the parent's palette at this
    // moment; the button does not look it up again later.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: %1; }")
                         .arg(OrvelPalette::of(parent).css(ink)));
    return b;
}

void setEnabledDimmed(QAbstractButton* button, bool enabled) {
    button->setEnabled(enabled);
    // The effect made on the first call is found again and reused. A widget holds one graphics
    // effect and owns it, so setting a new one deletes whatever was there before.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!dim) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.4);
}

}  // namespace orvel::DictionaryStyle

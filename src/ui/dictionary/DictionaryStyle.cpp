#include "DictionaryStyle.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>

#include "ElidedLabel.h"

namespace orvel::DictionaryStyle {

namespace {

void setInk(QLabel* label, Tone tone, const QWidget* parent) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink(parent ? parent : label, tone));
    label->setPalette(p);
}

}  // namespace

PaletteRole role(Tone tone) {
    switch (tone) {
        case Tone::primary:
            return PaletteRole::ink;
        case Tone::secondary:
            return PaletteRole::secondaryInk;
        case Tone::tertiary:
            return PaletteRole::tertiaryInk;
    }
    return PaletteRole::ink;
}

QColor ink(const QWidget* widget, PaletteRole role) {
    return OrvelPalette::of(widget).color(role);
}

QColor ink(const QWidget* widget, Tone tone) {
    return ink(widget, role(tone));
}

QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    setInk(l, tone, parent);
    return l;
}

QLabel* oneLineLabel(const QString& name, const QString& text, const QFont& font, Tone tone,
                     QWidget* parent) {
    auto* l = new ElidedLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    setInk(l, tone, parent);
    return l;
}

QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         PaletteRole ink, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(font);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: %1; }")
                         .arg(OrvelPalette::of(parent).css(ink)));
    return b;
}

void setEnabledDimmed(QAbstractButton* button, bool enabled) {
    button->setEnabled(enabled);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!dim) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.4);
}

}  // namespace orvel::DictionaryStyle

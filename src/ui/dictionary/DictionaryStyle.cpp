#include "DictionaryStyle.h"

#include <QLabel>
#include <QPushButton>

namespace orvel::DictionaryStyle {

QColor color(const QWidget* widget, Tone tone) {
    QColor c = widget->palette().color(QPalette::WindowText);
    if (tone == Tone::secondary) c.setAlphaF(0.55f);
    if (tone == Tone::tertiary) c.setAlphaF(0.35f);
    return c;
}

void setTone(QLabel* label, Tone tone) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText,
                 color(label->parentWidget() ? label->parentWidget() : label, tone));
    label->setPalette(pal);
}

QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    setTone(l, tone);
    return l;
}

QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         std::optional<QColor> ink, Tone tone, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(font);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    const QColor c = ink.value_or(color(parent, tone));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: %1; }")
                         .arg(c.name(QColor::HexArgb)));
    return b;
}

}  // namespace orvel::DictionaryStyle

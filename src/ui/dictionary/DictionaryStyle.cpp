#include "DictionaryStyle.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPushButton>

namespace orvel::DictionaryStyle {

QPushButton* plainButton(const QString& name, const QString& text, const QFont& font,
                         std::optional<QColor> ink, Tone tone, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(font);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    const QColor c = ink.value_or(SettingsStyle::ink(parent, tone));
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: %1; }")
                         .arg(c.name(QColor::HexArgb)));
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

/*
 * Makes the labels and the button that settings screens share, and finds their colours in the
 * scheme of a given widget. Ink tones go through shared helpers, while the link and danger colours
 * are read here when the widget is made.
 */
#include "SettingsStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel::SettingsStyle {

QColor ink(const QWidget* widget, Tone tone) {
    return OrvelPalette::of(widget).color(inkRole(tone));
}

void retone(QLabel* label, Tone tone) {
    setInkTone(label, tone);
}

QLabel* label(const QString& name, const QString& text, const QFont& font, Tone tone,
              QWidget* parent) {
    return inkLabel(name, text, font, tone, parent);
}

QAbstractButton* relaunchButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("已打开开关，重新启动"), parent);
    button->setObjectName(QStringLiteral("relaunchButton"));
    button->setFlat(true);
    button->setFont(OrvelTypography::supportingSemibold());
    button->setCursor(Qt::PointingHandCursor);
    // The scheme comes from the parent, and no click is connected here: that is left to the
    // caller.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; text-align: left; }")
            .arg(OrvelPalette::of(parent).css(PaletteRole::link)));
    return button;
}

QLabel* alert(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(OrvelTypography::supporting());
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    // Starting from the label's own palette changes just the text colour.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, OrvelPalette::of(parent).color(PaletteRole::danger));
    l->setPalette(p);
    return l;
}

}  // namespace orvel::SettingsStyle

#include "SettingsStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel::SettingsStyle {

namespace {

PaletteRole roleOf(Tone tone) {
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

}  // namespace

QColor ink(const QWidget* widget, Tone tone) {
    return OrvelPalette::of(widget).color(roleOf(tone));
}

void retone(QLabel* label, Tone tone) {
    // The tone's role in the parent's scheme; set on the label, it no longer follows a new
    // palette by itself, so screens that follow the appearance call this again.
    QPalette p = label->palette();
    const QWidget* from = label->parentWidget() ? label->parentWidget() : label;
    p.setColor(QPalette::WindowText, OrvelPalette::of(from).color(roleOf(tone)));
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

QAbstractButton* relaunchButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("已打开开关，重新启动"), parent);
    button->setObjectName(QStringLiteral("relaunchButton"));
    button->setFlat(true);
    button->setFont(OrvelTypography::supportingSemibold());
    button->setCursor(Qt::PointingHandCursor);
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
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, OrvelPalette::of(parent).color(PaletteRole::danger));
    l->setPalette(p);
    return l;
}

}  // namespace orvel::SettingsStyle

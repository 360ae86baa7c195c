/*
 * Lays out a title over a wrapping explanation, with room at the end for one widget that
 * setTrailing() can swap. The two labels hold the texts themselves, so title() and detail() read
 * them back, and a palette change gives both their tones again.
 */
#include "SettingsRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/OrvelTypography.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

using SettingsStyle::Tone;

SettingsRow::SettingsRow(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsRow"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 14, 0, 14);
    layout_->setSpacing(16);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    title_ = SettingsStyle::label(QStringLiteral("rowTitle"), title,
                                  OrvelTypography::bodyEmphasis(), Tone::primary, this);
    detail_ = SettingsStyle::label(QStringLiteral("rowDetail"), detail,
                                   OrvelTypography::supporting(), Tone::secondary, this);
    // The explanation takes the lines it needs and is never cut.
    detail_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    layout_->addLayout(texts, 1);
    // This comes on top of the layout's spacing of 16, so text and trailing widget stand 28 apart.
    layout_->addSpacing(12);
}

void SettingsRow::setTrailing(QWidget* trailing) {
    // Deletion waits for the event loop, so a handler of the old widget's own signal may call
    // this. Null just empties the end.
    if (trailing_) trailing_->deleteLater();
    trailing_ = trailing;
    if (trailing) layout_->addWidget(trailing, 0, Qt::AlignVCenter);
}

QString SettingsRow::title() const {
    return title_->text();
}

QString SettingsRow::detail() const {
    return detail_->text();
}

void SettingsRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    SettingsStyle::retone(title_, Tone::primary);
    SettingsStyle::retone(detail_, Tone::secondary);
}

}  // namespace orvel

/*
 * Builds a scrolling page from three nested widgets: the scroll area, a canvas that fills its
 * width, and a column of limited width that holds the title, the caption and the rows. The
 * column's layout ends in a stretch, and addRow and addLayout insert just before it, so that
 * stretch must stay the last item.
 */
#include "SettingsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/OrvelTypography.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

using SettingsStyle::Tone;

SettingsPage::SettingsPage(const QString& title, const QString& caption, QWidget* parent)
    : SettingsPage(title, caption, Shape{}, parent) {}

SettingsPage::SettingsPage(const QString& title, const QString& caption, Shape shape,
                           QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("settingsPage"));
    setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport, which is what makes long captions wrap; there
    // is no horizontal bar to reach anything wider.
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* canvas = new QWidget(this);
    canvas->setObjectName(QStringLiteral("settingsCanvas"));
    auto* across = new QHBoxLayout(canvas);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(0);

    column_ = new QWidget(canvas);
    column_->setObjectName(QStringLiteral("settingsColumn"));
    // The limit includes the side margins: at 720 the rows get 720 - 2 * 28 = 664 pixels.
    column_->setMaximumWidth(shape.maxWidth);
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(28, 28, 28, 28);
    layout_->setSpacing(shape.spacing);
    layout_->addWidget(SettingsStyle::label(QStringLiteral("pageTitle"), title,
                                            OrvelTypography::pageTitle(), Tone::primary, column_));
    if (!caption.isEmpty()) {
        auto* captionLabel =
            SettingsStyle::label(QStringLiteral("pageCaption"), caption, OrvelTypography::body(),
                                 Tone::secondary, column_);
        captionLabel->setWordWrap(true);
        layout_->addWidget(captionLabel);
    }
    layout_->addStretch(1);

    across->addWidget(column_, 1, Qt::AlignTop);
    // What the column does not take stays empty on the right.
    across->addStretch(0);
    // The canvas has its layout before it is handed over, as QScrollArea requires for it to be
    // visible. The scroll area owns it from here.
    setWidget(canvas);
}

// With a title, a caption and the stretch the count is 3, so the first row goes in at index 2 and
// the next at 3. An empty alignment lets the row fill the column's width.
void SettingsPage::addRow(QWidget* row, Qt::Alignment alignment) {
    row->setParent(column_);
    // Before the closing stretch.
    layout_->insertWidget(layout_->count() - 1, row, 0, alignment);
}

// The column takes over the layout and its widgets, so the layout must not already have a parent.
void SettingsPage::addLayout(QLayout* layout) {
    layout_->insertLayout(layout_->count() - 1, layout);
}

}  // namespace orvel

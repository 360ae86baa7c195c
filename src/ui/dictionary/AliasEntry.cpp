/*
 * Shows one alias in parts that are built once and refilled by bind, so a list can hand the same
 * widget from row to row. The constructor wires the two buttons to signals that carry whichever
 * alias is bound at the time of the click. heightFor works out the height for a given set of
 * optional parts without looking at what is shown, which lets a list measure one entry and use the
 * result for others. That rests on line heights that do not follow the text, which is why the
 * constructor gives the text labels a minimum height.
 */
#include "AliasEntry.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "DictionaryStyle.h"
#include "DictionarySymbols.h"
#include "ui/kit/ElidingLabel.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

namespace {

// Space above the first line and again below the last: the layout sets only the top margin, and
// heightFor adds the same amount at the bottom.
constexpr int kEntryInset = 8;
constexpr int kEntrySpacing = 2;

// Entries share a height whatever their text: each line is as tall as one that mixes Han and
// Latin text, whose fallback font sits taller than the label's own.
void holdMixedLine(QLabel* label) {
    // The rectangle is only a roomy bound for the measurement; the height used is that of the text
    // laid out in it. The label's margins are added because a minimum height covers the whole
    // widget: a line of 20 with margins of 2 and 2 gives 24.
    const QRect line = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, 4096, 256), Qt::TextSingleLine,
                                         QStringLiteral("奥维尔 Orvel"));
    const QMargins m = label->contentsMargins();
    label->setMinimumHeight(line.height() + m.top() + m.bottom());
}

}  // namespace

AliasEntry::AliasEntry(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aliasEntry"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kEntryInset, 0, 0);
    column->setSpacing(0);

    line_ = new QWidget(this);
    auto* row = new QHBoxLayout(line_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    state_ = new QLabel(line_);
    state_->setObjectName(QStringLiteral("aliasState"));
    state_->setFixedWidth(14);
    state_->setAlignment(Qt::AlignCenter);
    row->addWidget(state_);
    // Forms from corrections and files can be long: they keep to one line and give way first.
    wrong_ = DictionaryStyle::oneLineLabel(QStringLiteral("aliasWrongText"), QString(),
                                           OrvelTypography::body(), TextTone::secondary, line_);
    row->addWidget(wrong_);
    auto* arrow = new QLabel(line_);
    arrow->setPixmap(DictionarySymbols::icon(QStringLiteral("arrow.right"),
                                             DictionaryStyle::ink(this, TextTone::tertiary), 11)
                         .pixmap(11, 11));
    row->addWidget(arrow);
    right_ =
        DictionaryStyle::oneLineLabel(QStringLiteral("aliasRightText"), QString(),
                                      OrvelTypography::bodyEmphasis(), TextTone::primary, line_);
    row->addWidget(right_);
    holdMixedLine(wrong_);
    holdMixedLine(right_);
    row->addStretch(1);
    row->addSpacing(8);
    hits_ = DictionaryStyle::label(QStringLiteral("aliasHits"), QString(),
                                   OrvelTypography::metadata(), TextTone::tertiary, line_);
    row->addWidget(hits_);
    approve_ =
        DictionaryStyle::plainButton(QStringLiteral("approveAlias"), QStringLiteral("启用"),
                                     OrvelTypography::supportingMedium(), PaletteRole::link, line_);
    // Each action gets a copy: what it calls reloads the list, which binds this entry again.
    connect(approve_, &QPushButton::clicked, this,
            [this] { emit approveRequested(TermAlias(alias_)); });
    row->addWidget(approve_);
    delete_ = DictionaryStyle::plainButton(QStringLiteral("deleteAlias"), QStringLiteral("删除"),
                                           OrvelTypography::supportingMedium(),
                                           PaletteRole::secondaryInk, line_);
    connect(delete_, &QPushButton::clicked, this,
            [this] { emit deleteRequested(QString(alias_.wrong)); });
    row->addWidget(delete_);
    column->addWidget(line_);

    // This gap stays in the layout when the provenance line is hidden; it then falls within the
    // bottom inset.
    column->addSpacing(kEntrySpacing);
    provenance_ =
        DictionaryStyle::oneLineLabel(QStringLiteral("aliasProvenance"), QString(),
                                      OrvelTypography::metadata(), TextTone::secondary, this);
    provenance_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    holdMixedLine(provenance_);
    column->addWidget(provenance_);
    // Takes up the bottom inset that heightFor allows for, which keeps the divider at the lower
    // edge of the entry.
    column->addStretch(1);
    divider_ = new Hairline(Qt::Horizontal, this);
    divider_->setObjectName(QStringLiteral("aliasDivider"));
    column->addWidget(divider_);
}

// Summed from the parts rather than asked of the layout, so that it holds whatever the entry
// shows now; the row is as tall as its tallest part, the buttons included.
int AliasEntry::heightFor(bool withProvenance, bool withDivider) const {
    int line = 0;
    // Hidden buttons count too, so an approved alias, whose approve button is hidden, is as tall
    // as one still waiting. A size hint need not take in a minimum height set by hand, hence the
    // larger of the two.
    for (const QWidget* part : line_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        line = std::max({line, part->sizeHint().height(), part->minimumHeight()});
    // With a tallest part of 28 this gives 8 + 28 + 8 = 44; a provenance line of 18 brings it to
    // 64, and a divider of 1 to 65.
    int height = kEntryInset + line + kEntryInset;
    if (withProvenance) {
        height += kEntrySpacing +
                  std::max(provenance_->sizeHint().height(), provenance_->minimumHeight());
    }
    if (withDivider) height += divider_->sizeHint().height();
    return height;
}

void AliasEntry::bind(const TermAlias& alias, const QString& provenance, bool dividerAfter) {
    // Kept as a copy for the buttons, whose signals read it when clicked.
    alias_ = alias;
    setProperty("wrong", alias.wrong);
    const QString symbol =
        alias.approved ? QStringLiteral("checkmark.circle") : QStringLiteral("clock");
    // Each symbol goes with one ink, so comparing the name is enough to tell that the picture can
    // stay. This saves drawing it again each time the entry is bound to an alias in the same
    // state.
    if (state_->property("symbol").toString() != symbol) {
        state_->setProperty("symbol", symbol);
        state_->setPixmap(DictionarySymbols::icon(
                              symbol,
                              DictionaryStyle::ink(this, alias.approved ? PaletteRole::success
                                                                        : PaletteRole::warning),
                              13)
                              .pixmap(13, 13));
    }
    // The casts are unchecked: wrong_, right_ and provenance_ must really be ElidingLabel objects.
    static_cast<ElidingLabel*>(wrong_)->setFullText(alias.wrong);
    static_cast<ElidingLabel*>(right_)->setFullText(alias.right);
    // An approved alias with 0 hits shows no count, and neither does an unapproved one whatever
    // its hits. The hidden label may keep an older text, which is replaced before it shows again.
    const bool used = alias.approved && alias.hits >= 1;
    if (used) hits_->setText(QStringLiteral("已用 %1 次").arg(alias.hits));
    hits_->setVisible(used);
    approve_->setVisible(!alias.approved);
    static_cast<ElidingLabel*>(provenance_)->setFullText(provenance);
    provenance_->setVisible(!provenance.isEmpty());
    divider_->setVisible(dividerAfter);
}

}  // namespace orvel

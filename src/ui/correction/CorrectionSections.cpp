/*
 * Builds the blocks of the correction sheet as plain widget trees from a state or list passed in.
 * Each builder takes a snapshot: counts, icons and wording are fixed at construction, and a click
 * only calls back to the owner, so a changed choice shows once the block is built again. Small
 * helpers supply the icons, labels, buttons and cards, and they take their colours from the single
 * palette behind scheme(). Nothing is shared between blocks; the widgets belong to the parent
 * given, and the callbacks are copied into the connections.
 */
#include "CorrectionSections.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CorrectionSymbols.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel::CorrectionSections {

namespace {

// The pixmap and the label get the same square size, so swapping one symbol for another, as the
// selected and unselected marks do, does not shift the text beside it.
QLabel* symbol(const QString& name, PaletteRole role, int pixels, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(CorrectionSymbols::icon(name, ink(role), pixels).pixmap(pixels, pixels));
    l->setFixedSize(pixels, pixels);
    return l;
}

QPushButton* plainButton(const QString& text, const QFont& font, PaletteRole role,
                         QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    // The disabled colour has to be spelled out, since the first rule's colour would otherwise
    // apply in that state too. termGroup relies on it to grey out a bulk button that has nothing
    // to do.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }"
                                    "QPushButton:disabled { color: %2; }")
                         .arg(scheme().css(role), scheme().css(PaletteRole::tertiaryInk)));
    return b;
}

// A button whose label is a row of widgets, on a filled rounded shape.
QPushButton* rowButton(const QString& objectName, int radius, const QMargins& padding, int spacing,
                       QWidget* parent, QHBoxLayout** row) {
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The object name goes into the selector, so it must be usable as a style sheet id. The first
    // arg call fills %1 to %3 together and leaves %4 for the number: radius 12 gives
    // "border-radius: 12px".
    b->setStyleSheet(
        QStringLiteral("QPushButton#%1 { background: %2; color: %3; border: none; "
                       "border-radius: %4px; }")
            .arg(objectName, scheme().css(PaletteRole::fill), scheme().css(PaletteRole::ink))
            .arg(radius));
    *row = new QHBoxLayout(b);
    (*row)->setContentsMargins(padding);
    (*row)->setSpacing(spacing);
    // The row is still empty here. The caller fills it through the out parameter, and the button
    // owns it as its layout.
    return b;
}

// A push button works out its size hint from its own text and icon, which are empty for a row
// button, and ignores its layout. Without this minimum the row would be cut off. Call it after the
// last widget is added, because the hint is read once.
void fitToRow(QPushButton* b) {
    b->setMinimumSize(b->layout()->sizeHint());
}

}  // namespace

const OrvelPalette& scheme() {
    return OrvelPalette::light();
}

QColor ink(PaletteRole role) {
    return scheme().color(role);
}

QColor tinted(PaletteRole role, float alpha) {
    QColor c = ink(role);
    c.setAlphaF(alpha);
    return c;
}

QLabel* label(const QString& text, const QFont& font, PaletteRole role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    // The style names only the colour, so the font stays under setFont. The callers that strike a
    // word out depend on this when they change the font afterwards.
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(scheme().css(role)));
    return l;
}

QWidget* card(const QColor& fill, int spacing, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_StyledBackground, true);
    // The leading dot matches QWidget itself and not its subclasses, so labels and buttons inside
    // the card do not each get its background and rounded corners.
    w->setStyleSheet(QStringLiteral(".QWidget { background: %1; color: %2; border-radius: 12px; }")
                         .arg(OrvelPalette::css(fill), scheme().css(PaletteRole::ink)));
    // reviewBanner, ownTermNote and wordPlayback cast the card's layout to QVBoxLayout without a
    // check, so this type must change together with them.
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(spacing);
    return w;
}

// Both the rows and the count go through the same filter on known, so the selected number cannot
// exceed the total. With three learnable pairs and one switched off the header reads "2/3"; with
// none it reads "0/0" and no rows follow.
QWidget* rulePicker(const CorrectionSheetState& state, const QSet<QString>& known,
                    const std::function<void(const CorrectionAliasPair&)>& toggle,
                    QWidget* parent) {
    const QList<CorrectionAliasPair> pairs = state.learnableAliasPairs(known);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("correctionRules"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto* header = new QHBoxLayout();
    header->addWidget(
        label(QStringLiteral("替换关系"), OrvelTypography::sectionTitle(), PaletteRole::ink, box));
    header->addWidget(label(QStringLiteral("以后听成左边，就改成右边"),
                            OrvelTypography::supporting(), PaletteRole::secondaryInk, box));
    header->addStretch();
    QLabel* count =
        label(QStringLiteral("%1/%2").arg(state.selectedAliasPairs(known).size()).arg(pairs.size()),
              OrvelTypography::metadata(), PaletteRole::tertiaryInk, box);
    count->setObjectName(QStringLiteral("correctionRuleCount"));
    header->addWidget(count);
    v->addLayout(header);
    for (const CorrectionAliasPair& pair : pairs) {
        const bool on = state.isRuleSelected(pair);
        QHBoxLayout* row = nullptr;
        QPushButton* b =
            rowButton(QStringLiteral("correctionRule"), 12, {12, 12, 12, 12}, 10, box, &row);
        b->setCheckable(true);
        // The checked flag flips by itself on a click, but the icon and the state text below are
        // chosen from `on` and keep their old look until the picker is rebuilt.
        b->setChecked(on);
        row->addWidget(
            symbol(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   on ? PaletteRole::accent : PaletteRole::secondaryInk, 16, b));
        QLabel* wrong = label(pair.wrong, OrvelTypography::body(), PaletteRole::secondaryInk, b);
        // The font is copied, altered and set back, because a label hands out its font as
        // read-only.
        QFont struck = wrong->font();
        struck.setStrikeOut(true);
        wrong->setFont(struck);
        row->addWidget(wrong);
        row->addWidget(symbol(QStringLiteral("arrow.right"), PaletteRole::secondaryInk, 13, b));
        row->addWidget(label(pair.right, OrvelTypography::bodyEmphasis(), PaletteRole::ink, b));
        row->addStretch();
        QLabel* mark = label(on ? QStringLiteral("将启用") : QStringLiteral("不学习"),
                             OrvelTypography::metadata(),
                             on ? PaletteRole::accent : PaletteRole::secondaryInk, b);
        mark->setObjectName(QStringLiteral("correctionRuleState"));
        row->addWidget(mark);
        fitToRow(b);
        // The callback and the pair are captured by value, since the references and the local list
        // are gone when the click comes. The button is still handling its click while toggle runs,
        // so box has to outlive that call.
        QObject::connect(b, &QPushButton::clicked, box, [toggle, pair] { toggle(pair); });
        v->addWidget(b);
    }
    return box;
}

// Shows the terms of one script only, while the selection in the state covers both. The object
// names differ by script, so the two groups can be told apart within one sheet.
QWidget* termGroup(const CorrectionSheetState& state, KeywordScript script,
                   const QSet<QString>& known, const std::function<void(const QString&)>& toggle,
                   const std::function<void(bool)>& selectAll, QWidget* parent) {
    const QStringList terms = state.terms(script);
    const bool english = script == KeywordScript::english;
    auto* box = new QWidget(parent);
    box->setObjectName(english ? QStringLiteral("correctionTermsEnglish")
                               : QStringLiteral("correctionTermsChinese"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    qsizetype selected = 0;
    // Counted over this group's terms and not taken from the size of the selection, which includes
    // the other script. With two English terms, one of them chosen, and three Chinese terms
    // chosen, the English header shows "1/2" and not "4/2".
    for (const QString& t : terms) selected += state.selectedTerms().contains(t) ? 1 : 0;
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(label(QStringLiteral("加入") +
                                (english ? QStringLiteral("英文") : QStringLiteral("中文")) +
                                QStringLiteral("词库"),
                            OrvelTypography::supportingSemibold(), PaletteRole::secondaryInk, box));
    QLabel* count = label(QStringLiteral("%1/%2").arg(selected).arg(terms.size()),
                          OrvelTypography::metadata(), PaletteRole::tertiaryInk, box);
    count->setObjectName(QStringLiteral("correctionTermCount"));
    header->addWidget(count);
    header->addStretch();
    QPushButton* all = plainButton(QStringLiteral("全选"), OrvelTypography::supportingMedium(),
                                   PaletteRole::accent, box);
    all->setObjectName(QStringLiteral("correctionTermsAll"));
    // Each bulk button is live only while it would change something. At "1/2" both are, at "2/2"
    // only the clearing one, and at "0/0" neither.
    all->setEnabled(selected < terms.size());
    QPushButton* none = plainButton(QStringLiteral("全不选"), OrvelTypography::supportingMedium(),
                                    PaletteRole::accent, box);
    none->setObjectName(QStringLiteral("correctionTermsNone"));
    none->setEnabled(selected > 0);
    // One callback serves both buttons: true selects the whole group, false clears it.
    QObject::connect(all, &QPushButton::clicked, box, [selectAll] { selectAll(true); });
    QObject::connect(none, &QPushButton::clicked, box, [selectAll] { selectAll(false); });
    header->addWidget(all);
    header->addWidget(none);
    v->addLayout(header);

    auto* chips = new QWidget(box);
    auto* flow = new FlowLayout(8, chips);
    for (const QString& term : terms) {
        const bool on = state.selectedTerms().contains(term);
        QHBoxLayout* row = nullptr;
        QPushButton* chip =
            rowButton(QStringLiteral("correctionTerm"), 15, {10, 7, 10, 7}, 6, chips, &row);
        chip->setCheckable(true);
        chip->setChecked(on);
        // The chips share one object name and the visible text sits in a child label, so the
        // button carries its term as a property to stay identifiable.
        chip->setProperty("term", term);
        row->addWidget(
            symbol(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   PaletteRole::ink, 13, chip));
        row->addWidget(label(term, OrvelTypography::supportingMedium(), PaletteRole::ink, chip));
        // Names the heard forms that lead to this term. With none the result is absent, and the
        // chip gets no empty brackets.
        if (const std::optional<QString> roots = state.aliasRoots(term, known)) {
            QLabel* r = label(QStringLiteral("（") + *roots + QStringLiteral("）"),
                              OrvelTypography::supportingMedium(), PaletteRole::secondaryInk, chip);
            r->setObjectName(QStringLiteral("correctionTermRoots"));
            row->addWidget(r);
        }
        fitToRow(chip);
        // A chip is pinned to exactly the size of its row, so the flow cannot stretch or squeeze
        // it. The rule rows get only the minimum and may widen with the sheet. This too must
        // follow the last addWidget.
        chip->setFixedSize(row->sizeHint());
        QObject::connect(chip, &QPushButton::clicked, box, [toggle, term] { toggle(term); });
        flow->addWidget(chip);
    }
    v->addWidget(chips);
    return box;
}

// Does not filter or hide itself: an empty list still yields the banner with its header and ignore
// button, so the caller decides whether one is wanted. The ignore button concerns the banner as a
// whole, the adopt button a single finding.
QWidget* reviewBanner(const QList<CorrectionIssue>& issues, const std::function<void()>& ignore,
                      const std::function<void(const CorrectionIssue&)>& adopt, QWidget* parent) {
    QWidget* banner = card(tinted(PaletteRole::warning, 0.08f), 8, parent);
    banner->setObjectName(QStringLiteral("correctionReviewBanner"));
    auto* v = static_cast<QVBoxLayout*>(banner->layout());
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(
        symbol(QStringLiteral("exclamationmark.triangle.fill"), PaletteRole::warning, 14, banner));
    header->addWidget(label(QStringLiteral("这几个词可能拼错了"),
                            OrvelTypography::supportingSemibold(), PaletteRole::ink, banner));
    header->addStretch();
    QPushButton* dismiss = plainButton(QStringLiteral("忽略"), OrvelTypography::supportingMedium(),
                                       PaletteRole::secondaryInk, banner);
    dismiss->setObjectName(QStringLiteral("correctionReviewIgnore"));
    QObject::connect(dismiss, &QPushButton::clicked, banner, [ignore] { ignore(); });
    header->addWidget(dismiss);
    v->addLayout(header);
    for (const CorrectionIssue& issue : issues) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        QLabel* wrong =
            label(issue.wrong, OrvelTypography::supporting(), PaletteRole::secondaryInk, banner);
        QFont struck = wrong->font();
        struck.setStrikeOut(true);
        wrong->setFont(struck);
        row->addWidget(wrong);
        row->addWidget(symbol(QStringLiteral("arrow.right"), PaletteRole::tertiaryInk, 11, banner));
        row->addWidget(
            label(issue.right, OrvelTypography::supportingSemibold(), PaletteRole::ink, banner));
        // The reason is optional; skipping an empty one avoids a blank label with extra spacing
        // around it.
        if (!issue.why.isEmpty()) {
            row->addWidget(
                label(issue.why, OrvelTypography::metadata(), PaletteRole::tertiaryInk, banner));
        }
        row->addStretch();
        // The stretch pushes the adopt button to the right edge but can shrink to nothing in a
        // narrow sheet; this fixed gap remains and keeps the button off the text.
        row->addSpacing(8);
        QPushButton* take = plainButton(QStringLiteral("采纳"), OrvelTypography::supportingMedium(),
                                        PaletteRole::link, banner);
        take->setObjectName(QStringLiteral("correctionReviewAdopt"));
        // The whole finding is copied into the connection, so the button stays valid when the
        // caller's list changes.
        QObject::connect(take, &QPushButton::clicked, banner, [adopt, issue] { adopt(issue); });
        row->addWidget(take);
        v->addLayout(row);
    }
    return banner;
}

// Purely informative, with no callback: one sentence for each pair, then a closing remark that
// applies to them all.
QWidget* ownTermNote(const QList<CorrectionAliasPair>& pairs, QWidget* parent) {
    QWidget* note = card(tinted(PaletteRole::info, 0.07f), 6, parent);
    note->setObjectName(QStringLiteral("correctionOwnTerms"));
    auto* v = static_cast<QVBoxLayout*>(note->layout());
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(symbol(QStringLiteral("info.circle.fill"), PaletteRole::info, 14, note));
    header->addWidget(label(QStringLiteral("这几个词都是你自己的，不建替换规则"),
                            OrvelTypography::supportingSemibold(), PaletteRole::ink, note));
    header->addStretch();
    v->addLayout(header);
    for (const CorrectionAliasPair& pair : pairs) {
        QLabel* line = label(CorrectionSheetState::ownTermText(pair), OrvelTypography::supporting(),
                             PaletteRole::secondaryInk, note);
        // These are full sentences; unwrapped, the longest would set the minimum width of the note
        // and of the sheet around it.
        line->setWordWrap(true);
        v->addWidget(line);
    }
    QLabel* last = label(
        QStringLiteral("这一条只能靠上下文分辨：两个词都留在词库里，由第二遍 AI 结合当前句判断。"),
        OrvelTypography::metadata(), PaletteRole::tertiaryInk, note);
    last->setWordWrap(true);
    v->addWidget(last);
    return note;
}

// Words appear in the order of the list, each as a button that hands its own timing to play. The
// buttons use the card's fill role, so they read as running text more than as a row of controls.
QWidget* wordPlayback(const QList<WordTiming>& words,
                      const std::function<void(const WordTiming&)>& play, QWidget* parent) {
    QWidget* block = card(ink(PaletteRole::fill), 8, parent);
    block->setObjectName(QStringLiteral("correctionWords"));
    auto* v = static_cast<QVBoxLayout*>(block->layout());
    // The flow needs a widget of its own, because the card already has its vertical layout and the
    // hint must sit below the words.
    auto* flowBox = new QWidget(block);
    auto* flow = new FlowLayout(4, flowBox);
    for (const WordTiming& word : words) {
        auto* b = new QPushButton(word.text, flowBox);
        b->setObjectName(QStringLiteral("correctionWord"));
        b->setToolTip(QStringLiteral("听这一段"));
        b->setFont(OrvelTypography::body());
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton#correctionWord { background: %1; color: %2; "
                                        "border: none; border-radius: 6px; padding: 3px 5px; }")
                             .arg(scheme().css(PaletteRole::fill), scheme().css(PaletteRole::ink)));
        // Captures the timing and not just the text, so a word spoken twice plays the occurrence
        // that was clicked.
        QObject::connect(b, &QPushButton::clicked, block, [play, word] { play(word); });
        flow->addWidget(b);
    }
    v->addWidget(flowBox);
    QLabel* hint = label(QStringLiteral("点任意一个词，听你当时说的那一小段。分不清「Pomiq」还是"
                                        "「Dalvo」时，听比想管用。"),
                         OrvelTypography::metadata(), PaletteRole::tertiaryInk, block);
    hint->setWordWrap(true);
    v->addWidget(hint);
    return block;
}

}  // namespace orvel::CorrectionSections

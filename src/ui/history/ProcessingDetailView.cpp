/*
 * Builds the whole detail sheet in the constructor: a header, then cards stacked from top to
 * bottom in one content widget that is handed to the scroll area at the end. The local helpers
 * each make one kind of piece, and ProcessingDetailRules supplies the computed texts and decides
 * whether the optional rows and the correction exist. The item is read during construction and not
 * kept, so showing a changed record takes a new view.
 */
#include "ProcessingDetailView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/history/HistoryPanel.h"
#include "ui/history/HistorySymbols.h"
#include "ui/history/PlainLabel.h"
#include "ui/history/ProcessingDetailRules.h"
#include "ui/history/SymbolLabel.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolPill.h"

namespace orvel {

namespace {

using namespace ProcessingDetailRules;

QLabel* text(QWidget* parent, const QString& value, const QFont& font,
             PaletteRole ink = PaletteRole::ink, const QString& name = {}) {
    return plainLabel(parent, value, font, ink, name);
}

// A card: a rounded rectangle in a faint fill of the scheme, its content stacked inside.
HistoryPanel* card(QWidget* parent, const QString& name, PaletteRole fill, double alpha, int radius,
                   int padding, int spacing) {
    auto* panel = new HistoryPanel(fill, alpha, radius, parent);
    panel->setObjectName(name);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);
    return panel;
}

// A symbol framed 18 wide at the top of its row, then the text.
QHBoxLayout* symbolRow(QWidget* parent, const QString& symbol, PaletteRole symbolInk, QLabel* label,
                       int spacing, const QString& name) {
    // The row has no parent yet. The caller must set it on a widget or add it to another layout,
    // which then owns it, and that widget should be the `parent` given here, since the icon is
    // created as its child.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // The label must already have its font, because the symbol is sized by that font's ascent to
    // match the first line of text.
    auto* icon =
        new SymbolLabel(symbol, symbolInk, QFontMetrics(label->font()).ascent(), 18, parent);
    icon->setObjectName(name + QStringLiteral("Symbol"));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return row;
}

// The small heading and the title stand above the tinted panel, and just the body lies in it. The
// parts' object names derive from `name`: "firstStage" gives "firstStageText" for the panel and
// "firstStageBody" for the label inside it.
QWidget* stageCard(QWidget* parent, const QString& name, const QString& eyebrow,
                   const QString& title, const QString& body) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(
        text(box, eyebrow, OrvelTypography::metadataMedium(), PaletteRole::tertiaryInk));
    stack->addWidget(text(box, title, OrvelTypography::sectionTitle()));
    HistoryPanel* well =
        card(box, name + QStringLiteral("Text"), PaletteRole::ink, 0.04, 10, 12, 0);
    QLabel* content =
        text(well, body, OrvelTypography::body(), PaletteRole::ink, name + QStringLiteral("Body"));
    // Lets the user select and copy a stage's text, which text() does not turn on for the other
    // labels.
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    well->layout()->addWidget(content);
    stack->addWidget(well);
    return box;
}

QWidget* actionRow(QWidget* parent, const ActionRow& row, const QString& name) {
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    // Makes the icon's name readable from the row widget; drawing does not depend on it, as
    // symbolRow is given the name directly.
    line->setProperty("icon", row.icon);
    QLabel* label = text(line, row.text, OrvelTypography::supporting(), PaletteRole::ink,
                         name + QStringLiteral("Text"));
    line->setLayout(symbolRow(line, row.icon, PaletteRole::secondaryInk, label, 9, name));
    return line;
}

QWidget* stageTimingCard(QWidget* parent, const StageTiming& timing) {
    HistoryPanel* times =
        card(parent, QStringLiteral("stageTimingCard"), PaletteRole::ink, 0.04, 12, 14, 8);
    times->layout()->addWidget(
        text(times, QStringLiteral("各步耗时"), OrvelTypography::sectionTitle()));
    // The counter moves on for every stage, with or without a time, so "stageValue2" is the third
    // stage in all cases.
    int i = 0;
    for (const StageRow& row : stageRows(timing)) {
        auto* line = new QHBoxLayout;
        line->addWidget(text(times, row.label, OrvelTypography::body()));
        line->addStretch();
        line->addWidget(text(times, row.value.value_or(QStringLiteral("没走")),
                             OrvelTypography::body(),
                             row.value ? PaletteRole::ink : PaletteRole::tertiaryInk,
                             QStringLiteral("stageValue%1").arg(i++)));
        // QLayout itself has no addLayout, so this cast relies on card() having installed a
        // QVBoxLayout; another layout type there would break it.
        static_cast<QVBoxLayout*>(times->layout())->addLayout(line);
    }
    return times;
}

}  // namespace

ProcessingDetailView::ProcessingDetailView(const Dictation& item,
                                           std::optional<DictationReview> review,
                                           std::optional<double> duration, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("processingDetail"));
    // A sheet: light whatever the desktop, texts and scroll bar included.
    setPalette(OrvelColorScheme::light());
    setAutoFillBackground(true);
    setFixedWidth(700);
    setMinimumHeight(560);
    // The content takes the viewport's width, so wrapped labels break at that width and grow
    // downwards. That is what lets the horizontal bar stay off.
    setWidgetResizable(true);
    // With a fixed sheet width and a bar that is always on, the viewport does not get narrower
    // when the content outgrows it, so the texts do not wrap anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("processingDetailContent"));
    content->setPalette(OrvelColorScheme::light());
    content->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(18);

    // Header: title and subtitle; the close button.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(text(content, QStringLiteral("口述处理详情"), OrvelTypography::sheetTitle()));
    titles->addWidget(text(content, subtitle(item, duration), OrvelTypography::supporting(),
                           PaletteRole::secondaryInk, QStringLiteral("detailSubtitle")));
    header->addLayout(titles, 1);
    auto* close = new SymbolPill(QString(), QStringLiteral("xmark"), HistorySymbols::icon,
                                 {.fill = PaletteRole::ink, .fillAlpha = 0.06}, content);
    close->setObjectName(QStringLiteral("detailClose"));
    close->setFont(OrvelTypography::supportingSemibold());
    close->setFixedSize(30, 30);
    // One signal forwards to the other: the view neither hides nor deletes itself, so a click has
    // no effect until its owner connects closeRequested.
    connect(close, &QAbstractButton::clicked, this, &ProcessingDetailView::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    stack->addLayout(header);
    // The stage times span the sheet like the cards under them, not the header's narrower
    // column beside the close button.
    if (item.stageTiming.hasStored()) stack->addWidget(stageTimingCard(content, item.stageTiming));

    // A blank raw text counts as absent, since trimmedText maps both to nothing. The card then
    // explains the gap instead of borrowing words from a later stage.
    const std::optional<QString> raw = trimmedText(item.rawText);
    stack->addWidget(stageCard(
        content, QStringLiteral("firstStage"), QStringLiteral("第一步"),
        QStringLiteral("原始语音识别"),
        raw.value_or(QStringLiteral("这条旧记录没有保存 STT 原始稿，不能从最终结果倒推。"))));

    HistoryPanel* actions =
        card(content, QStringLiteral("actionCard"), PaletteRole::ink, 0.04, 12, 14, 10);
    actions->layout()->addWidget(
        text(actions, QStringLiteral("处理动作"), OrvelTypography::sectionTitle()));
    // This row and the trace row may be absent, but stateRow always returns one, so the card never
    // shows its heading alone.
    if (auto row = normalizationRow(item))
        actions->layout()->addWidget(actionRow(actions, *row, QStringLiteral("normalizationRow")));
    actions->layout()->addWidget(actionRow(actions, stateRow(item), QStringLiteral("stateRow")));
    if (auto row = traceRow(item))
        actions->layout()->addWidget(actionRow(actions, *row, QStringLiteral("traceRow")));
    stack->addWidget(actions);

    // Shows the draft as processing left it, and falls back to the final text when no draft was
    // stored.
    stack->addWidget(stageCard(content, QStringLiteral("secondStage"), QStringLiteral("第二步"),
                               secondStageTitle(item),
                               trimmedText(item.processedText).value_or(item.text)));
    // Here the card above is sure to show the processed draft, because hasUserCorrection requires
    // one that differs from item.text. A draft "明天见" later changed to "后天见" therefore appears as
    // the second stage, and the final card adds the new text. Without a correction that last card
    // would just repeat the second. The same condition guarantees a review, so correctionLine has
    // a line to give.
    if (hasUserCorrection(item, review)) {
        HistoryPanel* corrected =
            card(content, QStringLiteral("correctionCard"), PaletteRole::success, 0.08, 12, 14, 8);
        QLabel* heading = text(corrected, QStringLiteral("用户后来又做了纠正"),
                               OrvelTypography::supportingSemibold());
        static_cast<QVBoxLayout*>(corrected->layout())
            ->addLayout(symbolRow(corrected, QStringLiteral("checkmark.bubble"), PaletteRole::ink,
                                  heading, 6, QStringLiteral("correctionHeading")));
        if (auto line = correctionLine(review))
            corrected->layout()->addWidget(
                text(corrected, *line, OrvelTypography::supporting(), PaletteRole::secondaryInk));
        stack->addWidget(corrected);
        stack->addWidget(stageCard(content, QStringLiteral("finalStage"), QStringLiteral("最终"),
                                   QStringLiteral("历史记录中的结果"), item.text));
    }
    QLabel* footer = text(
        content, QStringLiteral("这份历史处理轨迹只写入本机，不同步到 Orvel 账号。"),
        OrvelTypography::supporting(), PaletteRole::secondaryInk, QStringLiteral("detailFooter"));
    stack->addLayout(symbolRow(content, QStringLiteral("lock.fill"), PaletteRole::secondaryInk,
                               footer, 8, QStringLiteral("detailFooter")));
    // Takes up the spare height when the cards are shorter than the sheet; without it the layout
    // would spread that height among them.
    stack->addStretch();
    // Comes last because QScrollArea expects the content's layout to be in place before setWidget,
    // which also takes ownership of the content.
    setWidget(content);
}

}  // namespace orvel

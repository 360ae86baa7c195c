/*
 * Puts the dictionary page together and keeps it in step with the model. The chips, pills and
 * search field only change view_ and call refreshList(), which updates the header and resets the
 * list model; the model's reset signal then runs showRows(), which sets the empty text, the hover
 * and the heights. Actions on tiles go to the dictionary's operations, and its change signals lead
 * back to the same refresh. One word sheet at most is held in sheet_, and a successful save moves
 * view_ to the list the word belongs to.
 */
#include "DictionaryView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "AliasListView.h"
#include "AliasSection.h"
#include "ChipButton.h"
#include "DictionaryStyle.h"
#include "DictionarySymbols.h"
#include "DocumentsBlock.h"
#include "KeywordListModel.h"
#include "KeywordListView.h"
#include "KeywordTile.h"
#include "WordSheet.h"
#include "app/AppModel.h"
#include "learn/ScriptPatterns.h"
#include "support/EmailWhitelist.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

using DictionaryRules::Filter;
using TextTone = DictionaryStyle::Tone;

namespace {

// The colour is fixed when the icon is made. The ironclad pill gets a null icon, for which
// ChipButton reserves no room.
QIcon pillIcon(Filter filter, const QWidget* widget) {
    switch (filter) {
        case Filter::pending:
            return DictionarySymbols::icon(QStringLiteral("clock"),
                                           DictionaryStyle::ink(widget, PaletteRole::warning), 13);
        case Filter::approved:
            return DictionarySymbols::icon(QStringLiteral("checkmark.circle"),
                                           DictionaryStyle::ink(widget, PaletteRole::success), 13);
        case Filter::manual:
            return DictionarySymbols::icon(QStringLiteral("pencil"),
                                           DictionaryStyle::ink(widget, TextTone::secondary), 13);
        case Filter::ironclad:
            return {};
    }
    return {};
}

}  // namespace

DictionaryView::DictionaryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("dictionaryView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, OrvelPalette::of(this).color(PaletteRole::window));
    setPalette(pal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader());
    stack->addWidget(buildChips());

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(QStringLiteral("搜索词"));
    search_->setVisible(false);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(28, 0, 28, 12);
    searchRow->addWidget(search_);
    stack->addLayout(searchRow);
    // Runs on each change of the text, by typing or by clear(), so hiding the search field resets
    // the list through here as well.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        view_.query = text;
        refreshList();
    });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("dictionaryPage"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the viewport keeps its width whether or not the content
    // overflows, so a change in the number of rows does not change the width they are laid out in.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Resizes of the viewport arrive in eventFilter(), which fits both lists to the new height.
    scroll_->viewport()->installEventFilter(this);
    auto* content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("dictionaryContent"));
    auto* column = new QVBoxLayout(content);
    // The extra statusRoom at the bottom lets the last block scroll clear of that strip; reveal()
    // counts on the same amount.
    column->setContentsMargins(28, 0, 28, 28 + statusRoom);
    empty_ = DictionaryStyle::label(QStringLiteral("emptyText"), QString(), font(),
                                    TextTone::secondary, content);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 24, 0, 0);
    column->addWidget(empty_);
    listModel_ = new KeywordListModel(this);
    // The aliases are in the model before the first reset at the end of the constructor; later
    // changes come through aliasListChanged.
    listModel_->setAliases(model_.aliasList());
    list_ = new KeywordListView(*listModel_, content);
    // After the list's own handler, which measures the new rows.
    connect(listModel_, &QAbstractItemModel::modelReset, this, &DictionaryView::showRows);
    // Tiles that the list already built have had their signal before anyone was connected, so they
    // are wired here, and later ones through tileBuilt. Each tile must be wired just once, or one
    // click would act twice.
    for (KeywordTile* tile : list_->pool()) wireTile(tile);
    connect(list_, &KeywordListView::tileBuilt, this, &DictionaryView::wireTile);
    connect(list_, &KeywordListView::hoverMoved, this,
            [this](const QString& term) { setHovered(term); });
    column->addWidget(list_);
    aliases_ = new AliasSection(model_, content);
    // The page takes the wheel before the lists within it (see eventFilter()).
    list_->viewport()->installEventFilter(this);
    aliases_->list()->viewport()->installEventFilter(this);
    auto* aliasHolder = new QVBoxLayout;
    aliasHolder->setContentsMargins(0, aliasCardInset, 0, 0);
    aliasHolder->addWidget(aliases_);
    column->addLayout(aliasHolder);
    documents_ = new DocumentsBlock(model_, content);
    // The row and the label are looked up when the signal comes, and the page then scrolls to
    // them.
    connect(documents_, &DocumentsBlock::importStarted, this,
            [this] { reveal(documents_->progressRow()); });
    connect(documents_, &DocumentsBlock::imported, this,
            [this] { reveal(documents_->reportLabel()); });
    column->addWidget(documents_);
    column->addStretch(1);
    scroll_->setWidget(content);
    stack->addWidget(scroll_, 1);

    // The terms and their counts come from the dictionary itself; the aliases and the sync
    // line are the model's.
    const DictionaryOperations& ops = model_.dictionary();
    // A change of the keywords rebuilds header and list, while the count and sync line signals
    // touch only the header and leave the rows and their scroll position alone.
    connect(&ops, &DictionaryOperations::keywordsChanged, this, &DictionaryView::refreshList);
    connect(&ops, &DictionaryOperations::chineseKeywordCountChanged, this,
            &DictionaryView::refreshHeader);
    connect(&ops, &DictionaryOperations::englishKeywordCountChanged, this,
            &DictionaryView::refreshHeader);
    connect(&model_, &AppModel::aliasListChanged, this,
            [this] { listModel_->setAliases(model_.aliasList()); });
    connect(&model_, &AppModel::lexiconSyncLineChanged, this, &DictionaryView::refreshHeader);
    // Must stay after the modelReset connection above: the first fill needs showRows() to choose
    // between the list and the empty text and to set the heights.
    refreshList();
}

QWidget* DictionaryView::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("dictionaryHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(28, 28, 28, 16);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    // Title and subtitle start empty; refreshHeader() fills them, as it depends on the view which
    // text they carry.
    title_ = DictionaryStyle::label(QStringLiteral("sectionTitle"), QString(),
                                    OrvelTypography::pageTitle(), TextTone::primary, header);
    top->addWidget(title_, 0, Qt::AlignTop);
    top->addStretch(1);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(8);
    auto* add = new AllowButtonStyle(QStringLiteral("新词"), header);
    add->setObjectName(QStringLiteral("newWordButton"));
    // No keyword means that the sheet adds a new word; a tile's edit request passes its own.
    connect(add, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    auto* search = new QToolButton(header);
    search->setObjectName(QStringLiteral("searchButton"));
    search->setAutoRaise(true);
    search->setFixedSize(28, 28);
    search->setIcon(DictionarySymbols::icon(QStringLiteral("magnifyingglass"),
                                            DictionaryStyle::ink(header, TextTone::secondary), 16));
    connect(search, &QToolButton::clicked, this, &DictionaryView::toggleSearch);
    actions->addWidget(add, 0, Qt::AlignRight);
    actions->addWidget(search, 0, Qt::AlignRight);
    top->addLayout(actions);
    column->addLayout(top);
    subtitle_ = DictionaryStyle::label(QStringLiteral("dictionarySubtitle"), QString(),
                                       OrvelTypography::supporting(), TextTone::secondary, header);
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
    return header;
}

QWidget* DictionaryView::buildChips() {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(28, 0, 28, 16);
    column->setSpacing(10);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (KeywordScript script : {KeywordScript::english, KeywordScript::chinese}) {
        const bool english = script == KeywordScript::english;
        auto* chip = new ChipButton(english ? QStringLiteral("英文") : QStringLiteral("中文"),
                                    OrvelTypography::supportingSemibold(), block);
        chip->setObjectName(english ? QStringLiteral("chipEnglish")
                                    : QStringLiteral("chipChinese"));
        // The script is captured by value, because the loop variable is gone by the time of a
        // click.
        connect(chip, &QAbstractButton::clicked, this, [this, script] { selectScript(script); });
        chips->addWidget(chip);
        // Kept with its script so that refreshHeader() can set count and selection without looking
        // the chips up by name.
        scriptChips_.append({script, chip});
    }
    emailChip_ =
        new ChipButton(QStringLiteral("邮箱"), OrvelTypography::supportingSemibold(), block);
    emailChip_->setObjectName(QStringLiteral("chipEmail"));
    connect(emailChip_, &QAbstractButton::clicked, this, &DictionaryView::selectEmails);
    chips->addWidget(emailChip_);
    chips->addStretch(1);
    column->addLayout(chips);

    auto* pillRow = new QHBoxLayout;
    pillRow->setSpacing(8);
    for (Filter filter : DictionaryRules::pillOrder()) {
        auto* pill = new ChipButton(DictionaryRules::label(filter),
                                    OrvelTypography::supportingMedium(), block);
        pill->setObjectName(QStringLiteral("pill_") + DictionaryRules::rawValue(filter));
        pill->setIconSymbol(pillIcon(filter, block));
        connect(pill, &QAbstractButton::clicked, this, [this, filter] { selectFilter(filter); });
        pillRow->addWidget(pill);
        pills_.append({filter, pill});
    }
    pillRow->addStretch(1);
    column->addLayout(pillRow);
    return block;
}

// Safe to call at any time after the chips are built, as it only copies state into widgets. The
// counts are read from the dictionary and not from the listed rows, so typing a query does not
// change them.
void DictionaryView::refreshHeader() {
    title_->setText(DictionaryRules::title(view_));
    subtitle_->setText(
        view_.showEmails
            ? QStringLiteral("只有写在这里的地址才算对。句子里像邮箱、但不在这张表上的写法，整理、"
                             "清理、回答时收成表里的地址。只有一个地址时直接换成它。原话模式不改。")
            : model_.lexiconSyncLine());
    const DictionaryOperations& ops = model_.dictionary();
    for (const auto& [script, chip] : scriptChips_) {
        chip->setCount(script == KeywordScript::chinese ? ops.chineseKeywordCount()
                                                        : ops.englishKeywordCount());
        // In the e-mail view neither script chip is selected, although view_.script keeps its last
        // value. The filter pill stays selected there, since the filter applies to e-mails too.
        chip->setSelected(!view_.showEmails && view_.script == script);
    }
    emailChip_->setCount(ops.emailKeywordCount());
    emailChip_->setSelected(view_.showEmails);
    for (const auto& [filter, pill] : pills_) pill->setSelected(view_.filter == filter);
}

// One reset of the list model, whatever the number of terms; the list binds its tiles in view
// to the new rows.
void DictionaryView::refreshList() {
    refreshHeader();
    // The rows are not read back here: what depends on them is done in showRows() once the model
    // reports its reset.
    listModel_->reset(view_, model_.dictionary().keywords());
}

// The rows of the list's last reset, whenever it completes.
void DictionaryView::showRows() {
    const QList<Keyword>& visible = listModel_->keywords();
    empty_->setText(DictionaryRules::emptyText(view_));
    // Either the text or the list is visible, never both, so the empty list leaves no gap above
    // the alias card.
    empty_->setVisible(visible.isEmpty());
    list_->setVisible(!visible.isEmpty());
    // A hovered term that the reset removed is let go, as no tile is left to report the pointer
    // leaving it.
    if (hoveredTerm_ && listModel_->rowOf(*hoveredTerm_) < 0) setHovered(std::nullopt);
    fitList();
}

// As tall as its rows, up to the page less a strip, so that the alias card and the documents
// block below it are always in reach of the page's scroll bar and wheel.
void DictionaryView::fitList() {
    // The floor of three rows wins over the page when the window is low. With rows of 50 and a
    // spacing of 10 it is 180: a viewport that leaves 500 gives a room of 500, one that leaves 120
    // gives 180.
    const int room = std::max(scroll_->viewport()->height() - belowListPeek,
                              3 * (list_->rowHeight() + KeywordListView::spacing));
    // A short list gets just its content's height and has nothing to scroll; a longer one stops at
    // the room and scrolls within it. With a room of 500, content of 300 gives 300 and content of
    // 2000 gives 500.
    list_->setFixedHeight(std::min(list_->contentHeight(), room));
    // The alias card, scrolled to, shows whole: its list scrolls within it.
    aliases_->setRoom(scroll_->viewport()->height() - aliasCardInset);
}

bool DictionaryView::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only noted, not consumed: it goes on to the scroll area, which needs it for
    // its own layout.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) fitList();
    // Returning true here keeps the wheel from the list; false lets the list scroll by it.
    if (event->type() == QEvent::Wheel &&
        (watched == list_->viewport() || watched == aliases_->list()->viewport())) {
        return pageTakesWheel(static_cast<QWheelEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

// A wheel turned over the word list or the alias list scrolls the page as long as the page can
// go that way: the lists slide under a pointer that stays put, and would otherwise catch the
// wheel on the way to what lies below them. At the page's end the list under the pointer
// scrolls; a list's own scroll bar always does.
bool DictionaryView::pageTakesWheel(QWheelEvent* wheel) {
    const QPoint delta = wheel->angleDelta();
    // A mainly sideways turn, or one without a vertical part, is left to the list. Equal parts
    // count as vertical.
    if (delta.y() == 0 || qAbs(delta.x()) > qAbs(delta.y())) return false;
    QScrollBar* page = scroll_->verticalScrollBar();
    // A positive delta scrolls up. With the page at 300 of 0 to 500, a delta of -120 goes to the
    // page; at 500 the same turn is refused here and scrolls the list.
    const bool canGo =
        delta.y() > 0 ? page->value() > page->minimum() : page->value() < page->maximum();
    if (!canGo) return false;
    // The event is delivered at once and stays the property of Qt's dispatch, so it must not be
    // deleted or kept.
    QCoreApplication::sendEvent(page, wheel);
    return true;
}

const QList<Keyword>& DictionaryView::visibleKeywords() const {
    return listModel_->keywords();
}

QList<KeywordTile*> DictionaryView::tiles() const {
    return list_->tiles();
}

// A tile joins the list's pool once; its actions act on whichever term it shows when used.
void DictionaryView::wireTile(KeywordTile* tile) {
    // The handlers capture the operations by reference, which holds because they belong to the
    // model and not to this function. With the view as context object, the connections end when it
    // is destroyed.
    DictionaryOperations& ops = model_.dictionary();
    connect(tile, &KeywordTile::entered, this, [this](const QString& term) { setHovered(term); });
    connect(tile, &KeywordTile::left, this, [this](const QString& term) {
        // When the pointer moves straight to another tile, that tile may report it first. The
        // comparison keeps a late leave of the old term from clearing the new one.
        if (hoveredTerm_ == term) setHovered(std::nullopt);
    });
    connect(tile, &KeywordTile::approveRequested, this,
            [&ops](const Keyword& k) { ops.approveKeyword(k.term); });
    connect(tile, &KeywordTile::ignoreRequested, this,
            [&ops](const Keyword& k) { ops.ignoreKeyword(k.term); });
    // A toggle on the kind shown: an e-mail becomes a word, and every other kind becomes an
    // e-mail.
    connect(tile, &KeywordTile::kindRequested, this, [&ops](const Keyword& k) {
        ops.setKeywordKind(
            k.kind == QLatin1String("email") ? QStringLiteral("word") : QStringLiteral("email"),
            k.term);
    });
    // Asks for the opposite of the state the keyword carries in the signal.
    connect(tile, &KeywordTile::protectionRequested, this,
            [&ops](const Keyword& k) { ops.setKeywordProtected(!k.isProtected, k.term); });
    connect(tile, &KeywordTile::editRequested, this, [this](const Keyword& k) { openEditor(k); });
}

KeywordTile* DictionaryView::tileFor(const QString& term) {
    // For a term that is not listed the row is negative and is passed on as it is.
    return list_->tileFor(listModel_->rowOf(term));
}

// The import's progress row and report line appear below everything else: the page is laid out
// for them at once and scrolled so that they are whole in view.
void DictionaryView::reveal(QWidget* part) {
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &relayout);  // sizes the content for the new line
    // Pending layouts are carried out now, the page's before the block's within it, because
    // ensureWidgetVisible() scrolls by the geometry the part has at that moment.
    scroll_->widget()->layout()->activate();
    documents_->layout()->activate();
    // The vertical margin leaves statusRoom and 12 more below the part, which the content's bottom
    // margin makes reachable.
    scroll_->ensureWidgetVisible(part, 0, 12 + statusRoom);
}

// The term is taken by value and moved, so a caller may pass a string that changes with the hover.
// The list is told even when the value is the same.
void DictionaryView::setHovered(std::optional<QString> term) {
    hoveredTerm_ = std::move(term);
    list_->setHoveredTerm(hoveredTerm_);
}

// Filter and query are kept when the list is switched, here and in selectEmails(); only the search
// field's own toggle drops the query.
void DictionaryView::selectScript(KeywordScript script) {
    view_.showEmails = false;
    view_.script = script;
    refreshList();
}

void DictionaryView::selectEmails() {
    // The script is left as it was and has no effect until showEmails is off again.
    view_.showEmails = true;
    refreshList();
}

void DictionaryView::selectFilter(Filter filter) {
    view_.filter = filter;
    refreshList();
}

void DictionaryView::toggleSearch() {
    showSearch_ = !showSearch_;
    search_->setVisible(showSearch_);
    // Shown, it takes the typing at once; hidden, its query goes.
    if (showSearch_) {
        search_->setFocus(Qt::OtherFocusReason);
    } else {
        // Clearing a field with text in it emits textChanged, which empties view_.query and
        // refreshes the list. An empty field emits nothing, and nothing needs refreshing.
        search_->clear();
    }
}

void DictionaryView::openEditor(std::optional<Keyword> editing) {
    // An open sheet goes first, so sheet_ never loses track of one that is still showing.
    closeSheet();
    sheet_ = new WordSheet(std::move(editing), view_.showEmails, this);
    connect(sheet_, &WordSheet::saveRequested, this, &DictionaryView::saveSheet);
    // The sheet is deleted when it closes, so the pointer has to be dropped here as well as in
    // closeSheet().
    connect(sheet_, &WordSheet::cancelRequested, this, [this] { sheet_ = nullptr; });
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void DictionaryView::saveSheet(const QString& text, const QString& kind) {
    if (!sheet_) return;
    DictionaryOperations& ops = model_.dictionary();
    // A copy, so the old term stays valid while the operation changes the dictionary. An edit is
    // addressed by that old term and brings the new text and kind.
    const std::optional<Keyword> editing = sheet_->editing();
    // Refused (too long, or the dictionary is full): the sheet stays open with the text, and
    // says why.
    if (!(editing ? ops.editKeyword(editing->term, text, kind)
                  : ops.addManualKeyword(text, kind))) {
        // The model's status is read right after the failed call, while it still speaks of this
        // refusal.
        sheet_->showRefusal(model_.status());
        return;
    }
    // A new word may also declare itself an e-mail by its text, whatever kind was chosen. This
    // asks the sheet again whether it was editing, so it has to run before closeSheet().
    if (kind == QLatin1String("email") ||
        (!sheet_->editing() && EmailWhitelist::declared(text).kind == QLatin1String("email"))) {
        view_.showEmails = true;
    } else {
        view_.showEmails = false;
        // One Han character anywhere is enough for the Chinese list: "AI复核" goes there, "AI" to
        // the English one. Filter and query stay as they are.
        view_.script =
            text.contains(ScriptPatterns::han()) ? KeywordScript::chinese : KeywordScript::english;
    }
    closeSheet();
    // Needed even if the operation already caused a refresh, because that one still ran with the
    // old view_.
    refreshList();
}

void DictionaryView::closeSheet() {
    if (!sheet_) return;
    // The order matters: sheet_ is cleared and the signals are cut before close(), so nothing the
    // sheet emits while closing comes back here. saveSheet() reaches this from within the sheet's
    // own signal, which works because delete-on-close defers the deletion to the event loop.
    WordSheet* sheet = sheet_;
    sheet_ = nullptr;
    sheet->disconnect(this);
    sheet->close();
}

}  // namespace orvel

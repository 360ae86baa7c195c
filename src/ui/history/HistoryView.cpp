/*
 * Builds the history page once, then keeps it in step with the model through signals. Choosing a
 * date filter sets a range on HistoryOperations and reloads; a change of the rows or of the
 * has-more flag runs rebuildList(), while playback, reports, reviews, retranscription and the
 * shared view state only ask the list to refresh its rows. The constructor makes the widgets
 * before it connects or refreshes, because the refresh methods use their pointers unchecked. The
 * clearing question and the detail sheet are window-modal children, each remembered in a field so
 * that one still open can be found.
 */
#include "HistoryView.h"

#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/history/HistoryInk.h"
#include "ui/history/HistoryList.h"
#include "ui/history/HistoryPanel.h"
#include "ui/history/HistoryRow.h"
#include "ui/history/HistorySymbols.h"
#include "ui/history/HistoryViewState.h"
#include "ui/history/PlainLabel.h"
#include "ui/history/ProcessingDetailView.h"
#include "ui/history/SymbolLabel.h"
#include "ui/kit/CapsuleButton.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/kit/SymbolPill.h"

namespace orvel {

namespace {

// Makes a label without text; the caller or one of the refresh methods fills it in later.
QLabel* plain(QWidget* parent, const QFont& font, const QString& name = {},
              PaletteRole ink = PaletteRole::ink) {
    return plainLabel(parent, QString(), font, ink, name);
}

// A symbol of the notes panel, framed 18 wide.
SymbolLabel* noticeSymbol(QWidget* parent, const QString& name, const QString& symbol,
                          PaletteRole ink, int pixels) {
    auto* l = new SymbolLabel(symbol, ink, pixels, 18, parent);
    l->setObjectName(name);
    return l;
}

// The local time zone decides the day: 23:30 UTC is already the next date on a computer at UTC+8.
QDate localDay(Date date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(date.secondsSince1970 * 1000))
        .toLocalTime()
        .date();
}

}  // namespace

HistoryView::HistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("historyView"));
    // Made before the list, which receives it by reference, and owned by this view as its Qt
    // parent.
    state_ = new HistoryViewState(this);
    // Has to be set before buildFilters(), which gives this day to the date picker as its starting
    // value.
    customDay_ = localDay(model_.historyOperations().now());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("historyScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);
    auto* content = new QWidget(scroll_);
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(32, 28, 32, 28);
    page->setSpacing(18);
    // The page is a vertical layout, so the order of these calls is the order on screen.
    buildHeader(page);
    buildNotes(page);
    buildFilters(page);

    list_ = new HistoryList(model_, *state_, *scroll_, content);
    page->addWidget(list_);
    empty_ = plain(content, OrvelTypography::body(), QStringLiteral("historyEmpty"),
                   PaletteRole::secondaryInk);
    empty_->setContentsMargins(0, 24, 0, 0);
    page->addWidget(empty_);
    auto* more = new OutlinePillButtonStyle(QStringLiteral("加载更多"), content);
    more->setObjectName(QStringLiteral("loadMore"));
    more->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(more, &QAbstractButton::clicked, this, [this] {
        HistoryOperations& rows = model_.historyOperations();
        // Asked again at the click, since the button's visibility is only as recent as the last
        // rebuildList().
        if (rows.historyHasMore()) rows.loadHistory(false, false);
    });
    loadMore_ = more;
    page->addSpacing(2);
    page->addWidget(loadMore_);
    // Takes up spare height, so that a short history stays at the top of the page.
    page->addStretch();
    scroll_->setWidget(content);

    HistoryOperations& rows = model_.historyOperations();
    // Both signals lead to the full rebuild because rebuildList() also decides whether the
    // load-more button shows. It reads the current state afresh, so running it more than once for
    // one load gives the same result.
    connect(&rows, &HistoryOperations::historyRowsChanged, this, &HistoryView::rebuildList);
    connect(&rows, &HistoryOperations::historyHasMoreChanged, this, &HistoryView::rebuildList);
    // The signals in such a braced list must share one signature, because the loop variable has a
    // single type. One with other arguments needs its own connect.
    for (auto signal :
         {&HistoryOperations::playingAudioIdChanged, &HistoryOperations::reportingIdChanged})
        connect(&rows, signal, this, &HistoryView::refreshRows);
    connect(&model_, &AppModel::historySyncLineChanged, this, &HistoryView::refreshHeader);
    connect(&model_, &AppModel::reviewsChanged, this, &HistoryView::refreshRows);
    connect(&model_.problemReports(), &ProblemReports::reportsChanged, this,
            &HistoryView::refreshRows);
    HistoryReprocessing& re = model_.historyReprocessing();
    for (auto signal : {&HistoryReprocessing::retranscribingIdChanged,
                        &HistoryReprocessing::historyViewingModeChanged,
                        &HistoryReprocessing::historyModeErrorChanged,
                        &HistoryReprocessing::historyModeBusyChanged})
        connect(&re, signal, this, &HistoryView::refreshRows);
    connect(state_, &HistoryViewState::changed, this, &HistoryView::refreshRows);
    connect(state_, &HistoryViewState::detailRequested, this, &HistoryView::openDetail);

    // Draws what the model holds already. Loading waits for showEvent(), so a view that is never
    // shown asks for no rows.
    refreshNotes();
    refreshFilters();
    rebuildList();
}

HistoryView::~HistoryView() = default;

// --- header, notes, filters -----------------------------------------------------------------

void HistoryView::buildHeader(QVBoxLayout* page) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = plain(this, OrvelTypography::pageTitle(), QStringLiteral("sectionTitle"));
    title->setText(QStringLiteral("历史记录"));
    title->setWordWrap(false);
    header->addWidget(title);
    syncLine_ = plain(this, OrvelTypography::supporting(), QStringLiteral("historySyncLine"),
                      PaletteRole::secondaryInk);
    // The stretch goes to this label, which keeps the buttons at the right edge even when the sync
    // line is empty.
    header->addWidget(syncLine_, 1);
    auto* clear = new SymbolPill(QStringLiteral("清空录音"), QStringLiteral("waveform.slash"),
                                 HistorySymbols::icon, SymbolPill::outline(), this);
    clear->setObjectName(QStringLiteral("clearAudio"));
    connect(clear, &QAbstractButton::clicked, this, &HistoryView::confirmClearAudio);
    // Kept as a field because refreshHeader() shows the button only while a loaded row has a
    // recording.
    clearAudio_ = clear;
    header->addWidget(clear);
    auto* latest = new SymbolPill(QStringLiteral("纠正上一条"), QStringLiteral("checkmark.bubble"),
                                  HistorySymbols::icon, SymbolPill::primary(), this);
    latest->setObjectName(QStringLiteral("correctLatest"));
    // Leaves the choice of the dictation to the model; the loaded rows and the date filter are not
    // consulted here.
    connect(latest, &QAbstractButton::clicked, this, [this] { model_.beginCorrectionForLatest(); });
    correctLatest_ = latest;
    header->addWidget(latest);
    page->addLayout(header);
}

void HistoryView::buildNotes(QVBoxLayout* page) {
    auto* panel = new HistoryPanel(PaletteRole::ink, 0.04, 14, this);
    panel->setObjectName(QStringLiteral("historyNotes"));
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    // The whole line is one button: symbol, text, action word and chevron are laid out inside it,
    // so a click anywhere along it can fold or unfold the notes.
    auto* toggle = new QToolButton(panel);
    toggle->setObjectName(QStringLiteral("noticeToggle"));
    toggle->setAutoRaise(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(toggle);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The symbols are as tall as the font's ascent and aligned to the top, so beside a wrapped
    // text they stand at its first line.
    const int supportingSide = QFontMetrics(OrvelTypography::supporting()).ascent();
    line->addWidget(
        noticeSymbol(toggle, QStringLiteral("noticeSymbol"), QStringLiteral("internaldrive"),
                     PaletteRole::secondaryInk, supportingSide),
        0, Qt::AlignTop);
    noticeLine_ = plain(toggle, OrvelTypography::supporting(), QStringLiteral("noticeLine"),
                        PaletteRole::secondaryInk);
    // The label covers part of the button and would otherwise be the widget that receives the
    // mouse events there.
    noticeLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(noticeLine_, 1, Qt::AlignTop);
    line->addSpacing(8);
    noticeAction_ = plain(toggle, OrvelTypography::supportingMedium(),
                          QStringLiteral("noticeAction"), PaletteRole::secondaryInk);
    noticeAction_->setWordWrap(false);
    noticeAction_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(noticeAction_, 0, Qt::AlignTop);
    // Starts without a symbol; refreshNotes() picks the up or down chevron.
    noticeChevron_ =
        noticeSymbol(toggle, QStringLiteral("noticeChevron"), QString(), PaletteRole::tertiaryInk,
                     QFontMetrics(OrvelTypography::metadataSemibold()).ascent());
    line->addWidget(noticeChevron_, 0, Qt::AlignTop);
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // The flag lives in HistoryOperations rather than in this view. No signal for it is
        // connected here, so the notes are redrawn by hand right after the change.
        model_.historyOperations().setNoticeExpanded(!model_.historyOperations().noticeExpanded());
        refreshNotes();
    });
    noticeToggle_ = toggle;
    stack->addWidget(toggle);
    noticeRows_ = new QWidget(panel);
    auto* rows = new QVBoxLayout(noticeRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    const QString icons[] = {QStringLiteral("internaldrive"), QStringLiteral("checkmark.bubble"),
                             QStringLiteral("exclamationmark.bubble")};
    // Three rows, matching the three icons above and the indices 0 to 2 that refreshNotes()
    // writes. Adding a note means extending all three places.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(noticeSymbol(noticeRows_, QStringLiteral("noticeRowSymbol%1").arg(i),
                                    icons[i], PaletteRole::secondaryInk, supportingSide),
                       0, Qt::AlignTop);
        QLabel* text = plain(noticeRows_, OrvelTypography::supporting(),
                             QStringLiteral("noticeRow%1").arg(i), PaletteRole::secondaryInk);
        noticeTexts_.append(text);
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    stack->addWidget(noticeRows_);
    page->addWidget(panel);
}

void HistoryView::refreshNotes() {
    // Signed in, the history sync sends the dictations and recordings to the account: the
    // notes never claim they stay only here.
    const bool expanded = model_.historyOperations().noticeExpanded();
    noticeLine_->setText(
        QStringLiteral("口述记录和录音保存在这台电脑上；登录后会同步到你的 Orvel 账号。"));
    noticeAction_->setText(expanded ? QStringLiteral("收起") : QStringLiteral("了解详情"));
    noticeChevron_->setSymbol(expanded ? QStringLiteral("chevron.up")
                                       : QStringLiteral("chevron.down"));
    // The labels were appended in the order of their icons in buildNotes(), so each text must stay
    // at the index of its symbol.
    noticeTexts_[0]->setText(
        QStringLiteral("口述记录和录音保存在这台电脑上，缺省永久保留；登录后会同步到你的 Orvel "
                       "账号。要自动清理去设置里手动打开。"));
    noticeTexts_[1]->setText(
        QStringLiteral("事后纠正会更新本机历史和个人词库，不会改动已经插入到其他 App 的文字。"));
    noticeTexts_[2]->setText(
        QStringLiteral("识别有问题可以写一句报告。先记在本机；只有你点「提交报告」才会把这段文字和"
                       "你写的那句发到 Orvel 官方。不发音频、不发 API Key。"));
    // Only the detailed rows fold away; the summary line with its toggle stays visible.
    noticeRows_->setVisible(expanded);
}

void HistoryView::buildFilters(QVBoxLayout* page) {
    auto* block = new QVBoxLayout;
    block->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The pills have a box and layout of their own, so refreshFilters() can empty that layout
    // completely without touching the count label beside it.
    auto* pillsBox = new QWidget(this);
    pillsBox->setObjectName(QStringLiteral("filterPills"));
    pills_ = new QHBoxLayout(pillsBox);
    pills_->setContentsMargins(0, 0, 0, 0);
    pills_->setSpacing(8);
    row->addWidget(pillsBox);
    row->addStretch();
    loadedCount_ = plain(this, OrvelTypography::metadata(), QStringLiteral("loadedCount"),
                         PaletteRole::secondaryInk);
    loadedCount_->setWordWrap(false);
    row->addWidget(loadedCount_);
    block->addLayout(row);
    dayPicker_ = new QDateEdit(this);
    dayPicker_->setObjectName(QStringLiteral("dayPicker"));
    dayPicker_->setCalendarPopup(true);
    dayPicker_->setDisplayFormat(QStringLiteral("yyyy/M/d"));
    dayPicker_->setFixedWidth(160);
    // Set before the signal is connected, so the starting value does not select the custom filter.
    dayPicker_->setDate(customDay_);
    connect(dayPicker_, &QDateEdit::dateChanged, this, [this](QDate day) {
        if (day == customDay_) return;
        // Stored before applyFilter(), which reads it to work out the range. Picking a day also
        // selects the custom filter.
        customDay_ = day;
        applyFilter(HistoryDateFilter::custom);
    });
    block->addWidget(dayPicker_);
    page->addLayout(block);
}

void HistoryView::refreshFilters() {
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem* old = pills_->takeAt(0)) {
        // Hidden at once: deleted later, it would show through the new pills until then.
        if (old->widget()) {
            old->widget()->hide();
            // Not deleted directly: the call may come from a click on this very pill, whose signal
            // is still being delivered.
            old->widget()->deleteLater();
        }
        delete old;
    }
    const OrvelPalette& scheme = OrvelPalette::of(this);
    for (HistoryDateFilter filter : allHistoryDateFilters) {
        const bool selected = filter == dateFilter_;
        QColor fill = scheme.color(selected ? PaletteRole::window : PaletteRole::ink);
        // An unselected pill is a faint wash of ink at 6 percent; the selected one has the solid
        // window colour and a stroke.
        if (!selected) fill.setAlphaF(0.06f);
        auto* pill = new CapsuleButton(
            pillLabel(filter),
            {.fill = fill,
             .ink = scheme.color(PaletteRole::ink),
             .stroke =
                 selected ? std::optional(scheme.color(PaletteRole::cardStroke)) : std::nullopt,
             .insetX = 14,
             .insetY = 7,
             .pressedOpacity = 0.8},
            pills_->parentWidget());
        pill->setObjectName(QStringLiteral("filter_") + rawValue(filter));
        pill->setFont(OrvelTypography::supportingMedium());
        pill->setCheckable(true);
        // Set on each new pill from dateFilter_. A click on the selected pill unchecks it, but
        // applyFilter() then replaces it with a checked one.
        pill->setChecked(selected);
        // The filter is captured by value, since the loop variable is gone by the time of the
        // click.
        connect(pill, &QAbstractButton::clicked, this, [this, filter] { applyFilter(filter); });
        pills_->addWidget(pill);
        pill->show();  // at once, not when the layout gets to it
    }
    // The picker is hidden for the fixed ranges but keeps its day, which is used again when the
    // custom filter returns.
    dayPicker_->setVisible(dateFilter_ == HistoryDateFilter::custom);
}

void HistoryView::refreshHeader() {
    syncLine_->setText(model_.historySyncLine());
    const QList<Dictation>& loaded = model_.historyOperations().historyRows();
    bool anyAudio = false;
    // Only the loaded rows are looked at, so the clear button appears once one of them has a
    // recording.
    for (const Dictation& d : loaded) anyAudio = anyAudio || d.audioFile.has_value();
    clearAudio_->setVisible(anyAudio);
    correctLatest_->setVisible(!loaded.isEmpty());
    // Counts the rows loaded so far, not all that match the filter.
    loadedCount_->setText(QStringLiteral("已载入 %1 条").arg(loaded.size()));
}

void HistoryView::applyFilter(HistoryDateFilter filter) {
    // Stored first because refreshFilters() marks the selected pill from it and rebuildList()
    // chooses the empty text by it.
    dateFilter_ = filter;
    HistoryOperations& rows = model_.historyOperations();
    const HistoryDates::Range range = HistoryDates::range(filter, rows.now(), customDay_);
    // The range must be in place before loadHistory() is called below, so that the load works with
    // the new filter.
    rows.setHistoryRange(range.from, range.to);
    refreshFilters();
    // The same rows again change no field: the list still follows the filter (its empty text).
    const int rebuilds = rebuilds_;
    rows.loadHistory(true, false);
    // If the counter was 4 and a signal during the load rebuilt the list, it is now 5 and nothing
    // more is needed. If it is still 4, no rebuild took place and it is done here.
    if (rebuilds_ == rebuilds) rebuildList();
}

// The check of pills_ covers a palette change that arrives before buildFilters() has made the
// layout.
void HistoryView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The filter pills take their colours when they are made.
    if (event->type() == QEvent::PaletteChange && pills_) refreshFilters();
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns, and cause no reload. When the application shows the view, the filter is applied
    // again, so its range is worked out from the present time.
    if (!event->spontaneous()) applyFilter(dateFilter_);
}

// --- the list -------------------------------------------------------------------------------

void HistoryView::rebuildList() {
    // Lets applyFilter() tell whether a load has already led to a rebuild.
    ++rebuilds_;
    const HistoryOperations& rows = model_.historyOperations();
    const QList<Dictation>& loaded = rows.historyRows();
    // The list and the empty text take turns: exactly one of them is set visible.
    empty_->setVisible(loaded.isEmpty());
    list_->setVisible(!loaded.isEmpty());
    if (loaded.isEmpty())
        empty_->setText(HistoryDates::emptyText(dateFilter_, model_.hotkeyChoice()));
    loadMore_->setVisible(rows.historyHasMore());
    // The list keeps the rows the user looks at in place: "加载更多" adds below them.
    list_->setRows(loaded);
    // The header depends on the same rows for its count and for the visibility of its two buttons.
    refreshHeader();
}

void HistoryView::refreshRows() {
    list_->refreshRows();
}

HistoryRow* HistoryView::rowFor(qint64 id) const {
    return list_->rowFor(id);
}

HistoryRow* HistoryView::showRow(qint64 id) {
    return list_->showRow(id);
}

// --- actions and sheets ---------------------------------------------------------------------

void HistoryView::confirmClearAudio() {
    // Clearing deletes every recording and the failed rows whose recording is all they hold:
    // it waits for the user's yes.
    if (clearConfirm_) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("清空全部录音？"),
                                QStringLiteral("清空全部录音？"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clearAudioConfirm"));
    box->setInformativeText(QStringLiteral(
        "所有录音都会从这台电脑删除，转写失败、只剩录音的记录也会一起删除。这一步不能撤销。"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("clearAudioCancel"));
    QPushButton* confirm = box->addButton(QStringLiteral("清空录音"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("clearAudioConfirmButton"));
    // Enter and Esc both land on cancel, so neither key alone can delete the recordings.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Compared by pointer, so only the confirm button clears; cancel and Esc go through without
    // effect.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* pressed) {
        if (pressed == confirm) model_.historyOperations().clearAudioArchive();
    });
    clearConfirm_ = box;
    // open() returns at once instead of waiting for an answer, which is why the choice arrives
    // through the signal above.
    box->open();
}

void HistoryView::openDetail(const Dictation& item) {
    // Has to come before the item is stored: closing an open sheet runs its finished handler at
    // once, and that handler resets detailItem_.
    closeDetail();
    detailItem_ = item;
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("detailSheet"));
    // A sheet keeps the light scheme whatever the desktop's.
    sheet->setPalette(OrvelColorScheme::light());
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto review = model_.reviews().constFind(item.id);
    // The view gets the review as an optional, empty when the model has none for this dictation.
    auto* view = new ProcessingDetailView(
        item, review != model_.reviews().constEnd() ? std::optional(*review) : std::nullopt,
        model_.historyOperations().recordingSeconds(item.audioFile), sheet);
    layout->addWidget(view);
    connect(view, &ProcessingDetailView::closeRequested, sheet, &QDialog::reject);
    // However it closes (its button, Esc, the window's close), the item goes.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Clears the fields only if they still belong to this sheet, so a late signal from an
        // older one cannot wipe the state of its successor.
        if (detailSheet_ == sheet) {
            detailItem_.reset();
            detailSheet_ = nullptr;
        }
        // Deferred because the sheet is the sender of the signal being handled.
        sheet->deleteLater();
    });
    detailSheet_ = sheet;
    sheet->open();
}

void HistoryView::closeDetail() {
    // Without a sheet this does nothing. Otherwise reject() emits finished, and the handler set in
    // openDetail() clears the fields and disposes of the sheet.
    if (detailSheet_) detailSheet_->reject();
}

}  // namespace orvel

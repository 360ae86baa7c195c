/*
 * Builds the widget of one dictation: a header with stamp, text and facts, a mode ladder, a bar of
 * actions and two editors made on demand. The constructor makes the fixed parts and ends in
 * refresh(), which stores the dictation, gathers the model's and the view state's fields into a
 * HistoryRowRules::Context and spreads the resulting State over the widgets. Clicks go to the
 * model or the view state, and the widgets catch up at the next refresh. Both editors keep their
 * drafts in the view state, so a row can be destroyed and built again without losing them.
 */
#include "HistoryRow.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "support/DictationStats.h"
#include "support/Graphemes.h"
#include "ui/history/HistoryInk.h"
#include "ui/history/HistoryPanel.h"
#include "ui/history/HistoryRowRules.h"
#include "ui/history/HistorySymbols.h"
#include "ui/history/HistoryViewState.h"
#include "ui/history/ModeLadderRules.h"
#include "ui/history/ModeLadderView.h"
#include "ui/history/MoreButton.h"
#include "ui/history/SymbolLabel.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/kit/SymbolPill.h"

namespace orvel {

namespace {

constexpr int indent = 88;  // the stamp column (72) and the header's spacing (16)

// Plain text is set explicitly: QLabel otherwise guesses the format, and dictated words that look
// like markup would be interpreted instead of shown.
QLabel* label(QWidget* parent, const QFont& font, const QString& name = {}) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

void setInk(QWidget* w, PaletteRole role) {
    HistoryInk::set(w, role);
}

// A warning action differs in its fill alone, 0.1 of the warning colour instead of 0.06 of the
// ink; symbol and text keep the normal ink.
SymbolPill::Look actionLook(bool warn) {
    return {.fill = warn ? PaletteRole::warning : PaletteRole::ink,
            .fillAlpha = warn ? 0.1 : 0.06,
            .ink = PaletteRole::ink,
            .insetX = 10,
            .insetY = 6,
            .spacing = 5,
            .pressedOpacity = 0.75};
}

// The secondary tone leaves the switch for the return below it, which also gives a colour to a
// value outside the cases.
PaletteRole badgeInk(ModeLadderRules::Tone tone) {
    switch (tone) {
        case ModeLadderRules::Tone::orange:
            return PaletteRole::warning;
        case ModeLadderRules::Tone::accent:
            return PaletteRole::accent;
        case ModeLadderRules::Tone::secondary:
            break;
    }
    return PaletteRole::secondaryInk;
}

// The round delete control: a trash mark on a circle, red while the pointer is over it.
class DeleteButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;
    // Set from outside, by HistoryRow::refreshActions(); being a plain field it triggers no
    // repaint, so whoever sets it has to call update().
    bool hot = false;
    QSize sizeHint() const override { return {28, 28}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(hot ? HistoryInk::of(this, PaletteRole::danger, 0.12)
                       : HistoryInk::of(this, PaletteRole::ink, 0.06));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // A bin: lid and body.
        p.setPen(
            QPen(HistoryInk::of(this, hot ? PaletteRole::danger : PaletteRole::secondaryInk), 1.4));
        p.setBrush(Qt::NoBrush);
        // The strokes are offsets from the centre. At the hinted 28 by 28 the centre is (14, 14):
        // the lid runs from x 9 to 19 at y 10, its handle lies at y 8, and the body spans (10.5,
        // 11) to (17.5, 20).
        const QPointF c = QRectF(rect()).center();
        p.drawLine(QPointF(c.x() - 5, c.y() - 4), QPointF(c.x() + 5, c.y() - 4));
        p.drawLine(QPointF(c.x() - 1.5, c.y() - 6), QPointF(c.x() + 1.5, c.y() - 6));
        p.drawRoundedRect(QRectF(c.x() - 3.5, c.y() - 3, 7, 9), 1, 1);
    }
};

}  // namespace

// The column layout has to exist before buildHeader() and buildActions(), which append to
// layout(), and the order of the steps is the order on screen. refresh() comes last because it
// writes to widgets that all the earlier steps made.
HistoryRow::HistoryRow(AppModel& model, HistoryViewState& state, const Dictation& item,
                       QWidget* parent)
    : QWidget(parent), model_(model), state_(state), item_(item) {
    setObjectName(QStringLiteral("historyRow_%1").arg(item.id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 14);
    column->setSpacing(10);
    buildHeader();
    ladder_ = new ModeLadderView(model_, this);
    ladder_->setContentsMargins(indent, 0, 0, 0);
    column->addWidget(ladder_);
    buildActions();
    // The two editors are made when first opened: a page of rows stays cheap to build.
    refresh(item);
}

// Makes the header's widgets with their fixed fonts and order; texts and visibility are filled in
// by refresh() and refreshMeta().
void HistoryRow::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    stamp_ = label(header, OrvelTypography::metadata(), QStringLiteral("rowStamp"));
    // This width and the row spacing above add up to indent. Change one and indent must follow, or
    // the ladder, the actions and the terms editor no longer line up with the text.
    stamp_->setFixedWidth(72);
    stamp_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setInk(stamp_, PaletteRole::tertiaryInk);
    row->addWidget(stamp_, 0, Qt::AlignTop);

    auto* texts = new QWidget(header);
    auto* stack = new QVBoxLayout(texts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    text_ = label(texts, OrvelTypography::body(), QStringLiteral("rowText"));
    text_->setWordWrap(true);
    stack->addWidget(text_);

    auto* meta = new QWidget(texts);
    meta_ = new QHBoxLayout(meta);
    meta_->setContentsMargins(0, 0, 0, 0);
    meta_->setSpacing(8);
    engine_ = label(meta, OrvelTypography::metadata(), QStringLiteral("rowEngine"));
    setInk(engine_, PaletteRole::tertiaryInk);
    auto* badge = new SymbolPill(QString(), QString(), HistorySymbols::icon, {}, meta);
    badge->setObjectName(QStringLiteral("processingBadge"));
    badge->setFont(OrvelTypography::metadataMedium());
    badge->setToolTip(QStringLiteral("查看原始识别、处理动作和最终结果"));
    // item_ is read when the click comes, so the detail is requested for the dictation as last
    // refreshed, not as it was when the row was built.
    connect(badge, &QAbstractButton::clicked, this, [this] { emit state_.detailRequested(item_); });
    badge_ = badge;
    summary_ = label(meta, OrvelTypography::metadata(), QStringLiteral("rowSummary"));
    stages_ = label(meta, OrvelTypography::metadata(), QStringLiteral("rowStages"));
    stages_->setWordWrap(true);
    reportState_ = label(meta, OrvelTypography::metadataMedium(), QStringLiteral("rowReportState"));
    reviewState_ = label(meta, OrvelTypography::metadataMedium(), QStringLiteral("rowReviewState"));
    setInk(reviewState_, PaletteRole::success);
    // The casts give the braced list one element type, which the loop needs. The order here is the
    // order on screen, and the stretch after it keeps the visible ones to the left.
    for (QWidget* w : {static_cast<QWidget*>(engine_), static_cast<QWidget*>(badge_),
                       static_cast<QWidget*>(summary_), static_cast<QWidget*>(stages_),
                       static_cast<QWidget*>(reportState_), static_cast<QWidget*>(reviewState_)})
        meta_->addWidget(w);
    meta_->addStretch();
    stack->addWidget(meta);

    note_ = label(texts, OrvelTypography::supporting(), QStringLiteral("rowReportNote"));
    note_->setWordWrap(true);
    stack->addWidget(note_);
    row->addWidget(texts, 1);
    layout()->addWidget(header);
}

// Makes every action once, whatever the dictation's state; refreshActions() later decides which of
// them show. The slots read item_ at the time of the click, so they need no reconnecting when the
// row takes a new dictation.
void HistoryRow::buildActions() {
    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("rowActions"));
    auto* bar = new QHBoxLayout(actions_);
    bar->setContentsMargins(indent, 0, 0, 0);
    bar->setSpacing(8);
    // Adds each button to the bar as it makes it, so the order of the calls below is the order on
    // screen.
    auto pill = [&](const QString& title, const QString& name, const char* symbol,
                    bool warn = false) {
        auto* b = new SymbolPill(title, QLatin1String(symbol), HistorySymbols::icon,
                                 actionLook(warn), actions_);
        b->setObjectName(name);
        b->setFont(OrvelTypography::supportingMedium());
        bar->addWidget(b);
        return b;
    };
    play_ = pill(QStringLiteral("播放"), QStringLiteral("playButton"), "play.fill");
    connect(play_, &QAbstractButton::clicked, this,
            [this] { model_.historyOperations().togglePlayback(item_); });
    copy_ = pill(QStringLiteral("拷贝"), QStringLiteral("copyButton"), "doc.on.doc");
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        // Viewing modes are kept per dictation id. If one is stored for this row it goes along
        // with the copy; otherwise nullopt is passed.
        const auto& viewing = model_.historyReprocessing().historyViewingMode();
        const auto it = viewing.constFind(item_.id);
        model_.historyOperations().copyText(
            item_, it != viewing.constEnd() ? std::optional(*it) : std::nullopt);
    });
    correct_ = pill(QStringLiteral("纠正"), QStringLiteral("correctButton"), "checkmark.bubble");
    connect(correct_, &QAbstractButton::clicked, this, [this] { model_.beginCorrection(item_); });
    customTerms_ = pill(QStringLiteral("自定义词"), QStringLiteral("customTermsButton"), "plus");
    customTerms_->setToolTip(QStringLiteral("写下词，再用这些词把这一条重新识别一遍"));
    // Changes the view state only; refreshEditors() shows or hides the editor once a refresh works
    // out the new state.
    connect(customTerms_, &QAbstractButton::clicked, this,
            [this] { state_.toggleCustomTerms(item_.id); });
    report_ = pill(QStringLiteral("报告异常"), QStringLiteral("reportButton"), "ladybug", true);
    report_->setToolTip(QStringLiteral("把这一条的原始识别、处理过程和最终结果提交给 AI 诊断"));
    connect(report_, &QAbstractButton::clicked, this, &HistoryRow::openReportEditor);

    more_ = new MoreButton(actions_);
    more_->setObjectName(QStringLiteral("moreButton"));
    more_->setToolTip(QStringLiteral("更多"));
    auto* menu = new QMenu(more_);
    menu->setObjectName(QStringLiteral("moreMenu"));
    retranscribe_ = menu->addAction(QStringLiteral("重新转写"));
    retranscribe_->setObjectName(QStringLiteral("retranscribeAction"));
    connect(retranscribe_, &QAction::triggered, this,
            [this] { model_.historyReprocessing().retranscribe(item_, {}); });
    insertAgain_ = menu->addAction(QStringLiteral("再插入一次"));
    insertAgain_->setObjectName(QStringLiteral("insertAgainAction"));
    connect(insertAgain_, &QAction::triggered, this, [this] { model_.insertAgain(item_); });
    // The menu is a window of its own, in the desktop's colours: its symbols are drawn in them.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Drawn again at each opening, so a changed palette or menu font is followed without a
        // refresh of the row.
        const QColor ink = HistoryInk::of(menu, PaletteRole::ink);
        const int side = QFontMetrics(menu->font()).ascent();
        retranscribe_->setIcon(HistorySymbols::icon(QStringLiteral("waveform"), ink, side));
        insertAgain_->setIcon(HistorySymbols::icon(QStringLiteral("arrow.clockwise"), ink, side));
    });
    more_->setMenu(menu);
    bar->addWidget(more_);
    spinner_ = new QProgressBar(actions_);
    spinner_->setObjectName(QStringLiteral("retranscribeSpinner"));
    // Equal minimum and maximum make the bar a busy indicator, as no progress figure is available
    // here.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(36, 8);
    spinner_->setContentsMargins(10, 0, 10, 0);
    bar->addWidget(spinner_);

    auto* del = new DeleteButton(actions_);
    del->setObjectName(QStringLiteral("deleteButton"));
    // QAbstractButton has no signals for the pointer entering or leaving, so eventFilter() picks
    // those events up.
    del->installEventFilter(this);
    connect(del, &QAbstractButton::clicked, this,
            [this] { model_.historyOperations().deleteRow(item_); });
    // refreshActions() casts this pointer back to DeleteButton, so nothing of another type may be
    // stored in it.
    delete_ = del;
    bar->addWidget(del);
    bar->addStretch();
    layout()->addWidget(actions_);
}

// Called by refreshEditors() when the editor is first wanted; after that the widget is hidden and
// shown, not rebuilt. The field's text, the submit button and the line about the missing recording
// are set by the caller straight afterwards.
void HistoryRow::buildCustomTerms() {
    termEditor_ = new QWidget(this);
    termEditor_->setObjectName(QStringLiteral("customTermEditor"));
    auto* stack = new QVBoxLayout(termEditor_);
    stack->setContentsMargins(indent, 0, 0, 0);
    stack->setSpacing(8);
    auto* hint = label(termEditor_, OrvelTypography::supporting());
    setInk(hint, PaletteRole::secondaryInk);
    hint->setWordWrap(true);
    hint->setText(
        QStringLiteral("写下正确的词，多个用逗号分开。只把这几个词带去这一次识别，不带整本词典。结"
                       "果写回这一条。"));
    stack->addWidget(hint);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    termField_ = new QLineEdit(termEditor_);
    termField_->setObjectName(QStringLiteral("customTermField"));
    termField_->setPlaceholderText(QStringLiteral("例如 li.ming@example.com，星河咖啡"));
    // textEdited comes from the user's typing and not from setText(), so refreshEditors() can put
    // the draft into the field without ending up here again.
    connect(termField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.customTermDraft = text;
        emit state_.changed();
    });
    row->addWidget(termField_, 1);
    termSubmit_ = new AllowButtonStyle(QStringLiteral("加入并再识别"), termEditor_);
    termSubmit_->setObjectName(QStringLiteral("customTermSubmit"));
    connect(termSubmit_, &QAbstractButton::clicked, this, [this] {
        model_.historyReprocessing().verifyCustomTerms(state_.customTermDraft, item_);
    });
    row->addWidget(termSubmit_);
    stack->addLayout(row);
    termNoAudio_ = label(termEditor_, OrvelTypography::metadata());
    setInk(termNoAudio_, PaletteRole::secondaryInk);
    termNoAudio_->setText(QStringLiteral("这条没有录音，没法再识别来验证。"));
    stack->addWidget(termNoAudio_);
    // Under the actions, above a report editor made before it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // With header, ladder and actions in the column, actions_ has index 2 and the editor goes in
    // at 3; a report editor already there moves to 4.
    column->insertWidget(column->indexOf(actions_) + 1, termEditor_);
}

// Both openReportEditor() and refreshEditors() may be the first to need the panel. Each checks
// reportEditor_ for null before calling, since a second call would add a second panel and leave
// the pointers on the new one.
void HistoryRow::buildReport() {
    reportEditor_ = new HistoryPanel(PaletteRole::ink, 0.04, 12, this);
    reportEditor_->setObjectName(QStringLiteral("reportEditor"));
    auto* stack = new QVBoxLayout(reportEditor_);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    auto* hint = label(reportEditor_, OrvelTypography::supporting());
    setInk(hint, PaletteRole::secondaryInk);
    hint->setWordWrap(true);
    hint->setText(
        QStringLiteral("异常在哪里？提交后，AI 会收到这一条的原始识别、词典归一、AI "
                       "输出和最终结果，用来判断问题发生在哪一步。"));
    stack->addWidget(hint);
    noteField_ = new QPlainTextEdit(reportEditor_);
    noteField_->setObjectName(QStringLiteral("reportNoteField"));
    noteField_->setPlaceholderText(
        QStringLiteral("例如：这一条没有整理，反而把整本词典拼进了正文"));
    const int line = QFontMetrics(noteField_->font()).lineSpacing();
    // Between two and four lines of text plus 12 pixels: with a line spacing of 16 the field is 44
    // to 76 high.
    noteField_->setMinimumHeight(2 * line + 12);
    noteField_->setMaximumHeight(4 * line + 12);
    // textChanged also fires for setPlainText(), so this runs when the note is filled in by code
    // too. It uses submit_, which is made further down: the field must stay untouched until
    // buildReport() has finished. Enabling the button here lets it follow the typing without a
    // refresh; a note of blanks alone trims to nothing and keeps it disabled.
    connect(noteField_, &QPlainTextEdit::textChanged, this, [this] {
        state_.draftNote = noteField_->toPlainText();
        submit_->setEnabled(!state_.draftNote.trimmed().isEmpty());
    });
    stack->addWidget(noteField_);
    auto* privacy = new QHBoxLayout;
    privacy->setSpacing(6);
    auto* lockSymbol =
        new SymbolLabel(QStringLiteral("lock.fill"), PaletteRole::secondaryInk,
                        QFontMetrics(OrvelTypography::metadata()).ascent(), 14, reportEditor_);
    lockSymbol->setObjectName(QStringLiteral("reportLockSymbol"));
    privacy->addWidget(lockSymbol, 0, Qt::AlignTop);
    auto* lock = label(reportEditor_, OrvelTypography::metadata());
    lock->setWordWrap(true);
    setInk(lock, PaletteRole::secondaryInk);
    lock->setText(QStringLiteral("不会提交录音、其他历史、屏幕、URL、剪贴板或 API Key。"));
    privacy->addWidget(lock, 1);
    stack->addLayout(privacy);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new OutlinePillButtonStyle(QStringLiteral("取消"), reportEditor_);
    cancel->setObjectName(QStringLiteral("reportCancel"));
    // Clears the reporting id and leaves the draft as it is; openReportEditor() replaces the draft
    // at the next opening.
    connect(cancel, &QAbstractButton::clicked, this,
            [this] { model_.historyOperations().setReportingId(std::nullopt); });
    buttons->addWidget(cancel);
    resend_ = new OutlinePillButtonStyle(QStringLiteral("再送一次"), reportEditor_);
    resend_->setObjectName(QStringLiteral("reportResend"));
    connect(resend_, &QAbstractButton::clicked, this,
            [this] { model_.problemReports().retryReport(item_); });
    buttons->addWidget(resend_);
    submit_ = new AllowButtonStyle(QStringLiteral("提交给 AI 诊断"), reportEditor_);
    submit_->setObjectName(QStringLiteral("reportSubmit"));
    connect(submit_, &QAbstractButton::clicked, this,
            [this] { model_.problemReports().submitReport(item_, state_.draftNote); });
    buttons->addWidget(submit_);
    stack->addLayout(buttons);
    reportError_ =
        label(reportEditor_, OrvelTypography::supporting(), QStringLiteral("reportError"));
    reportError_->setWordWrap(true);
    setInk(reportError_, PaletteRole::danger);
    stack->addWidget(reportError_);
    // Goes to the end of the column. The terms editor is inserted by position instead, so the two
    // can be made in either order.
    layout()->addWidget(reportEditor_);
}

// Starts the draft from the note of this row's stored report, or empty if there is none, so that a
// draft begun on another row is not carried over. The reporting id is set last: anything that
// reacts to it then finds the panel built and the draft already belonging to this row.
void HistoryRow::openReportEditor() {
    if (!reportEditor_) buildReport();
    const ProblemReports::ById& reports = model_.problemReports().reports();
    const auto report = reports.constFind(item_.id);
    state_.draftNote = report != reports.constEnd() ? report->note : QString();
    noteField_->setPlainText(state_.draftNote);
    model_.historyOperations().setReportingId(item_.id);
}

// Brings the whole row in line with the dictation and the current state. It reads everything
// afresh and relies on nothing from the previous call, so it can be repeated at will.
void HistoryRow::refresh(const Dictation& item) {
    // Stored before anything else, because the refresh helpers below read item_ and not the
    // parameter.
    item_ = item;
    HistoryRowRules::Context c;
    const ProblemReports::ById& reports = model_.problemReports().reports();
    // Without a report or a review under this id, the context keeps its default for that field.
    if (auto it = reports.constFind(item.id); it != reports.constEnd()) c.report = *it;
    if (auto it = model_.reviews().constFind(item.id); it != model_.reviews().constEnd())
        c.review = *it;
    const std::optional<qint64> busy = model_.historyReprocessing().retranscribingId();
    c.reporting = model_.historyOperations().reportingId() == item.id;
    c.playing = model_.historyOperations().playingAudioId() == item.id;
    // An empty optional compares unequal to any id. While row 7 is being transcribed again, row 7
    // gets both flags and row 8 just anyRetranscribing; with nothing running both are false
    // everywhere.
    c.retranscribing = busy == item.id;
    c.anyRetranscribing = busy.has_value();
    c.customTermsOpen = state_.customTermItem == item.id;
    c.customTermDraft = state_.customTermDraft;
    c.draftNote = state_.draftNote;
    // What to show is decided here in one go; the helpers below mostly copy the result into
    // widgets.
    const HistoryRowRules::State s = HistoryRowRules::state(item, c);

    stamp_->setText(OrvelDateFormat::listStamp(item.createdAt, model_.historyOperations().now()));
    QFont font = OrvelTypography::body();
    font.setItalic(s.italic);
    text_->setFont(font);
    text_->setText(s.text);
    // The italic flag steers three things together: the slanted font, the secondary ink, and that
    // the text cannot be selected with the mouse.
    text_->setTextInteractionFlags(s.italic ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
    setInk(text_, s.italic ? PaletteRole::secondaryInk : PaletteRole::ink);
    refreshMeta(s);
    // A failed dictation gets no ladder, and the rule is then not asked. A hidden ladder is left
    // with its old content, which does no harm as it is refreshed in the same call that shows it
    // again.
    const bool ladder = !item.isFailed() && ModeLadderRules::shouldShowModeLadder(item);
    ladder_->setVisible(ladder);
    if (ladder) ladder_->refresh(item);
    refreshActions(s);
    refreshEditors(s);
}

// Each optional line is handled as a pair: hidden when it has no value, and its text emptied as
// well, so that a hidden label does not hold on to the words of an earlier state.
void HistoryRow::refreshMeta(const HistoryRowRules::State& s) {
    engine_->setText(item_.engine);
    badge_->setVisible(s.badge);
    if (s.badge) {
        const ModeLadderRules::Badge b = ModeLadderRules::processingBadge(item_);
        // The cast holds because buildHeader() stores a SymbolPill in badge_.
        auto* badge = static_cast<SymbolPill*>(badge_);
        badge->setText(b.title);
        badge->setSymbol(b.icon);
        // Replaces the look as a whole: the fields not named here go back to their defaults.
        badge->setLook({.ink = badgeInk(b.tone), .spacing = 4});
    }
    const std::optional<QString> summary =
        DictationStats::summary(model_.historyOperations().recordingSeconds(item_.audioFile),
                                Graphemes::count(item_.text), item_.isFailed());
    summary_->setVisible(summary.has_value());
    summary_->setText(summary.value_or(QString()));
    setInk(summary_, PaletteRole::secondaryInk);
    const std::optional<QString> stages = item_.stageTiming.storedSummary();
    stages_->setVisible(stages.has_value());
    stages_->setText(stages.value_or(QString()));
    setInk(stages_, PaletteRole::secondaryInk);
    reportState_->setVisible(s.reportLine.has_value());
    reportState_->setText(s.reportLine.value_or(QString()));
    setInk(reportState_, s.reportLineSecondary ? PaletteRole::secondaryInk : PaletteRole::warning);
    reviewState_->setVisible(s.reviewLine.has_value());
    reviewState_->setText(s.reviewLine.value_or(QString()));
    note_->setVisible(s.note.has_value());
    note_->setText(s.note.value_or(QString()));
    setInk(note_, PaletteRole::secondaryInk);
}

// Copies the decided state onto the bar made by buildActions(); no button is created or removed
// here.
void HistoryRow::refreshActions(const HistoryRowRules::State& s) {
    play_->setVisible(s.play);
    play_->setText(s.playTitle);
    play_->setSymbol(s.playSymbol);
    copy_->setVisible(s.copy);
    correct_->setVisible(s.correct);
    correct_->setText(s.correctTitle);
    customTerms_->setVisible(s.customTerms);
    report_->setVisible(s.report);
    retranscribe_->setVisible(s.retranscribeItem);
    // Separate from visibility: the entry can stay in the menu while it cannot be chosen.
    retranscribe_->setEnabled(s.retranscribeEnabled);
    insertAgain_->setVisible(s.insertAgainItem);
    more_->setVisible(s.menu);
    // The more button and the spinner take turns in the bar: one of them is hidden whenever the
    // other shows.
    spinner_->setVisible(!s.menu);
    auto* del = static_cast<DeleteButton*>(delete_);
    // Hovering is read from the shared view state by id, not remembered in the button. A row built
    // anew under the pointer can so take the red mark up again.
    del->hot = state_.hoveringDelete == item_.id;
    del->update();
}

// An editor is built the first time the rules ask for it and afterwards only shown or hidden. In a
// row where it was not opened its pointers are still null, hence the guards around each block.
void HistoryRow::refreshEditors(const HistoryRowRules::State& s) {
    if (s.termEditor && !termEditor_) buildCustomTerms();
    if (termEditor_) {
        termEditor_->setVisible(s.termEditor);
        // Written only when it differs: setText() moves the cursor to the end, which would disturb
        // someone editing the middle of the text whenever the row is refreshed.
        if (s.termEditor && termField_->text() != state_.customTermDraft)
            termField_->setText(state_.customTermDraft);
        termSubmit_->setEnabled(s.termSubmitEnabled);
        termNoAudio_->setVisible(s.termNoAudio);
    }
    if (s.reportEditor && !reportEditor_) buildReport();
    if (reportEditor_) {
        reportEditor_->setVisible(s.reportEditor);
        // The same guard as above, with more at stake: setPlainText() also drops the undo history
        // and fires textChanged.
        if (s.reportEditor && noteField_->toPlainText() != state_.draftNote)
            noteField_->setPlainText(state_.draftNote);
        // Has to follow the filling of the note. That fires textChanged, whose slot sets this
        // button by the text alone; the decision of the rules then has the last word.
        submit_->setEnabled(s.reportSubmitEnabled);
        resend_->setVisible(s.resend);
        reportError_->setVisible(s.reportError.has_value());
        reportError_->setText(s.reportError.value_or(QString()));
    }
}

// Watches the delete button and notes hovering in the view state, under this row's id because the
// state is shared between rows. The events are passed on through the base class, so the button
// still handles them itself.
bool HistoryRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == delete_) {
        if (event->type() == QEvent::Enter) state_.setHoveringDelete(item_.id, true);
        if (event->type() == QEvent::Leave) state_.setHoveringDelete(item_.id, false);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvel

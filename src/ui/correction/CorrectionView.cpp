/*
 * Shows a window-modal sheet for correcting one dictation and keeps it in step with state_. The
 * fixed parts are built once, while four sections are emptied and built again from state_ on every
 * refresh(). An edit goes into state_ first, then starts a background analysis and a delayed
 * review; each result is written to state_ and followed by another refresh(). Two guards keep late
 * results out: analysisCurrent_ for the analysis and verifyToken_ for the review. Saving settles
 * both before the text, terms and rules go to the model.
 */
#include "CorrectionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "CorrectionSections.h"
#include "CorrectionSymbols.h"
#include "app/AppModel.h"
#include "app/correction/CorrectionAnalysisJob.h"
#include "learn/CorrectionAnalyzer.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"

namespace orvel {

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, PaletteRole role, QWidget* parent) {
    return CorrectionSections::label(text, font, role, parent);
}

constexpr PaletteRole kSecondary = PaletteRole::secondaryInk;

// Deletes the section's content; it is built again from the state.
void clear(QWidget* section) {
    // Only direct children are visited, since grandchildren go with their parents; the section's
    // layout is no widget and survives for the next content. Hiding takes effect at once, while
    // deleteLater() waits for the event loop, which matters because the click that led here may
    // still be running inside one of these children.
    for (QWidget* child : section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
}

// Adds rebuilt content, shown at once rather than at the layout's next turn.
void put(QWidget* section, QWidget* content) {
    // The section must already have a layout; build() installs one in each section before the
    // first refresh().
    section->layout()->addWidget(content);
    content->show();
}

}  // namespace

CorrectionView::CorrectionView(AppModel& model, CorrectionDraft draft, QWidget* parent)
    : QDialog(parent), model_(model), state_(std::move(draft)) {
    setObjectName(QStringLiteral("correctionView"));
    setWindowTitle(QStringLiteral("纠正这条口述"));
    setWindowModality(Qt::WindowModal);
    setPalette(CorrectionSections::scheme().qpalette());
    setAutoFillBackground(true);
    setFixedWidth(640);
    setMinimumHeight(550);
    setMaximumHeight(820);
    resize(640, 720);
    job_ = model_.corrections().newAnalysisJob(this);
    connect(job_, &CorrectionAnalysisJob::ready, this, &CorrectionView::onAnalysed);
    // The word buttons only emit the signal; playback is attached here, where the draft's item is
    // at hand to say which recording the word belongs to.
    connect(this, &CorrectionView::wordPressed, this, [this](const WordTiming& word) {
        model_.historyOperations().playWord(word, state_.draft().item);
    });
    // The order matters: refresh() uses widgets that build() creates, and the rules are selected
    // in between so that the first picker already shows them chosen.
    build();
    state_.selectAllRules(model_.corrections().knownTermSet());
    refresh();
}

// The review coroutine holds its own copy of the token, so this relies on copies of a CancelToken
// sharing their cancelled state.
CorrectionView::~CorrectionView() {
    // A review still waiting for the pause is not sent once the sheet is gone.
    if (hasVerifyTask_) verifyToken_.cancel();
}

// Blocks appear in the order they are added here. The four sections start empty and are filled by
// refresh(), which needs all their pointers set.
void CorrectionView::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the content's width the same when sections appear or vanish, so
    // the text does not wrap anew.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("correctionContent"));
    content->setAutoFillBackground(true);
    content->setPalette(CorrectionSections::scheme().qpalette());
    scroll->setWidget(content);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(26, 26, 26, 26);
    v->setSpacing(20);
    const auto section = [content](const char* name) {
        auto* w = new QWidget(content);
        w->setObjectName(QLatin1String(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(16);
        return w;
    };
    v->addWidget(buildHeader());
    rules_ = section("correctionRulesSection");
    v->addWidget(rules_);
    v->addWidget(buildRecognition());
    v->addWidget(buildEditor());
    terms_ = section("correctionTermsSection");
    v->addWidget(terms_);
    review_ = section("correctionReviewSection");
    v->addWidget(review_);
    ownTerms_ = section("correctionOwnTermsSection");
    v->addWidget(ownTerms_);

    auto* note = new QHBoxLayout();
    note->setSpacing(8);
    auto* lock = new QLabel(content);
    lock->setPixmap(CorrectionSymbols::icon(QStringLiteral("lock.fill"),
                                            CorrectionSections::ink(kSecondary), 12)
                        .pixmap(12));
    note->addWidget(lock, 0, Qt::AlignTop);
    QLabel* storage = plainLabel(state_.storageNote(model_.corrections().verifyEnabled()),
                                 OrvelTypography::supporting(), kSecondary, content);
    storage->setObjectName(QStringLiteral("correctionStorageNote"));
    storage->setWordWrap(true);
    note->addWidget(storage, 1);
    v->addLayout(note);
    v->addWidget(buildBottomBar());
    // Takes up the spare height, so the blocks stay together at the top when the content is
    // shorter than the sheet.
    v->addStretch();
}

QWidget* CorrectionView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(5);
    QLabel* title = plainLabel(QStringLiteral("纠正这条口述"), OrvelTypography::sheetTitle(),
                               PaletteRole::ink, header);
    title->setObjectName(QStringLiteral("correctionTitle"));
    texts->addWidget(title);
    QLabel* subtitle =
        plainLabel(state_.subtitle(), OrvelTypography::supporting(), kSecondary, header);
    subtitle->setObjectName(QStringLiteral("correctionSubtitle"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* close = new QPushButton(header);
    close->setObjectName(QStringLiteral("correctionClose"));
    close->setFixedSize(30, 30);
    close->setIcon(CorrectionSymbols::icon(QStringLiteral("xmark"),
                                           CorrectionSections::ink(PaletteRole::ink), 12));
    // The radius of 15 is half the fixed size of 30, which makes the button a full circle.
    close->setStyleSheet(QStringLiteral("QPushButton#correctionClose { background: %1; color: %2; "
                                        "border: none; border-radius: 15px; }")
                             .arg(CorrectionSections::scheme().css(PaletteRole::fill),
                                  CorrectionSections::scheme().css(PaletteRole::ink)));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

QWidget* CorrectionView::buildRecognition() {
    auto* block = new QWidget(this);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    QLabel* label = plainLabel(state_.recognitionLabel(), OrvelTypography::supportingSemibold(),
                               kSecondary, block);
    label->setObjectName(QStringLiteral("correctionRecognitionLabel"));
    header->addWidget(label);
    header->addStretch();
    // wordToggle_ and words_ stay null when word by word is not offered. toggleWordByWord() uses
    // both without a check, which holds because this button is its one caller.
    if (state_.offersWordByWord()) {
        wordToggle_ = new QPushButton(QStringLiteral("逐词听"), block);
        wordToggle_->setObjectName(QStringLiteral("correctionWordByWordToggle"));
        wordToggle_->setFlat(true);
        wordToggle_->setFont(OrvelTypography::supportingMedium());
        wordToggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                       .arg(CorrectionSections::scheme().css(PaletteRole::link)));
        connect(wordToggle_, &QPushButton::clicked, this, &CorrectionView::toggleWordByWord);
        header->addWidget(wordToggle_);
    }
    v->addLayout(header);
    QWidget* textCard =
        CorrectionSections::card(CorrectionSections::ink(PaletteRole::fill), 0, block);
    QLabel* text = plainLabel(state_.draft().originalText, OrvelTypography::body(),
                              PaletteRole::ink, textCard);
    text->setObjectName(QStringLiteral("correctionOriginalText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textCard->layout()->addWidget(text);
    // Keeps the card rather than the label inside it, so that toggling hides the background along
    // with the text.
    originalText_ = textCard;
    v->addWidget(textCard);
    if (state_.offersWordByWord()) {
        words_ = CorrectionSections::wordPlayback(
            state_.wordTimings(), [this](const WordTiming& w) { emit wordPressed(w); }, block);
        // Matches wordByWord_, which starts false: the plain text shows first.
        words_->hide();
        v->addWidget(words_);
    }
    return block;
}

QWidget* CorrectionView::buildEditor() {
    auto* block = new QWidget(this);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(plainLabel(QStringLiteral("正确文字"), OrvelTypography::supportingSemibold(),
                            kSecondary, block));
    editor_ = new QPlainTextEdit(block);
    editor_->setObjectName(QStringLiteral("correctionEditor"));
    editor_->setFont(OrvelTypography::body());
    // Filled before textChanged is connected, so the first text does not count as an edit.
    // Otherwise onTextEdited() would run here and reach refresh() while saveButton_ is still null,
    // as the bottom bar is built later.
    editor_->setPlainText(state_.correctedText());
    editor_->setMinimumHeight(120);
    // The style sheet paints the field, so it names the text colours too: left to the palette,
    // they would be the desktop's.
    const OrvelPalette& scheme = CorrectionSections::scheme();
    editor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit#correctionEditor { background: %1; color: %2; "
                       "selection-background-color: %3; selection-color: %4; "
                       "border: 1px solid %5; border-radius: 12px; padding: 8px; }")
            .arg(scheme.css(PaletteRole::field), scheme.css(PaletteRole::fieldInk),
                 scheme.css(PaletteRole::accent), scheme.css(PaletteRole::onAccent),
                 scheme.css(PaletteRole::cardStroke)));
    connect(editor_, &QPlainTextEdit::textChanged, this, &CorrectionView::onTextEdited);
    v->addWidget(editor_);
    return block;
}

QWidget* CorrectionView::buildBottomBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    editCount_ = plainLabel(QString(), OrvelTypography::metadata(), kSecondary, bar);
    editCount_->setObjectName(QStringLiteral("correctionEditCount"));
    row->addWidget(editCount_);
    row->addStretch();
    auto* cancel = new OutlinePillButtonStyle(QStringLiteral("取消"), bar);
    cancel->setObjectName(QStringLiteral("correctionCancel"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    auto* saveButton = new AllowButtonStyle(QStringLiteral("保存纠正"), bar);
    saveButton->setObjectName(QStringLiteral("correctionSave"));
    connect(saveButton, &QAbstractButton::clicked, this, &CorrectionView::save);
    row->addWidget(saveButton);
    saveButton_ = saveButton;
    return bar;
}

// Runs on every change of the text, typed or set by adopt(). The state takes the text first
// because the analysis, the review and refresh() all read it from there; clearing analysisCurrent_
// blanks the edit count until the new analysis arrives.
void CorrectionView::onTextEdited() {
    state_.setCorrectedText(editor_->toPlainText());
    analysisCurrent_ = false;
    job_->request(state_.draft().originalText, state_.correctedText());
    scheduleVerify();
    refresh();
}

void CorrectionView::onAnalysed() {
    // Already applied by a save that could not wait for it: the user's choices since stay.
    if (!job_->current() || analysisCurrent_) return;
    state_.applyAnalysis(*job_->current(), model_.corrections().knownTermSet());
    analysisCurrent_ = true;
    refresh();
}

// Safe to call after any change of state_, as it derives everything shown from there and keeps
// nothing of its own. The editor is left alone, so the cursor stays put and no new edit is
// triggered.
void CorrectionView::refresh() {
    saveButton_->setEnabled(state_.canSave());
    const QString count = analysisCurrent_ ? state_.editCountText() : QString();
    editCount_->setText(count);
    editCount_->setVisible(!count.isEmpty());
    rebuildRules();
    rebuildTerms();
    rebuildReview();
    rebuildOwnTerms();
}

void CorrectionView::rebuildRules() {
    clear(rules_);
    const QSet<QString> known = model_.corrections().knownTermSet();
    const bool any = !state_.learnableAliasPairs(known).isEmpty();
    // A hidden section takes no room in the layout, so an empty one leaves no gap between its
    // neighbours.
    rules_->setVisible(any);
    if (!any) return;
    // Toggling a rule calls refresh(), which replaces the very picker that was clicked; the
    // deferred deletion in clear() makes that possible.
    put(rules_, CorrectionSections::rulePicker(
                    state_, known,
                    [this](const CorrectionAliasPair& pair) {
                        state_.toggleRule(pair);
                        refresh();
                    },
                    rules_));
}

void CorrectionView::rebuildTerms() {
    clear(terms_);
    const QSet<QString> known = model_.corrections().knownTermSet();
    bool any = false;
    // English terms come before Chinese ones, and a script without terms adds no group. With
    // Chinese terms alone, the section is visible and holds a single group.
    for (const KeywordScript script : {KeywordScript::english, KeywordScript::chinese}) {
        if (state_.terms(script).isEmpty()) continue;
        any = true;
        put(terms_, CorrectionSections::termGroup(
                        state_, script, known,
                        [this](const QString& term) {
                            state_.toggleTerm(term);
                            refresh();
                        },
                        [this, script](bool on) {
                            state_.selectGroup(script, on);
                            refresh();
                        },
                        terms_));
    }
    terms_->setVisible(any);
}

void CorrectionView::rebuildReview() {
    clear(review_);
    review_->setVisible(!state_.issues().isEmpty());
    if (state_.issues().isEmpty()) return;
    put(review_, CorrectionSections::reviewBanner(
                     state_.issues(),
                     [this] {
                         // Dismissing only empties the present list; the review after a later edit
                         // can fill it again.
                         state_.setIssues({});
                         refresh();
                     },
                     [this](const CorrectionIssue& issue) { adopt(issue); }, review_));
}

void CorrectionView::rebuildOwnTerms() {
    clear(ownTerms_);
    const QList<CorrectionAliasPair> own = state_.bothOwnTerms(model_.corrections().knownTermSet());
    ownTerms_->setVisible(!own.isEmpty());
    if (!own.isEmpty()) put(ownTerms_, CorrectionSections::ownTermNote(own, ownTerms_));
}

// The card and the word buttons trade places, so exactly one of them is shown.
void CorrectionView::toggleWordByWord() {
    wordByWord_ = !wordByWord_;
    wordToggle_->setText(wordByWord_ ? QStringLiteral("收起逐词") : QStringLiteral("逐词听"));
    originalText_->setVisible(!wordByWord_);
    words_->setVisible(wordByWord_);
}

// Delays the review until typing pauses. Each edit cancels the review before it and starts
// another: of three quick keystrokes, the first two are cancelled while waiting and only the third
// is sent. hasVerifyTask_ tells that a token was handed out, not that a review is still running,
// since the coroutine does not reset it.
void CorrectionView::scheduleVerify() {
    if (hasVerifyTask_) verifyToken_.cancel();
    hasVerifyTask_ = false;
    // With the review switched off or nothing to save, no result will come to replace the old
    // issues, so they are dropped here. Otherwise they stay on screen until the new result
    // arrives.
    if (!model_.corrections().verifyEnabled() || !state_.canSave()) {
        state_.setIssues({});
        return;
    }
    // A new token is needed for each run: the old one has to stay cancelled for the coroutine that
    // still holds it.
    verifyToken_ = CancelToken();
    hasVerifyTask_ = true;
    QCoro::Task<void> task = verifyTask(QPointer<CorrectionView>(this), verifyToken_,
                                        state_.draft().originalText, state_.correctedText());
    // A QCoro task starts at once and runs on after its Task object is gone, so the handle need
    // not be kept.
    Q_UNUSED(task);
}

// Static, with a QPointer and strings taken by value, because the sheet may be destroyed or its
// text changed while the coroutine is suspended. The first use of self needs no check: the code up
// to the first co_await runs inside scheduleVerify(), while the view is alive.
QCoro::Task<void> CorrectionView::verifyTask(QPointer<CorrectionView> self, CancelToken token,
                                             QString original, QString corrected) {
    auto waiting = self->model_.corrections().reviewPause(token);
    if (!co_await std::move(waiting)) co_return;
    // Checked after each wait, for two separate reasons: the sheet may be gone, or a newer edit or
    // a save may have cancelled this run.
    if (!self || token.isCancelled()) co_return;
    QCoro::Task<QList<CorrectionIssue>> checking =
        self->model_.corrections().verify(std::move(original), std::move(corrected));
    const QList<CorrectionIssue> found = co_await std::move(checking);
    if (!self || token.isCancelled()) co_return;
    // Compared with the text in the state, as the string sent for review was moved away above.
    self->state_.setIssues(CorrectionSheetState::stillPresent(found, self->state_.correctedText()));
    self->refresh();
}

void CorrectionView::adopt(const CorrectionIssue& issue) {
    // Removed before the text changes, because setPlainText() leads straight to refresh(), which
    // would otherwise show the adopted issue once more.
    state_.removeIssue(issue);
    // The editor's change runs the handling of any edit.
    editor_->setPlainText(CorrectionSheetState::adopted(state_.correctedText(), issue));
}

// Hands over the correction but does not close the sheet. The known terms are read once, so the
// analysis and the selected rules are judged against the same set.
void CorrectionView::save() {
    if (hasVerifyTask_) verifyToken_.cancel();
    hasVerifyTask_ = false;
    const QSet<QString> known = model_.corrections().knownTermSet();
    if (!analysisCurrent_) {
        // The choices on screen belong to an earlier text while the edit's analysis is still
        // under way: save those of the text being saved, as they would show once it lands.
        state_.applyAnalysis(
            CorrectionAnalyzer::analyze(state_.draft().originalText, state_.correctedText()),
            known);
        analysisCurrent_ = true;
        refresh();  // should the save fail, the sheet shows what it tried to save
    }
    model_.corrections().save(state_.draft(), state_.correctedText(), state_.sortedSelectedTerms(),
                              state_.selectedAliasPairs(known));
}

}  // namespace orvel

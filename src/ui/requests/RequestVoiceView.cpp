/*
 * Shows the request operations' phase, text and error in one fixed-width sheet and turns clicks
 * and typing into calls on those operations. Control runs in a circle: a widget calls an
 * operation, the model signals a change, and refresh() recomputes the whole sheet from the model
 * through RequestSheetRules. The make functions must have run before the first refresh(), because
 * it uses the widgets they store in the members. The editor is the one control that is both
 * written by the model and writes to it, and showingText_ keeps the two directions apart.
 */
#include "RequestVoiceView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/requests/RequestOperations.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/kit/SymbolPill.h"
#include "ui/requests/RequestSheetRules.h"
#include "ui/requests/RequestStyle.h"
#include "ui/requests/RequestSymbols.h"

namespace orvel {

namespace {

using S = RequestStyle;

// Only the fill depends on the argument; insets and spacing stay the same, so turning red does not
// by itself change the button's size.
SymbolPill::Look recordLook(bool red) {
    return {.fill = red ? PaletteRole::danger : PaletteRole::inverse,
            .fillAlpha = 1.0,
            .ink = PaletteRole::onInverse,
            .insetX = 18,
            .insetY = 10,
            .spacing = 8,
            .pressedOpacity = 0.8};
}

// A symbol and a text side by side.
QWidget* symbolLabel(const QString& name, const QString& symbol, const QString& text,
                     const QFont& font, const QColor& color, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    S::addSymbolText(row, name, symbol, text, font, color, false, box);
    return box;
}

}  // namespace

RequestVoiceView::RequestVoiceView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("requestVoiceView"));
    setPalette(OrvelColorScheme::light());
    // A plain child widget does not paint its background by itself; without this the parent's
    // colour would show behind the light content.
    setAutoFillBackground(true);
    setFixedWidth(560);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(18);
    stack->addWidget(makeHeader());
    stack->addWidget(makeRecorderRow());
    stack->addWidget(makeEditorBlock());

    auto* privacy = new QHBoxLayout();
    privacy->setSpacing(8);
    S::addSymbolText(
        privacy, QStringLiteral("requestPrivacy"), QStringLiteral("lock.fill"),
        QStringLiteral("点提交才发送；送出的是转写文字和版本号，不发音频。录音留在本机。"),
        OrvelTypography::supporting(), S::secondary(), true, this);
    stack->addLayout(privacy);

    const QFont supporting = OrvelTypography::supporting();
    // Starts empty: refresh() supplies the text and hides the line while there is no error.
    error_ = S::label(QStringLiteral("requestErrorLine"), QString(), supporting, S::red(), this);
    error_->setWordWrap(true);
    stack->addWidget(error_);
    stack->addWidget(makeActionRow());

    RequestOperations& requests = model_.requestOperations();
    // The four signals share one slot that recomputes everything, so the order in which they
    // arrive does not matter. The direct call after them sets the first appearance, since nothing
    // is signalled for a state that already holds.
    connect(&requests, &RequestOperations::phaseChanged, this, &RequestVoiceView::refresh);
    connect(&requests, &RequestOperations::textChanged, this, &RequestVoiceView::refresh);
    connect(&requests, &RequestOperations::errorChanged, this, &RequestVoiceView::refresh);
    connect(&model_, &AppModel::isListeningChanged, this, &RequestVoiceView::refresh);
    refresh();
}

QWidget* RequestVoiceView::makeHeader() {
    // RequestSymbols::icon is passed as the pill's icon source, which is how the pill comes to
    // show this screen's drawings. The pill starts as a child of the sheet and moves into the
    // header's box when S::header adds it to the row there.
    auto* close = new SymbolPill(QString(), QStringLiteral("xmark"), RequestSymbols::icon,
                                 {.fill = PaletteRole::ink, .fillAlpha = 0.06, .spacing = 0}, this);
    close->setObjectName(QStringLiteral("requestCloseButton"));
    close->setFont(OrvelTypography::supportingSemibold());
    close->setFixedSize(30, 30);
    connect(close, &QAbstractButton::clicked, this,
            [this] { model_.requestOperations().closeSheet(); });
    return S::header(
        QStringLiteral("requestSheet"), QStringLiteral("AI 提需求"), OrvelTypography::sheetTitle(),
        QStringLiteral("说出你的需求或问题，转成文字后点提交，送到 Orvel 官方收件箱。"), close,
        this);
}

QWidget* RequestVoiceView::makeRecorderRow() {
    auto* recorder = new QWidget(this);
    auto* row = new QHBoxLayout(recorder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Text and symbol stay empty here; refresh() sets them, and the look, from the phase.
    record_ =
        new SymbolPill(QString(), QString(), RequestSymbols::icon, recordLook(false), recorder);
    record_->setObjectName(QStringLiteral("requestRecordButton"));
    record_->setFont(OrvelTypography::supportingSemibold());
    // One button both starts and ends a recording, so the phase is read at the moment of the click
    // instead of being captured. The phases in which neither call fits, transcribing and
    // submitting, are kept out by recordEnabled, which disables the button.
    connect(record_, &QAbstractButton::clicked, this, [this] {
        RequestOperations& ops = model_.requestOperations();
        if (ops.phase() == RequestOperations::Phase::recording) {
            ops.finishRecording();
        } else {
            ops.startRecording();
        }
    });
    row->addWidget(record_);

    const QFont supporting = OrvelTypography::supporting();
    // The symbol and its text share one box, so a single setVisible in refresh() switches both.
    recordingNote_ = symbolLabel(QStringLiteral("requestRecordingNote"), QStringLiteral("waveform"),
                                 QStringLiteral("正在录…"), supporting, S::red(), recorder);
    row->addWidget(recordingNote_);
    spinner_ = new QProgressBar(recorder);
    spinner_->setObjectName(QStringLiteral("requestTranscribingSpinner"));
    // An empty range of 0 to 0 turns a QProgressBar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 8);
    row->addWidget(spinner_);
    transcribingNote_ = S::label(QStringLiteral("requestTranscribingNote"),
                                 QStringLiteral("正在转写…"), supporting, S::secondary(), recorder);
    row->addWidget(transcribingNote_);
    dictatingNote_ = S::label(QStringLiteral("requestDictatingNote"),
                              QStringLiteral("听写进行中，先结束再提需求"), supporting,
                              S::secondary(), recorder);
    row->addWidget(dictatingNote_);
    // Hidden widgets take no room in a layout, so the visible note sits right beside the button
    // and the stretch absorbs the rest of the row.
    row->addStretch();
    return recorder;
}

QWidget* RequestVoiceView::makeEditorBlock() {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(S::label(QStringLiteral("requestEditorCaption"),
                               QStringLiteral("需求内容（可修改）"),
                               OrvelTypography::supportingSemibold(), S::secondary(), block));
    editor_ = new QPlainTextEdit(block);
    editor_->setObjectName(QStringLiteral("requestEditor"));
    editor_->setFont(OrvelTypography::body());
    editor_->setMinimumHeight(140);
    const OrvelPalette& light = OrvelPalette::light();
    // The selector names this editor's id, so the border and padding do not spread to its child
    // widgets, such as the scroll bars. The object name set above must match it.
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit#requestEditor { background: %1; color: "
                                          "%2; padding: 8px; border: 1px solid %3;"
                                          " border-radius: 12px; }")
                               .arg(light.css(PaletteRole::field), light.css(PaletteRole::fieldInk),
                                    light.css(PaletteRole::cardStroke)));
    // The editor writes the model's text directly; the model's text comes back into it.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires when the program sets the text. Without the flag, showText()
        // would send the model its own text back in the middle of a refresh.
        if (!showingText_) model_.requestOperations().setText(editor_->toPlainText());
    });
    column->addWidget(editor_);
    return block;
}

QWidget* RequestVoiceView::makeActionRow() {
    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    sent_ = symbolLabel(QStringLiteral("requestSentLabel"), QStringLiteral("checkmark.circle.fill"),
                        QStringLiteral("已送到官方，谢谢！"), OrvelTypography::supportingMedium(),
                        S::green(), actions);
    row->addWidget(sent_);
    row->addStretch();
    auto* dismiss = new OutlinePillButtonStyle(QStringLiteral("关闭"), actions);
    dismiss->setObjectName(QStringLiteral("requestDismissButton"));
    connect(dismiss, &QAbstractButton::clicked, this,
            [this] { model_.requestOperations().closeSheet(); });
    row->addWidget(dismiss);
    submit_ = new AllowButtonStyle(QString(), actions);
    submit_->setObjectName(QStringLiteral("requestSubmitButton"));
    // The button owns the effect. refresh() casts the button's effect to this very type without a
    // check, so a different effect here needs a change there too.
    submit_->setGraphicsEffect(new QGraphicsOpacityEffect(submit_));
    connect(submit_, &QAbstractButton::clicked, this,
            [this] { model_.requestOperations().submit(); });
    row->addWidget(submit_);
    return actions;
}

void RequestVoiceView::showText() {
    const QString& text = model_.requestOperations().text();
    // Typing returns here by way of the model's textChanged, with both texts already equal.
    // Leaving early then matters: setPlainText would throw away the cursor position and the undo
    // history at each keystroke.
    if (editor_->toPlainText() == text) return;
    // The editor emits textChanged during setPlainText itself, before that call returns, so a
    // plain flag raised around it is enough.
    showingText_ = true;
    editor_->setPlainText(text);
    // setPlainText leaves the cursor at the start; moving it to the end lets typing continue after
    // the text just shown.
    editor_->moveCursor(QTextCursor::End);
    showingText_ = false;
}

void RequestVoiceView::refresh() {
    namespace R = RequestSheetRules;
    const RequestOperations& requests = model_.requestOperations();
    const RequestOperations::Phase phase = requests.phase();
    const bool listening = model_.isListening();
    // Runs first, so that the editor agrees with the model's text from which the label and the
    // submit button are worked out below.
    showText();

    const R::RecordLabel label = R::recordLabel(phase, requests.text());
    record_->setText(label.text);
    record_->setSymbol(label.symbol);
    record_->setLook(recordLook(R::recordIsRed(phase)));
    record_->setEnabled(R::recordEnabled(phase, listening));

    const R::Note note = R::note(phase, listening);
    // note() answers a single value, so at most one of the three notes is visible. The spinner
    // goes with the transcribing note; a recording hides the dictation note even while listening
    // is true.
    recordingNote_->setVisible(note == R::Note::recording);
    spinner_->setVisible(note == R::Note::transcribing);
    transcribingNote_->setVisible(note == R::Note::transcribing);
    dictatingNote_->setVisible(note == R::Note::dictating);

    error_->setText(requests.error().value_or(QString()));
    // Visibility follows the presence of an error, not its wording: an error holding an empty
    // string would still show its line.
    error_->setVisible(requests.error().has_value());
    sent_->setVisible(R::showsSent(phase));

    submit_->setText(R::submitTitle(phase));
    submit_->setEnabled(R::submitEnabled(phase, requests.text()));
    // Must follow setEnabled, because the opacity is taken from the button's actual state: 1.0
    // when enabled, 0.4 when not.
    static_cast<QGraphicsOpacityEffect*>(submit_->graphicsEffect())
        ->setOpacity(submit_->isEnabled() ? 1.0 : 0.4);
    // The title may have just changed between "提交中…" and "提交需求"; this has the layout ask for the
    // button's size again.
    submit_->updateGeometry();
}

}  // namespace orvel

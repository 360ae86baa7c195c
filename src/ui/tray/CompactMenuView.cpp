/*
 * Builds the popup's rows once, then shows, hides and relabels them from the model's state.
 * build() creates the widgets and routes clicks to the model or to dashboardRequested(); refresh()
 * runs on the model's change signals, reads everything afresh and ends in fitHeight(), because the
 * view's height is set by hand. Colours take a path of their own: applyScheme() chooses the
 * palette for the appearance mode, and applyColours() turns it into style sheets and icons. A
 * palette change from the desktop enters that path through changeEvent().
 */
#include "CompactMenuView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/correction/CorrectionOperations.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/StatusLine.h"
#include "ui/kit/SymbolIcon.h"

namespace orvel {

namespace {

constexpr int panelWidth = 320;

// Plain text is forced because a QLabel otherwise guesses the format, and text that looks like
// markup would be rendered as rich text.
QLabel* label(const QString& name, const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Without margins of its own a section lines up with the other rows, and the gaps around it come
// from the outer stack alone. The layout is a QVBoxLayout, which build() relies on when it casts.
QWidget* column(const QString& name, QWidget* parent, int spacing) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

}  // namespace

CompactMenuView::CompactMenuView(AppModel& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("compactMenuView"));
    setFont(OrvelTypography::body());
    setFixedWidth(panelWidth);
    // The key picker's menu is a window of its own and takes the popup's scheme too.
    setAttribute(Qt::WA_WindowPropagation);
    // Has to come before applyScheme() and refresh(): both dereference the widgets created here,
    // which are null until then. A palette change would reach them as well, through changeEvent().
    build(scheduler);

    // Every field the popup shows; each change re-derives all of it.
    for (auto signal : {&AppModel::isListeningChanged, &AppModel::hotkeyArmedChanged,
                        &AppModel::hotkeyChoiceChanged, &AppModel::pendingManualCopyChanged,
                        &AppModel::pendingCanConfirmChanged, &AppModel::recentsChanged,
                        &AppModel::aliasListChanged, &AppModel::updateStatusChanged}) {
        // The braced list has a single element type, so a signal with another signature cannot
        // join it and needs its own connect().
        connect(&model_, signal, this, &CompactMenuView::refresh);
    }
    connect(&model_, &AppModel::appearanceModeChanged, this, &CompactMenuView::applyScheme);
    applyScheme();
    refresh();
}

// The button starts as a child of the view itself; build() moves it into its section where it
// belongs to one.
QPushButton* CompactMenuView::plainButton(const QString& name, const QFont& font) {
    auto* b = new QPushButton(this);
    b->setObjectName(name);
    b->setFont(font);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The whole line is the click target.
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

QWidget* CompactMenuView::divider(const QString& name) {
    auto* line = new Hairline(Qt::Horizontal, this);
    line->setObjectName(name);
    return line;
}

// Runs once, from the constructor. Rows are added from top to bottom in the order they appear,
// including those that seldom show: a hidden widget takes no room in the layout, so refresh() only
// has to switch visibility.
void CompactMenuView::build(Scheduler& scheduler) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    mark_ =
        label(QStringLiteral("menuMark"), QStringLiteral("语"), OrvelTypography::brandMark(), this);
    mark_->setFixedSize(22, 22);
    mark_->setAlignment(Qt::AlignCenter);
    title_ = label(QStringLiteral("menuTitle"), QStringLiteral("Orvel 快捷键"),
                   OrvelTypography::sectionTitle(), this);
    header->addWidget(mark_);
    header->addWidget(title_);
    header->addStretch();
    stack->addLayout(header);

    // Instruction.
    instruction_ =
        label(QStringLiteral("menuInstruction"), {}, OrvelTypography::supporting(), this);
    // Wrapping makes the label's height depend on its width, which is why fitHeight() asks the
    // layout for a height at the panel's width.
    instruction_->setWordWrap(true);
    stack->addWidget(instruction_);

    // Hot-key row with the key picker.
    hotkeyRow_ = new QFrame(this);
    hotkeyRow_->setObjectName(QStringLiteral("hotkeyRow"));
    auto* row = new QHBoxLayout(hotkeyRow_);
    row->setContentsMargins(12, 10, 12, 10);
    hotkeyLabel_ = label(QStringLiteral("hotkeyLabel"), QStringLiteral("口述"),
                         OrvelTypography::body(), hotkeyRow_);
    picker_ = new QToolButton(hotkeyRow_);
    picker_->setObjectName(QStringLiteral("hotkeyPicker"));
    // The button has no action of its own: a press opens the menu at once.
    picker_->setPopupMode(QToolButton::InstantPopup);
    picker_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The chevrons follow the key name.
    picker_->setLayoutDirection(Qt::RightToLeft);
    picker_->setCursor(Qt::PointingHandCursor);
    pickerMenu_ = new QMenu(picker_);
    pickerMenu_->setObjectName(QStringLiteral("hotkeyMenu"));
    picker_->setMenu(pickerMenu_);
    // Its check mark in the ink of the palette the menu opens in.
    connect(pickerMenu_, &QMenu::aboutToShow, this, &CompactMenuView::updatePicker);
    for (HotkeyChoice choice : HotkeyChoices::all) {
        QAction* item = pickerMenu_->addAction(HotkeyChoices::displayName(choice));
        // The raw value serves as the item's key: updatePicker() compares it with the model's
        // choice to find the item to mark.
        item->setObjectName(HotkeyChoices::rawValue(choice));
        // Also the current key: choosing it arms the hot key again.
        connect(item, &QAction::triggered, this, [this, choice] { model_.setHotkey(choice); });
    }
    row->addWidget(hotkeyLabel_);
    row->addStretch();
    row->addWidget(picker_);
    stack->addWidget(hotkeyRow_);

    // Status block: not armed.
    notArmed_ = plainButton(QStringLiteral("notArmedButton"), OrvelTypography::supporting());
    notArmed_->setText(QStringLiteral("快捷键还没挂上，到设置开权限"));
    // The model is told before the signal goes out, so a directly connected receiver finds the
    // request already made. `true` asks for the keyboard focus along with the window.
    connect(notArmed_, &QPushButton::clicked, this, [this] {
        model_.openPermissionsSettings();
        emit dashboardRequested(true);
    });
    stack->addWidget(notArmed_);

    // Status block: listening.
    listening_ = new QWidget(this);
    listening_->setObjectName(QStringLiteral("listeningRow"));
    auto* listeningRow = new QHBoxLayout(listening_);
    listeningRow->setContentsMargins(0, 0, 0, 0);
    listeningRow->setSpacing(8);
    finish_ = new QPushButton(QStringLiteral("转化"), listening_);
    finish_->setObjectName(QStringLiteral("finishButton"));
    cancel_ = new QPushButton(QStringLiteral("取消"), listening_);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* b : {finish_, cancel_}) {
        b->setFont(OrvelTypography::supportingSemibold());
        listeningRow->addWidget(b);
    }
    listeningRow->addStretch();
    // No refresh is needed after a click: the model's own change signals bring the rows up to
    // date.
    connect(finish_, &QPushButton::clicked, &model_, &AppModel::finish);
    connect(cancel_, &QPushButton::clicked, &model_, &AppModel::cancel);
    stack->addWidget(listening_);

    // Status block: an insertion that could not be verified.
    unverified_ = column(QStringLiteral("unverifiedBlock"), this, 8);
    unverifiedText_ =
        label(QStringLiteral("unverifiedText"), QStringLiteral("已尝试输入，但无法验证。"),
              OrvelTypography::supporting(), unverified_);
    auto* answers = new QHBoxLayout;
    answers->setSpacing(12);
    confirm_ = plainButton(QStringLiteral("confirmButton"), OrvelTypography::supportingSemibold());
    confirm_->setText(QStringLiteral("字已出现"));
    copy_ = plainButton(QStringLiteral("copyButton"), OrvelTypography::supportingSemibold());
    for (QPushButton* b : {confirm_, copy_}) {
        b->setParent(unverified_);
        // Undoes the full-width policy from plainButton(): the two answers share a line, and the
        // stretch after them takes what is left.
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        answers->addWidget(b);
    }
    answers->addStretch();
    unverified_->layout()->addWidget(unverifiedText_);
    // layout() returns a plain QLayout, which has no addLayout(). The cast holds because column()
    // installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(unverified_->layout())->addLayout(answers);
    connect(confirm_, &QPushButton::clicked, &model_, &AppModel::confirmUnverifiedSuccess);
    connect(copy_, &QPushButton::clicked, &model_, &AppModel::copyUnverified);
    stack->addWidget(unverified_);

    // The latest dictation.
    latest_ = column(QStringLiteral("latestSection"), this, 16);
    heardWrong_ =
        plainButton(QStringLiteral("heardWrongButton"), OrvelTypography::supportingMedium());
    heardWrong_->setText(QStringLiteral("听错了"));
    pendingAliases_ =
        plainButton(QStringLiteral("pendingAliasesButton"), OrvelTypography::supporting());
    // The divider is part of the section, so both vanish together and no stray line remains. The
    // casts give the braced list one common type.
    for (QWidget* w : {divider(QStringLiteral("latestDivider")), static_cast<QWidget*>(heardWrong_),
                       static_cast<QWidget*>(pendingAliases_)}) {
        w->setParent(latest_);
        latest_->layout()->addWidget(w);
    }
    // The correction is begun in the model first, then the window is asked for; `false` brings it
    // back without asking for the focus.
    connect(heardWrong_, &QPushButton::clicked, this, [this] {
        model_.beginCorrectionForLatest();
        emit dashboardRequested(false);
    });
    connect(pendingAliases_, &QPushButton::clicked, this, [this] {
        model_.setWantsDictionary(true);
        emit dashboardRequested(true);
    });
    stack->addWidget(latest_);

    // A request to the maker.
    request_ = column(QStringLiteral("requestSection"), this, 16);
    requestButton_ =
        plainButton(QStringLiteral("requestButton"), OrvelTypography::supportingMedium());
    requestButton_->setText(QStringLiteral("AI 提需求（语音）"));
    for (QWidget* w :
         {divider(QStringLiteral("requestDivider")), static_cast<QWidget*>(requestButton_)}) {
        w->setParent(request_);
        request_->layout()->addWidget(w);
    }
    connect(requestButton_, &QPushButton::clicked, this, [this] {
        model_.requestOperations().openSheet();
        emit dashboardRequested(false);
    });
    stack->addWidget(request_);

    // An available update.
    update_ = column(QStringLiteral("updateSection"), this, 16);
    updateButton_ =
        plainButton(QStringLiteral("updateButton"), OrvelTypography::supportingSemibold());
    for (QWidget* w :
         {divider(QStringLiteral("updateDivider")), static_cast<QWidget*>(updateButton_)}) {
        w->setParent(update_);
        update_->layout()->addWidget(w);
    }
    connect(updateButton_, &QPushButton::clicked, &model_, &AppModel::checkForUpdate);
    stack->addWidget(update_);

    // What the last operation came to: the popup is where the user looks while the dashboard
    // is away.
    statusLine_ = new StatusLine(scheduler, this);
    // With the status line as context object, the connection ends when it is destroyed, so the
    // lambda cannot run on a dead widget.
    connect(&model_, &AppModel::statusChanged, statusLine_,
            [this] { statusLine_->showStatus(model_.status(), model_.statusIsFailure()); });
    connect(&model_, &AppModel::lastErrorChanged, statusLine_,
            [this] { statusLine_->showError(model_.lastError()); });
    connect(statusLine_, &StatusLine::errorDismissed, &model_, &AppModel::clearLastError);
    connect(statusLine_, &StatusLine::statusDismissed, &model_, &AppModel::dismissStatus);
    // The view's height is fixed, so it would not follow the line appearing or fading unless
    // measured again.
    connect(statusLine_, &StatusLine::changed, this, &CompactMenuView::fitHeight);
    // The signals report only later changes, so what the model already holds is handed over once
    // here. An earlier status is taken up only if it is a failure.
    statusLine_->showError(model_.lastError());
    if (model_.statusIsFailure()) statusLine_->showStatus(model_.status(), true);
    stack->addWidget(statusLine_);

    // Shown while the user dictates elsewhere: a control that took the focus would take it
    // from the field being dictated into.
    setFocusPolicy(Qt::NoFocus);
    // findChildren() searches the whole tree but sees only widgets that exist by now, so this
    // stays last in build(); a control added afterwards would keep its own focus policy.
    for (QWidget* child : findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
}

// Keeps nothing between calls and reads the model each time, so it can run at any moment,
// repeatedly, and whatever the order in which the signals arrive.
void CompactMenuView::refresh() {
    const bool armed = model_.hotkeyArmed();
    const bool listening = model_.isListening();
    const bool manualCopy = model_.pendingManualCopy().has_value();
    const QString key = HotkeyChoices::displayName(model_.hotkeyChoice());

    instruction_->setText(QStringLiteral("按住 ") + key +
                          QStringLiteral(" 说话，松开出字。点一下开始、再点一下结束也可以。"));
    updatePicker();

    // Status block: the first that applies, in this order.
    notArmed_->setVisible(!armed);
    // The conditions exclude each other. Armed and listening with a manual copy pending shows only
    // this row; the unverified block takes its place when listening ends. Not armed hides both.
    listening_->setVisible(armed && listening);
    unverified_->setVisible(armed && !listening && manualCopy);
    const bool canConfirm = model_.pendingCanConfirm();
    // When the insertion cannot be confirmed, the copy button stands alone, so its label has to
    // carry the condition "if it did not appear" by itself.
    confirm_->setVisible(canConfirm);
    copy_->setText(canConfirm ? QStringLiteral("没出现，复制")
                              : QStringLiteral("如未出现，请点此复制"));

    // Does not depend on the hot key being armed: with a dictation in the recents, this section
    // can stand below the not-armed button.
    latest_->setVisible(!listening && !manualCopy && !model_.recents().isEmpty());
    const int pending = model_.pendingAliasCount();
    // The button lies inside latest_, so this is only half the condition: with 3 aliases pending
    // but no recents, the section is hidden and the button with it.
    pendingAliases_->setVisible(pending >= 1);
    pendingAliases_->setText(QStringLiteral("待批准 ") + QString::number(pending) +
                             QStringLiteral(" 条替换"));

    request_->setVisible(!listening);
    const UpdateCheck::Status& update = model_.updateStatus();
    const bool available = update.kind == UpdateCheck::Status::Kind::available;
    update_->setVisible(!listening && available);
    // The version is read only for an available update; otherwise the text is incomplete, but the
    // section is hidden then.
    updateButton_->setText(QStringLiteral("有新版本 ") + (available ? update.version : QString()) +
                           QStringLiteral("，安装并重启"));
    // Comes last, since the height is measured from the visibility and texts set above.
    fitHeight();
}

void CompactMenuView::fitHeight() {
    // The width is fixed; the height follows the rows now shown.
    QLayout* stack = layout();
    // Drops the layout's cached sizes, so that rows shown, hidden or relabelled just now count in
    // the measurement.
    stack->invalidate();
    // The plain size hint would measure the wrapped instruction at a width of its own choosing;
    // only the height for the panel's width matches the lines it really breaks into. Both results
    // include the stack's margins.
    setFixedHeight(stack->hasHeightForWidth() ? stack->totalHeightForWidth(panelWidth)
                                              : stack->totalSizeHint().height());
}

// Depends on the chosen key and on the palette, so it is called from refresh(), from
// applyColours() and again just before the menu opens.
void CompactMenuView::updatePicker() {
    picker_->setText(HotkeyChoices::displayName(model_.hotkeyChoice()));
    // The menu is a window of its own in the application's palette, whatever the popup's.
    const QColor check = pickerMenu_->palette().color(QPalette::Text);
    for (QAction* item : pickerMenu_->actions()) {
        const bool current = item->objectName() == HotkeyChoices::rawValue(model_.hotkeyChoice());
        // The other items get an empty icon, which clears the mark from the key chosen before.
        item->setIcon(current ? SymbolIcon::icon(QStringLiteral("checkmark"), check, 14) : QIcon());
    }
}

// Any mode other than "dark" and "light" follows the desktop. The view's own palette can then be
// asked, because applyScheme() has cleared the override from it.
bool CompactMenuView::isDarkScheme() const {
    const QString& mode = model_.appearanceMode();
    if (mode == QLatin1String("dark")) return true;
    if (mode == QLatin1String("light")) return false;
    return OrvelColorScheme::isDark(palette());
}

QColor CompactMenuView::background() const {
    return (isDarkScheme() ? OrvelPalette::dark() : OrvelPalette::light())
        .color(PaletteRole::window);
}

void CompactMenuView::applyScheme() {
    const QString& mode = model_.appearanceMode();
    if (mode == QLatin1String("dark")) {
        setPalette(OrvelColorScheme::dark());
    } else if (mode == QLatin1String("light")) {
        setPalette(OrvelColorScheme::light());
    } else {
        // Follow the desktop: the palette the application has.
        setPalette(QPalette());
    }
    // setPalette() leads to applyColours() through changeEvent() only when the palette really
    // changes. The direct call covers the case where it stays the same, such as the default
    // palette being set again.
    applyColours();
}

// The style sheets and icons hold finished colour values, not palette roles, so they do not follow
// a palette change by themselves and are written anew each time.
void CompactMenuView::applyColours() {
    // While this is set, changeEvent() ignores palette changes, so one delivered during the
    // restyling cannot start it again from within.
    colouring_ = true;
    const OrvelPalette& scheme = isDarkScheme() ? OrvelPalette::dark() : OrvelPalette::light();
    const QColor primary = scheme.color(PaletteRole::ink);
    auto ink = [&](QWidget* w, double alpha) {
        w->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(OrvelPalette::css(scheme.color(PaletteRole::ink, alpha))));
    };
    auto plain = [&](QPushButton* b, PaletteRole role, double alpha) {
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                        "padding: 0; text-align: left; color: %1; }")
                             .arg(OrvelPalette::css(scheme.color(role, alpha))));
    };
    // The radius is half of the mark's fixed side of 22, which makes the square a circle; the two
    // change together.
    mark_->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 11px;")
            .arg(scheme.css(PaletteRole::ink), scheme.css(PaletteRole::strongFill)));
    ink(title_, 1.0);
    ink(instruction_, 0.72);
    // The selector limits the rule to the row itself; a bare declaration would pass the fill and
    // the round corners on to the label and the picker inside. It matches the object name given in
    // build().
    hotkeyRow_->setStyleSheet(
        QStringLiteral("QFrame#hotkeyRow { background: %1; border-radius: 10px; }")
            .arg(scheme.css(PaletteRole::fill)));
    ink(hotkeyLabel_, 1.0);
    // The tool button's own menu arrow is removed, because the chevron icon set below takes its
    // part.
    picker_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: "
                       "8px; padding: 6px 10px; } QToolButton::menu-indicator { image: none; }")
            .arg(scheme.css(PaletteRole::ink), scheme.css(PaletteRole::fill)));
    picker_->setIcon(SymbolIcon::icon(QStringLiteral("chevron.up.chevron.down"),
                                      scheme.color(PaletteRole::tertiaryInk), 12));
    plain(notArmed_, PaletteRole::ink, 0.70);
    ink(unverifiedText_, 0.72);
    plain(confirm_, PaletteRole::ink, 1.0);
    plain(copy_, PaletteRole::ink, 1.0);
    plain(heardWrong_, PaletteRole::ink, 1.0);
    plain(pendingAliases_, PaletteRole::warning, 1.0);
    plain(requestButton_, PaletteRole::ink, 1.0);
    plain(updateButton_, PaletteRole::ink, 1.0);
    heardWrong_->setIcon(SymbolIcon::icon(QStringLiteral("checkmark.bubble"), primary, 16));
    requestButton_->setIcon(SymbolIcon::icon(QStringLiteral("sparkles"), primary, 16));
    updatePicker();
    colouring_ = false;
    // The background is painted by the view itself, so it needs its own repaint besides those of
    // the restyled children.
    update();
}

// A spontaneous event comes from the window system, for example when a minimised window returns,
// and does not count as opening. If arming succeeds, hotkeyArmedChanged brings refresh() to hide
// the not-armed button.
void CompactMenuView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opening the popup retries arming the hot key.
    if (!event->spontaneous()) model_.armHotkey();
}

// The fill comes from background(), not from the widget's palette, so it uses the same
// OrvelPalette scheme as the inks set in applyColours().
void CompactMenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

void CompactMenuView::changeEvent(QEvent* event) {
    // The palette set by applyScheme() arrives here too, not only the desktop's.
    QWidget::changeEvent(event);
    // The desktop switched its scheme: the background and the inks follow it.
    if (event->type() == QEvent::PaletteChange && !colouring_) applyColours();
}

}  // namespace orvel

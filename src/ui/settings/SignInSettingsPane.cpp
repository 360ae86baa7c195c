/*
 * Builds the account page once and afterwards only shows, hides and fills its parts. The
 * constructor stacks the identity block, the three steps and the error row, and render() then
 * reads the account operations and the model afresh and shows the one step that
 * SignInRules::step() picks. Clicks and Return start account tasks whose results are not read
 * here; the outcome comes back through the changed signal, which runs render() again. Colours go a
 * separate way: applyColours() runs once at construction and again at each palette change.
 */
#include "SignInSettingsPane.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <QCoroTask>

#include "app/AppModel.h"
#include "app/account/SyncAccount.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SignInRules.h"

namespace orvel {

namespace {

// The capsule buttons look the same enabled or not: a button that can do nothing is dimmed.
void enableDimmed(QAbstractButton* button, bool enabled) {
    button->setEnabled(enabled);
    // The first call finds no effect and makes one; later calls reuse it, which matters because
    // render() comes here at every keystroke. The button owns the effect once it is set.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!dim) {
        dim = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(dim);
    }
    dim->setOpacity(enabled ? 1.0 : 0.35);
}

const QString sendLabel = QStringLiteral("发送登录码");
const QString sendingLabel = QStringLiteral("发送中…");
const QString signInLabel = QStringLiteral("登录");
const QString signingInLabel = QStringLiteral("登录中…");

// A block of the page: its content stacked at the leading edge, padded on every side.
QVBoxLayout* block(QWidget*& widget, const QString& name, int spacing) {
    // Two results: the new widget goes out through the reference, its layout is the return value.
    // The widget has no parent until the caller adds it to a layout.
    widget = new QWidget;
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(QVBoxLayout* parent) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->setAlignment(Qt::AlignVCenter);
    parent->addLayout(line);
    return line;
}

// A field the user types into: the body font, a bezel, somewhat taller than a plain one.
QLineEdit* field(const QString& name, const QString& placeholder) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setFont(OrvelTypography::body());
    // Follows the font: a line height of 17 gives a field at least 31 high.
    edit->setMinimumHeight(QFontMetrics(edit->font()).height() + 14);
    return edit;
}

// The page's own actions run as tasks that nobody waits for: the account's state tells the
// page how they went.
void runDetached(QCoro::Task<void> task) {
    // A QCoro task starts running when it is called and goes on after its Task object is gone, so
    // dropping the object here does not cancel the work.
    Q_UNUSED(task);
}

}  // namespace

SignInSettingsPane::SignInSettingsPane(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), account_(model.accountOperations()) {
    setObjectName(QStringLiteral("signInPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("signInScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the viewport's width, so its wrapped texts reflow when the window is
    // resized.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    // The page keeps to the leading edge, at most 720 wide inside its 28 of inset.
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    auto* across = new QHBoxLayout(page);
    across->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    // The insets are the column's own margins and count towards its width, so the cap is 776. In a
    // page 1000 wide the column stops there and the stretch takes the other 224.
    column->setMaximumWidth(720 + 2 * 28);
    across->addWidget(column, 1);
    across->addStretch(0);
    scroll->setWidget(page);

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(22);
    stack->addWidget(text(QStringLiteral("signInTitle"), QStringLiteral("账号"),
                          OrvelTypography::pageTitle(), false));
    stack->addWidget(text(QStringLiteral("signInCaption"),
                          QStringLiteral("每台电脑创建时就有设备 ID。登录后邮箱就是用户 "
                                         "ID，这台机器钉到这个用户上。不登录也能用。"),
                          OrvelTypography::body(), true));
    stack->addWidget(buildIdentityBlock());

    // These calls fill in the field, button and label members that the connections, applyColours()
    // and render() below use, so they have to come first.
    signedInStep_ = buildSignedInStep();
    codeStep_ = buildCodeStep();
    emailStep_ = buildEmailStep();
    // All three steps stay in the stack and render() hides two, so a typed address or code
    // survives a change of step.
    for (QWidget* step : {signedInStep_, codeStep_, emailStep_}) stack->addWidget(step);

    errorRow_ = new QWidget;
    errorRow_->setObjectName(QStringLiteral("signInErrorRow"));
    auto* errorLayout = new QVBoxLayout(errorRow_);
    errorLayout->setContentsMargins(18, 0, 18, 12);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("signInError"));
    error_->setFont(OrvelTypography::supportingMedium());
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    errorLayout->addWidget(error_);
    stack->addWidget(errorRow_);
    // Takes the spare height, so the blocks stay at the top.
    stack->addStretch(1);

    // Account, bound user and typed text all lead to the same render(). It writes to labels and
    // buttons but never to the two fields, so textChanged cannot set it off again.
    connect(&account_, &AccountOperations::changed, this, &SignInSettingsPane::render);
    connect(&model_, &AppModel::boundUserIdChanged, this, &SignInSettingsPane::render);
    connect(email_, &QLineEdit::textChanged, this, &SignInSettingsPane::render);
    connect(code_, &QLineEdit::textChanged, this, &SignInSettingsPane::render);
    // The check mark has no picture until this runs, and the labels marked secondary have no
    // colour of their own.
    applyColours();
    render();
}

QLabel* SignInSettingsPane::text(const QString& name, const QString& value, const QFont& font,
                                 bool secondary) {
    auto* label = new QLabel(value);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // applyColours() tints whatever is in this list when it runs, so a label made later keeps the
    // page's ink until the next palette change.
    if (secondary) secondary_.append(label);
    return label;
}

QWidget* SignInSettingsPane::buildIdentityBlock() {
    QWidget* identity = nullptr;
    QVBoxLayout* layout = block(identity, QStringLiteral("signInIdentity"), 6);

    // A label over a value the user can select and copy.
    auto identityRow = [this](const QString& name, const QString& label, QLabel*& value) {
        // The name gives three object names: deviceId makes deviceIdRow, deviceIdLabel and
        // deviceId for the value itself.
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(name + QStringLiteral("Row"));
        auto* rowLayout = new QVBoxLayout(rowWidget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        rowLayout->addWidget(
            text(name + QStringLiteral("Label"), label, OrvelTypography::supporting(), true));
        // Starts empty and goes back through the reference, so that render() can fill it in.
        value = text(name, QString(), OrvelTypography::body(), false);
        // An id or an address breaks at no hyphen or dot.
        value->setWordWrap(false);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowLayout->addWidget(value);
        return rowWidget;
    };
    layout->addWidget(
        identityRow(QStringLiteral("deviceId"), QStringLiteral("设备 ID"), deviceId_));
    noUserId_ =
        text(QStringLiteral("noUserId"), QStringLiteral("还没有用户 ID。登录后，邮箱就是用户 ID。"),
             OrvelTypography::supporting(), true);
    layout->addWidget(noUserId_);
    userIdRow_ = identityRow(QStringLiteral("userId"), QStringLiteral("用户 ID"), userId_);
    layout->addWidget(userIdRow_);
    userIdNote_ = text(
        QStringLiteral("userIdNote"),
        QStringLiteral("这台机器钉在这个用户上。") + QStringLiteral("删号也不清，邮箱留下做别名。"),
        OrvelTypography::supporting(), true);
    layout->addWidget(userIdNote_);
    return identity;
}

QWidget* SignInSettingsPane::buildSignedInStep() {
    QWidget* step = nullptr;
    QVBoxLayout* layout = block(step, QStringLiteral("signedInStep"), 12);

    QHBoxLayout* who = row(layout);
    checkmark_ = new QLabel;
    checkmark_->setObjectName(QStringLiteral("signedInCheckmark"));
    who->addWidget(checkmark_);
    accountEmail_ =
        text(QStringLiteral("accountEmail"), QString(), OrvelTypography::sectionTitle(), false);
    accountEmail_->setWordWrap(false);
    accountEmail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    who->addWidget(accountEmail_);
    who->addStretch(1);

    layout->addWidget(text(QStringLiteral("accountBackupText"), SyncAccount::accountLine(),
                           OrvelTypography::supporting(), true));

    auto* divider = new Hairline(Qt::Horizontal);
    divider->setObjectName(QStringLiteral("signedInDivider"));
    layout->addSpacing(2);
    layout->addWidget(divider);
    layout->addSpacing(2);

    auto* signOut = new OutlinePillButtonStyle(QStringLiteral("退出登录"));
    signOut->setObjectName(QStringLiteral("signOutButton"));
    // Signing out starts at once; only deleting the account asks first.
    connect(signOut, &QAbstractButton::clicked, this, &SignInSettingsPane::signOut);
    layout->addWidget(signOut, 0, Qt::AlignLeft);

    deleteAccount_ = new QPushButton(QStringLiteral("删除账号…"));
    deleteAccount_->setObjectName(QStringLiteral("deleteAccountButton"));
    deleteAccount_->setFont(OrvelTypography::supportingSemibold());
    deleteAccount_->setFlat(true);
    deleteAccount_->setCursor(Qt::PointingHandCursor);
    connect(deleteAccount_, &QPushButton::clicked, this, &SignInSettingsPane::confirmDelete);
    layout->addWidget(deleteAccount_, 0, Qt::AlignLeft);
    return step;
}

QWidget* SignInSettingsPane::buildCodeStep() {
    QWidget* step = nullptr;
    QVBoxLayout* layout = block(step, QStringLiteral("codeStep"), 12);
    layout->addWidget(text(QStringLiteral("codeInstruction"),
                           QStringLiteral("登录码已发出。打开邮箱，把 8 位码粘进来。"),
                           OrvelTypography::body(), true));

    QHBoxLayout* line = row(layout);
    code_ = field(QStringLiteral("codeField"), QStringLiteral("8 位码"));
    code_->setFixedWidth(160);
    // Return signs in without a test of its own: the operation drops what it cannot use.
    connect(code_, &QLineEdit::returnPressed, this, &SignInSettingsPane::signIn);
    line->addWidget(code_);
    signIn_ = new AllowButtonStyle(signInLabel);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    connect(signIn_, &QAbstractButton::clicked, this, &SignInSettingsPane::signIn);
    line->addWidget(signIn_);
    auto* otherEmail = new OutlinePillButtonStyle(QStringLiteral("换个邮箱"));
    otherEmail->setObjectName(QStringLiteral("changeEmailButton"));
    // No step is switched here: render() picks it from awaitingCode() when the account reports a
    // change.
    connect(otherEmail, &QAbstractButton::clicked, this, [this] { account_.returnToEmailEntry(); });
    line->addWidget(otherEmail);
    line->addStretch(1);

    layout->addWidget(
        text(QStringLiteral("codeHint"),
             QStringLiteral("15 分钟内有效，只能用一次。没收到就检查垃圾邮件，或换个邮箱重试。"),
             OrvelTypography::supporting(), true));
    return step;
}

QWidget* SignInSettingsPane::buildEmailStep() {
    QWidget* step = nullptr;
    QVBoxLayout* layout = block(step, QStringLiteral("emailStep"), 12);
    layout->addWidget(text(QStringLiteral("emailInstruction"),
                           QStringLiteral("填邮箱，我们发一个登录码给你。没有密码。"),
                           OrvelTypography::body(), true));
    layout->addWidget(text(QStringLiteral("standaloneText"), SyncAccount::standaloneLine(),
                           OrvelTypography::supporting(), true));

    QHBoxLayout* line = row(layout);
    // Return in this field sends nothing: only the button does.
    email_ = field(QStringLiteral("emailField"), QStringLiteral("name@example.com"));
    // With its stretch of 1 the field widens with the line up to 280; the stretch at the end takes
    // the rest.
    email_->setMaximumWidth(280);
    line->addWidget(email_, 1);
    sendCode_ = new AllowButtonStyle(sendLabel);
    sendCode_->setObjectName(QStringLiteral("sendCodeButton"));
    connect(sendCode_, &QAbstractButton::clicked, this, &SignInSettingsPane::sendCode);
    line->addWidget(sendCode_);
    line->addStretch(1);
    return step;
}

void SignInSettingsPane::render() {
    // One copy of the account serves the whole pass, so step, user id and address agree with each
    // other.
    const std::optional<AccountIdentity::Account> account = account_.account();
    const bool busy = account_.busy();
    const SignInRules::Step step = SignInRules::step(account.has_value(), account_.awaitingCode());

    deviceId_->setText(account_.installId());
    // The id is decided apart from the step: with no account but a bound user, the e-mail step
    // shows together with that user's id.
    const QString user = SignInRules::userId(account, model_.boundUserId());
    noUserId_->setVisible(user.isEmpty());
    userIdRow_->setVisible(!user.isEmpty());
    userIdNote_->setVisible(!user.isEmpty());
    userId_->setText(user);

    signedInStep_->setVisible(step == SignInRules::Step::signedIn);
    codeStep_->setVisible(step == SignInRules::Step::enterCode);
    emailStep_->setVisible(step == SignInRules::Step::enterEmail);
    accountEmail_->setText(account ? account->email : QString());
    deleteAccount_->setEnabled(!busy);

    // One busy flag serves both buttons, and both texts change; with one step visible at a time,
    // just one of them is seen.
    signIn_->setText(busy ? signingInLabel : signInLabel);
    // The length of the code is not tested: one character other than a space or tab is enough
    // while nothing is running.
    enableDimmed(signIn_, SignInRules::canSubmit(busy, code_->text()));
    sendCode_->setText(busy ? sendingLabel : sendLabel);
    enableDimmed(sendCode_, SignInRules::canSubmit(busy, email_->text()));

    const std::optional<QString> error = account_.lastError();
    error_->setText(error.value_or(QString()));
    // Having an error decides, not its text: an empty message would still show the row.
    errorRow_->setVisible(error.has_value());
}

void SignInSettingsPane::applyColours() {
    const OrvelPalette& scheme = OrvelPalette::of(this);
    // The mark is as high as a line of the address beside it, since both use the section title
    // font.
    const int mark = QFontMetrics(OrvelTypography::sectionTitle()).height();
    // The colour is part of the pixmap, so a new scheme needs a new one.
    checkmark_->setPixmap(SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"),
                                           scheme.color(PaletteRole::success), mark)
                              .pixmap(mark, mark));
    // Only the role each label changes: the rest follows the page's palette.
    // Text too: on the page's base background a label writes in that role.
    auto ink = [](QWidget* widget, const QColor& colour) {
        QPalette own;
        own.setColor(QPalette::WindowText, colour);
        own.setColor(QPalette::Text, colour);
        widget->setPalette(own);
    };
    for (QLabel* label : secondary_) ink(label, scheme.color(PaletteRole::secondaryInk));
    ink(error_, scheme.color(PaletteRole::danger));
    // The platform's plain button: no bezel, red text, dimmed while it cannot be pressed.
    deleteAccount_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; "
                       "text-align: left; color: %1; } QPushButton:disabled { color: %2; }")
            .arg(scheme.css(PaletteRole::danger), scheme.css(PaletteRole::tertiaryInk)));
}

QMessageBox* SignInSettingsPane::deleteConfirmation() const {
    return confirmation_;
}

void SignInSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page comes into view, not when the desktop merely maps its window again:
    // a sign-in revoked elsewhere drops to the e-mail step, a changed profile shows.
    if (!event->spontaneous()) runDetached(account_.refresh());
}

void SignInSettingsPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours set on the labels and the button override what they would inherit, so a new
    // scheme does not reach them by itself. Setting them changes the children's palettes, not the
    // page's, and so does not come back here.
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void SignInSettingsPane::sendCode() {
    runDetached(account_.requestCode(email_->text()));
}

// Reached from the button and from Return in the code field; Return comes here even while the
// button is disabled.
void SignInSettingsPane::signIn() {
    runDetached(account_.redeem(code_->text()));
}

void SignInSettingsPane::signOut() {
    runDetached(account_.signOut());
}

void SignInSettingsPane::confirmDelete() {
    // While a box is recorded, further clicks open no second one.
    if (confirmation_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteAccountConfirmation"));
    // The box is made anew for each question and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("删除账号和云端数据？"));
    box->setText(QStringLiteral("删除账号和云端数据？"));
    box->setInformativeText(QStringLiteral(
        "会清掉登录会话、云端词库和云端历史。用户 ID（邮箱）留下做别名，这台机器仍钉在这个人上。"
        "不会删除这台电脑的历史、词库或录音。"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* remove = box->addButton(QStringLiteral("删除账号"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    // Cancel has both Return and Escape when the box opens, so deleting takes a deliberate choice
    // of the other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // buttonClicked reports either button, so the choice is compared with the one that deletes;
    // cancelling does nothing more.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* chosen) {
        // Whether the account went is the account's state to show; the answer is not needed.
        if (chosen == remove) {
            // Kept in a local because runDetached() takes a Task<void> and this one yields a bool;
            // the work goes on after the local is gone.
            QCoro::Task<bool> deleting = account_.deleteAccount();
            Q_UNUSED(deleting);
        }
    });
    confirmation_ = box;
    // open() returns at once instead of waiting for an answer; the answer arrives through the
    // connection above.
    box->open();
}

}  // namespace orvel

/*
 * Builds the settings page with the product version, the device and user ids, the privacy
 * statement, the update controls and the support address. Most of it is fixed at construction; the
 * user line and the update block follow the model through two signals, each with a refresh
 * function that is also called once at the end of the constructor. The update detail, button
 * title, enabled state and progress bar all derive from one UpdateCheck::Status, so they change
 * together.
 */
#include "AboutSettingsPane.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "support/Brand.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

using SettingsStyle::Tone;
using Kind = UpdateCheck::Status::Kind;

namespace {

QPushButton* linkButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFont(OrvelTypography::supportingMedium());
    button->setCursor(Qt::PointingHandCursor);
    // No bezel: the text alone, in the link colour of the page's scheme (a style sheet's
    // palette() would name the desktop's).
    const OrvelPalette& scheme = OrvelPalette::of(parent);
    // The two colours are written into the sheet as text at this moment, taken from the parent's
    // scheme, so the parent must already have its scheme when the button is made.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; text-align: left; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(scheme.css(PaletteRole::link), scheme.css(PaletteRole::tertiaryInk)));
    return button;
}

// A block set 8 pixels further down than the page's spacing.
QVBoxLayout* block(int spacing) {
    // Created without a parent: the caller has to hand the layout to the page with addLayout,
    // which gives it an owner. With the page's spacing of 16, the top margin of 8 puts a block 24
    // pixels below what precedes it.
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// QWIDGETSIZE_MAX is Qt's upper bound for a widget's size, so passing it as the maximum width
// leaves the page's column without a narrower limit.
AboutSettingsPane::AboutSettingsPane(AppModel& model, QWidget* parent)
    : SettingsPage(QStringLiteral("关于"), QString(),
                   Shape{.spacing = 16, .maxWidth = QWIDGETSIZE_MAX}, parent),
      model_(model) {
    setObjectName(QStringLiteral("aboutPane"));
    QWidget* page = column();
    addRow(SettingsStyle::label(QStringLiteral("productVersion"),
                                QStringLiteral("Orvel ") + Brand::version(),
                                OrvelTypography::sectionTitle(), Tone::primary, page));

    auto* identity = new QVBoxLayout();
    identity->setSpacing(4);
    // The install id is read once, and this line has no refresh; the user line below starts empty
    // and is filled by refreshIdentity().
    auto* deviceLine = SettingsStyle::label(QStringLiteral("deviceLine"),
                                            QStringLiteral("设备 ID  ") + model_.installId(),
                                            OrvelTypography::supporting(), Tone::secondary, page);
    // Labels cannot be selected by default; this lets the user mark the id with the mouse and copy
    // it.
    deviceLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    userLine_ = SettingsStyle::label(QStringLiteral("userLine"), QString(),
                                     OrvelTypography::supporting(), Tone::secondary, page);
    userLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identity->addWidget(deviceLine);
    identity->addWidget(userLine_);
    addLayout(identity);

    // History is kept here and, once signed in, synced to the account; the polishing and the
    // default recognition send the dictation out: the statement says so in either state.
    auto* privacy = SettingsStyle::label(
        QStringLiteral("privacyStatement"),
        QStringLiteral("转写历史保存在本机，登录后同步到你的账号。默认 Grok 音频经 Orvel 发到 "
                       "xAI，整理时文字经 Orvel 发给 AI，费用由 Orvel 承担。"),
        OrvelTypography::body(), Tone::secondary, page);
    privacy->setWordWrap(true);
    addRow(privacy);
    auto* privacyLink = linkButton(QStringLiteral("privacyLink"), QStringLiteral("隐私说明"), page);
    // The address is asked for at the click, not when the page is built; the download link further
    // down works the same way.
    connect(privacyLink, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(Brand::privacyUrl()); });
    // Aligned left, the button keeps its own width, so the blank rest of the row does not react to
    // clicks.
    addRow(privacyLink, Qt::AlignLeft);

    auto* update = block(6);
    update->addWidget(SettingsStyle::label(QStringLiteral("updateTitle"), QStringLiteral("更新"),
                                           OrvelTypography::sectionTitle(), Tone::primary, page));
    updateDetail_ = SettingsStyle::label(QStringLiteral("updateDetail"), QString(),
                                         OrvelTypography::supporting(), Tone::secondary, page);
    updateDetail_->setWordWrap(true);
    update->addWidget(updateDetail_);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(16);
    updateButton_ = linkButton(QStringLiteral("updateButton"), QString(), page);
    connect(updateButton_, &QPushButton::clicked, this, &AboutSettingsPane::updateClicked);
    checking_ = new QProgressBar(page);
    checking_->setObjectName(QStringLiteral("updateProgress"));
    // A range of 0 to 0 makes the bar a busy indicator, as a check reports no progress to measure.
    // While hidden it takes no room, and the download link moves up beside the update button.
    checking_->setRange(0, 0);
    checking_->setTextVisible(false);
    checking_->setFixedSize(48, 6);
    auto* download =
        linkButton(QStringLiteral("downloadButton"), QStringLiteral("打开下载页"), page);
    connect(download, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(Brand::siteUrl()); });
    actions->addWidget(updateButton_);
    actions->addWidget(checking_);
    actions->addWidget(download);
    actions->addStretch(1);
    update->addLayout(actions);
    addLayout(update);

    auto* support = block(4);
    support->addWidget(SettingsStyle::label(QStringLiteral("supportTitle"), QStringLiteral("支持"),
                                            OrvelTypography::sectionTitle(), Tone::primary, page));
    // In strict mode QUrl rejects a malformed address instead of trying to repair it, and the
    // invalid result selects the plain-text branch below.
    const QUrl mail(QStringLiteral("mailto:") + supportAddress, QUrl::StrictMode);
    auto* address = new QLabel(page);
    address->setObjectName(QStringLiteral("supportAddress"));
    address->setFont(OrvelTypography::body());
    if (mail.isValid()) {
        address->setTextFormat(Qt::RichText);
        // The address appears in two forms: percent-encoded inside the link and HTML-escaped as
        // the visible text. Passing the three values to one arg() call replaces the markers in a
        // single pass, so a percent sequence in the encoded address, such as "%20", is not
        // mistaken for a marker.
        address->setText(
            // A rich text's links take the application's link colour unless told otherwise.
            QStringLiteral("<a href=\"%1\" style=\"color: %3\">%2</a>")
                .arg(mail.toString(QUrl::FullyEncoded), supportAddress.toHtmlEscaped(),
                     OrvelPalette::of(page).color(PaletteRole::link).name()));
        // The label opens the link by itself, so no linkActivated handler is connected.
        address->setOpenExternalLinks(true);
    } else {
        address->setTextFormat(Qt::PlainText);
        address->setText(supportAddress);
    }
    support->addWidget(address);
    addLayout(support);

    connect(&model_, &AppModel::boundUserIdChanged, this, &AboutSettingsPane::refreshIdentity);
    connect(&model_, &AppModel::updateStatusChanged, this, &AboutSettingsPane::refreshUpdate);
    // The signals report later changes only; these two calls fill in the state that already holds
    // when the page is built.
    refreshIdentity();
    refreshUpdate();
}

QString AboutSettingsPane::updateDetail(const UpdateCheck::Status& status) {
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added kind. The empty string after the switch answers a value outside the listed ones. The
    // version is read for an available update alone: "2.1" begins the text with "有新版本 2.1。".
    switch (status.kind) {
        case Kind::idle:
            return QStringLiteral("后台会静默检测正式新版本，不弹窗、不抢输入焦点。");
        case Kind::checking:
            return QStringLiteral("正在检查正式版本…");
        case Kind::upToDate:
            return QStringLiteral("已是最新。更新只替换 App，不清除设置、密钥环、历史或安装身份。");
        case Kind::available:
            return QStringLiteral("有新版本 ") + status.version +
                   QStringLiteral(
                       "。点“安装更新”后会校验签名，完成后重启 Orvel；配置与权限保持不变。");
    }
    return {};
}

QString AboutSettingsPane::updateButtonTitle(const UpdateCheck::Status& status) {
    switch (status.kind) {
        case Kind::checking:
            return QStringLiteral("正在检查…");
        case Kind::available:
            return QStringLiteral("安装更新");
        case Kind::idle:
        // Idle and up to date share the title after the switch, which therefore also serves as the
        // answer for a value outside the listed kinds.
        case Kind::upToDate:
            break;
    }
    return QStringLiteral("检查更新");
}

void AboutSettingsPane::refreshIdentity() {
    const QString& user = model_.boundUserId();
    userLine_->setText(QStringLiteral("用户 ID  ") + user);
    // An empty id hides the whole line, which would otherwise show the caption with nothing after
    // it.
    userLine_->setVisible(!user.isEmpty());
}

void AboutSettingsPane::refreshUpdate() {
    const UpdateCheck::Status& status = model_.updateStatus();
    updateDetail_->setText(updateDetail(status));
    updateButton_->setText(updateButtonTitle(status));
    // The same condition disables the button and shows the bar, so a click cannot ask for another
    // check while one is running.
    updateButton_->setEnabled(status.kind != Kind::checking);
    checking_->setVisible(status.kind == Kind::checking);
}

void AboutSettingsPane::updateClicked() {
    // The kind is read again at the click, so the action follows the current status. An available
    // update, when the button reads "安装更新", leads to checkForUpdate; idle and up to date, when it
    // reads "检查更新", lead to refreshUpdateStatus. The names alone do not tell the two apart, so
    // keep this choice in step with updateButtonTitle.
    if (model_.updateStatus().kind == Kind::available) {
        model_.checkForUpdate();
    } else {
        model_.refreshUpdateStatus();
    }
}

}  // namespace orvel

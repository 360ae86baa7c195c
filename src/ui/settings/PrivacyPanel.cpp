/*
 * Draws a rounded card with a shadow that lists three statements about the user's data, each with
 * an icon, and ends with a link to the full text. The constructor builds everything once; it
 * installs the vertical layout first, because addItem appends to that layout, and the order of the
 * calls is the order on screen. The background comes from paintEvent, while the labels are
 * ordinary child widgets on top of it.
 */
#include "PrivacyPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "support/Brand.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

PrivacyPanel::PrivacyPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("privacyPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    // The panel owns the effect once it is set. A widget holds one graphics effect at a time, so
    // setting another would delete this shadow.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // No shadow role: the card's stroke colour, as faint.
    shadow->setColor(OrvelPalette::of(parent).color(PaletteRole::cardStroke));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);

    // Signed in, the history is synced to the account, and organising a text sends it to the
    // service: the promise says so, so that it holds signed in or not.
    addItem(QStringLiteral("lock.fill"), QStringLiteral("转写历史存在本机"),
            QStringLiteral("听写记录存在这台电脑。登录并同步后，也会存到你的账户；"
                           "整理文字时，文字会发给 Orvel 服务处理。"));
    addItem(QStringLiteral("xmark.circle.fill"), QStringLiteral("Orvel 不拿你的语音训练"),
            QStringLiteral("我们不拿口述去训练 Orvel"
                           "，也不交给别的语音键盘。"));
    addItem(QStringLiteral("laptopcomputer"), QStringLiteral("识别走 Grok"),
            QStringLiteral("语音经 Orvel 服务转给 xAI 识别，你不需要自己的密钥或令牌。"));

    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("privacyLink"));
    link->setFont(OrvelTypography::supportingMedium());
    // The anchor needs rich text; the item labels below are plain text.
    link->setTextFormat(Qt::RichText);
    // Full encoding turns spaces and quotes in the address into percent sequences, so they cannot
    // end the href early. Only one arg() is applied, so those sequences are not mistaken for place
    // markers.
    link->setText(QStringLiteral("<a href=\"%1\">完整隐私说明</a>")
                      .arg(Brand::privacyUrl().toString(QUrl::FullyEncoded)));
    // With this on, the label opens the address itself and does not emit linkActivated.
    link->setOpenExternalLinks(true);
    layout->addWidget(link);
}

// Appends one row: the icon, then the title above its detail. The fixed icon width keeps the texts
// of all items aligned, starting at 20 of margin + 22 of icon + 12 of spacing = 54 pixels from the
// panel's left edge.
void PrivacyPanel::addItem(const QString& icon, const QString& title, const QString& detail) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The accent colour is drawn into the pixmap here, when the item is built.
    symbol->setPixmap(SymbolIcon::icon(icon, OrvelPalette::of(this).color(PaletteRole::accent), 16)
                          .pixmap(16, 16));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("privacyItemTitle"));
    heading->setFont(OrvelTypography::bodyEmphasis());
    heading->setTextFormat(Qt::PlainText);
    texts->addWidget(heading);
    auto* body = new QLabel(detail, this);
    body->setObjectName(QStringLiteral("privacyItemDetail"));
    body->setFont(OrvelTypography::supporting());
    body->setTextFormat(Qt::PlainText);
    SettingsStyle::retone(body, SettingsStyle::Tone::secondary);
    // Only the detail wraps; the title stays on one line and so adds to the panel's minimum width.
    body->setWordWrap(true);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    // The cast relies on the QVBoxLayout the constructor installs before its first addItem call.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// Only the rounded shape is filled, so the corners stay unpainted and the drop shadow, which
// follows the drawn pixels, is rounded as well.
void PrivacyPanel::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OrvelPalette::of(this).color(PaletteRole::window));
    p.drawRoundedRect(QRectF(rect()), 18, 18);
}

}  // namespace orvel

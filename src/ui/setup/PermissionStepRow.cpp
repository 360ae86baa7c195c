/*
 * A wide button that asks for one permission, made of a sentence and a badge laid over a painted
 * rounded background. setGranted is the single switch between its two states: it swaps the badge
 * between a pill and a checkmark and enables or disables the row. The row only reports clicks
 * through QAbstractButton and never marks itself granted; its owner has to call setGranted.
 */
#include "PermissionStepRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"

namespace orvel {

// Both texts are escaped before they enter the markup, so a name such as "A&B" appears as written
// and only the bold tags made here take effect.
PermissionStepRow::PermissionStepRow(const QString& name, const QString& rest, QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(16);
    // Our own fixed words only, so rich text is safe here.
    sentence_ = new QLabel(
        QStringLiteral("允许 <b>%1</b> %2").arg(name.toHtmlEscaped(), rest.toHtmlEscaped()), this);
    sentence_->setObjectName(QStringLiteral("permissionSentence"));
    sentence_->setTextFormat(Qt::RichText);
    sentence_->setFont(OrvelTypography::body());
    sentence_->setWordWrap(true);
    // Lets clicks on the words reach the button itself; the badge does the same.
    sentence_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A granted row is disabled but keeps its sentence in the primary colour.
    QPalette ink = sentence_->palette();
    // Copies the active text colour into the disabled group, which Qt would otherwise draw greyed.
    ink.setColor(QPalette::Disabled, QPalette::WindowText,
                 ink.color(QPalette::Active, QPalette::WindowText));
    sentence_->setPalette(ink);
    row->addWidget(sentence_, 1);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("permissionBadge"));
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge_);
    // Comes last because it writes to badge_, and gives the new row its badge and enabled state.
    setGranted(false);
}

void PermissionStepRow::setGranted(bool granted) {
    granted_ = granted;
    // A disabled button emits no clicks, so a permission already granted cannot be asked for again
    // from this row.
    setEnabled(!granted);
    if (granted) {
        badge_->setText(QString());
        // The pill's background and padding would otherwise remain around the checkmark.
        badge_->setStyleSheet(QString());
        badge_->setPixmap(SymbolIcon::icon(QStringLiteral("checkmark.circle.fill"),
                                           OrvelPalette::of(this).color(PaletteRole::ink), 22)
                              .pixmap(22, 22));
    } else {
        badge_->setPixmap(QPixmap());
        badge_->setText(QStringLiteral("允许"));
        badge_->setFont(OrvelTypography::supportingSemibold());
        const OrvelPalette& scheme = OrvelPalette::of(this);
        // These colours are fixed when the call is made and stay until the next one, unlike the
        // background, which looks its colour up at each paint.
        badge_->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2;"
                           " border-radius: 15px; padding: 7px 16px; }")
                .arg(scheme.css(PaletteRole::onInverse), scheme.css(PaletteRole::inverse)));
    }
    update();
}

// The size comes from the layout, which counts the sentence, the badge and the 18 pixel margins.
// The constructor installs that layout, so it is never null here.
QSize PermissionStepRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize PermissionStepRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

// QAbstractButton leaves painting to its subclasses. Only the background is drawn here, darker or
// lighter as the palette has it while the button is pressed; the labels are child widgets and
// paint themselves on top.
void PermissionStepRow::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(
        OrvelPalette::of(this).color(isDown() ? PaletteRole::strongFill : PaletteRole::fill));
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

}  // namespace orvel

#include "ElidingLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>

namespace orvel {

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : ElidingLabel(parent) {
    setFullText(text);
}

void ElidingLabel::setFullText(const QString& text) {
    full_ = text;
    // Read whole, however little of it is drawn.
    setAccessibleName(text);
    updateGeometry();
    elide();
}

QSize ElidingLabel::sizeFor(const QString& text) const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    // A pixel over the rounded advance: the text's real width can exceed it by a fraction, and
    // eliding measures the real width, so at its own hint the label would cut a short word.
    return {metrics.horizontalAdvance(text) + 1 + m.left() + m.right() + 2 * margin(),
            metrics.height() + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidingLabel::sizeHint() const {
    return sizeFor(full_);
}

QSize ElidingLabel::minimumSizeHint() const {
    return sizeFor(QString(QChar(0x2026)));
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void ElidingLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    const QFontMetrics metrics(font());
    // The shortened text, measured whole, can come out a pixel wider than asked for.
    QString shown = metrics.elidedText(full_, Qt::ElideRight, room);
    for (int limit = room - 1; limit > 0 && metrics.horizontalAdvance(shown) > room; --limit)
        shown = metrics.elidedText(full_, Qt::ElideRight, limit);
    if (shown != text()) QLabel::setText(shown);
    // A tooltip that looks like markup is shown as markup: the text goes in escaped.
    const QString tip = Qt::mightBeRichText(full_)
                            ? QStringLiteral("<p style=\"white-space:pre-wrap\">") +
                                  full_.toHtmlEscaped() + QStringLiteral("</p>")
                            : full_;
    setToolTip(shown == full_ ? QString() : tip);
}

}  // namespace orvel

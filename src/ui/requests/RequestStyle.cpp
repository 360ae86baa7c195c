#include "RequestStyle.h"

#include "ui/requests/RequestSymbols.h"

namespace orvel {

QLabel* RequestStyle::label(const QString& name, const QString& text, const QFont& font,
                            const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    setInk(l, color);
    return l;
}

void RequestStyle::setInk(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    widget->setPalette(p);
}

QLabel* RequestStyle::symbol(const QString& name, const QString& symbol, const QColor& color,
                             int pixels, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(RequestSymbols::icon(symbol, color, pixels).pixmap(pixels, pixels));
    l->setFixedSize(pixels, pixels);
    return l;
}

}  // namespace orvel

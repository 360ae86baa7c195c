/*
 * Builds the labels, symbols and headers of the request screens on the light palette. The larger
 * pieces are composed from the smaller: addSymbolText and header call label, which puts its colour
 * on through setInk. Object names are derived from the name passed in by adding a suffix, so code
 * that looks a child up by name depends on these suffixes.
 */
#include "RequestStyle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/kit/OrvelTypography.h"
#include "ui/requests/RequestSymbols.h"

namespace orvel {

QColor RequestStyle::role(PaletteRole role, double opacity) {
    return OrvelPalette::light().color(role, opacity);
}

QLabel* RequestStyle::label(const QString& name, const QString& text, const QFont& font,
                            const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Without this, Qt guesses the format, and a text containing "<b>" would be rendered as markup
    // instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    setInk(l, color);
    return l;
}

void RequestStyle::setInk(QWidget* widget, const QColor& color) {
    // Starts from the widget's present palette, so the roles other than WindowText keep their
    // colours.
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

QLabel* RequestStyle::addSymbolText(QHBoxLayout* row, const QString& name, const QString& symbol,
                                    const QString& text, const QFont& font, const QColor& color,
                                    bool wrap, QWidget* parent) {
    // The symbol's side is the font's ascent, not its full line height: an ascent of 12 gives a 12
    // by 12 symbol.
    row->addWidget(RequestStyle::symbol(name + QStringLiteral("Symbol"), symbol, color,
                                        QFontMetrics(font).ascent(), parent));
    QLabel* label = RequestStyle::label(name + QStringLiteral("Text"), text, font, color, parent);
    label->setWordWrap(wrap);
    // Stretch 1 gives a wrapping label the spare width to break its lines in; with 0 a short text
    // leaves that space to what follows.
    row->addWidget(label, wrap ? 1 : 0);
    return label;
}

QWidget* RequestStyle::header(const QString& name, const QString& title, const QFont& titleFont,
                              const QString& line, QWidget* action, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(5);
    titles->addWidget(label(name + QStringLiteral("Title"), title, titleFont, primary(), box));
    QLabel* under =
        label(name + QStringLiteral("Line"), line, OrvelTypography::supporting(), secondary(), box);
    under->setWordWrap(true);
    titles->addWidget(under);
    row->addLayout(titles, 1);
    row->addStretch();
    row->addWidget(action, 0, Qt::AlignTop);
    return box;
}

}  // namespace orvel

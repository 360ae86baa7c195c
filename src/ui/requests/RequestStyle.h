#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "ui/kit/OrvelPalette.h"

class QHBoxLayout;

namespace orvel {

// The colours and labels the request screens share. Both screens are light whatever the
// appearance: their colours are the roles of the kit's light scheme.
class RequestStyle {
  public:
    // A role of the light scheme at `opacity` times its own.
    static QColor role(PaletteRole role, double opacity = 1.0);
    static QColor red() { return role(PaletteRole::danger); }
    static QColor green() { return role(PaletteRole::success); }
    static QColor orange() { return role(PaletteRole::warning); }
    static QColor primary(double opacity = 1.0) { return role(PaletteRole::ink, opacity); }
    static QColor secondary() { return role(PaletteRole::secondaryInk); }
    static QColor tertiary() { return role(PaletteRole::tertiaryInk); }

    // A plain-text label in the font and colour.
    static QLabel* label(const QString& name, const QString& text, const QFont& font,
                         const QColor& color, QWidget* parent);
    static void setInk(QWidget* widget, const QColor& color);
    // A symbol as a label of `pixels` square.
    static QLabel* symbol(const QString& name, const QString& symbol, const QColor& color,
                          int pixels, QWidget* parent);
    // The symbol at the font's height and the text after it, both in the colour, into the row;
    // answers the text's label ("<name>Text"; the symbol is "<name>Symbol"). A wrapping text
    // takes the row's free width.
    static QLabel* addSymbolText(QHBoxLayout* row, const QString& name, const QString& symbol,
                                 const QString& text, const QFont& font, const QColor& color,
                                 bool wrap, QWidget* parent);
    // A screen's header: the title over its secondary line on the left, the action at the top
    // right.
    static QWidget* header(const QString& name, const QString& title, const QFont& titleFont,
                           const QString& line, QWidget* action, QWidget* parent);
};

}  // namespace orvel

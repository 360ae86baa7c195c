#pragma once

#include <QIcon>
#include <QWidget>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// A symbol beside a text: drawn at paint time in a palette role of the scheme it is drawn in,
// `pixels` square, centred at the top of a frame `frameWidth` wide.
class SymbolLabel : public QWidget {
    Q_OBJECT

  public:
    SymbolLabel(const QString& symbol, PaletteRole ink, int pixels, int frameWidth,
                QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    // The symbol as drawn now; null when it cannot be drawn.
    QIcon icon() const;

    QSize sizeHint() const override { return {frameWidth_, pixels_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    PaletteRole ink_;
    int pixels_;
    int frameWidth_;
};

}  // namespace orvel

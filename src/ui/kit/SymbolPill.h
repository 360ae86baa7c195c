#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QString>

#include <optional>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// A button with a symbol and a text (either may be absent) on a capsule, a circle when square
// without text. Every colour is a palette role of the scheme the button is drawn in, so its
// text always reads against its own fill. The capsule, not the bounding box, takes the clicks;
// drawn fainter while pressed and while disabled.
class SymbolPill : public QAbstractButton {
    Q_OBJECT

  public:
    // Draws a named symbol in a colour at `pixels` square: each screen brings its own set.
    using Symbols = QIcon (*)(const QString& name, const QColor& color, int pixels);

    struct Look {
        PaletteRole fill = PaletteRole::ink;
        double fillAlpha = 0.0;  // 0: no capsule
        PaletteRole ink = PaletteRole::ink;
        std::optional<PaletteRole> stroke;  // a 1-pixel outline
        int insetX = 0;
        int insetY = 0;
        int spacing = 5;  // between the symbol and the text
        double pressedOpacity = 0.8;
    };

    // The looks of the screens' primary and secondary actions, with a symbol.
    static Look primary();
    static Look outline();

    SymbolPill(const QString& text, const QString& symbol, Symbols symbols, Look look,
               QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    // The symbol as the button draws it now; null when it has none or it cannot be drawn.
    QIcon symbolIcon() const;
    QColor inkColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    int symbolSize() const;
    QColor roleColor(PaletteRole role, double alpha = 1.0) const;

    QString symbol_;
    Symbols symbols_;
    Look look_;
};

}  // namespace orvel

#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QString>

#include <optional>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// The history's buttons that carry a symbol: a symbol and a text (either may be absent) on a
// capsule, a circle when square without text. Every colour is a palette role of the scheme the
// button is drawn in, so its text always reads against its own fill. The capsule, not the
// bounding box, takes the clicks; drawn fainter while pressed and while disabled.
class HistoryPill : public QAbstractButton {
    Q_OBJECT

  public:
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

    HistoryPill(const QString& text, const QString& symbol, Look look, QWidget* parent = nullptr);

    void setLook(const Look& look);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    // The symbol as the button draws it now; null when it has none or it cannot be drawn.
    QIcon symbolIcon() const;
    QColor inkColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    int symbolSize() const;

    QString symbol_;
    Look look_;
};

}  // namespace orvel

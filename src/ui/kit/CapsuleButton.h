#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>

#include <optional>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// A button drawn as a capsule around its label; the capsule, not its bounding box, takes the
// clicks. The whole button is drawn more transparent while pressed. A disabled button looks
// like an enabled one: a screen that disables it dims it itself.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT

  public:
    struct Look {
        QColor fill;
        QColor ink;
        std::optional<QColor> stroke;  // a 1-pixel outline
        int insetX = 0;
        int insetY = 0;
        double pressedOpacity = 1.0;
    };

    // The same in roles of the scheme the button is drawn in, so it follows the appearance.
    struct Tones {
        PaletteRole fill;
        PaletteRole ink;
        std::optional<PaletteRole> stroke;
        int insetX = 0;
        int insetY = 0;
        double pressedOpacity = 1.0;
    };

    CapsuleButton(const QString& text, Look look, QWidget* parent = nullptr);
    CapsuleButton(const QString& text, Tones tones, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QPainterPath capsule() const;
    // The look as drawn now: the roles resolved in the button's scheme.
    Look resolved() const;

    Look look_;
    std::optional<Tones> tones_;
};

}  // namespace orvel

#pragma once

#include <QColor>
#include <QWidget>

#include "HudColor.h"

namespace orvel {

// The content of an overlay window: a rounded background, an optional fill from the left
// edge (the converting progress) clipped to it, and a click on no button goes nowhere.
class FirstMouseView : public QWidget {
    Q_OBJECT

  public:
    explicit FirstMouseView(QWidget* parent = nullptr);

    void setBackground(const QColor& color, qreal cornerRadius);
    qreal cornerRadius() const { return radius_; }
    // The fill covers this width over the whole height; 0 or less hides it.
    void setFill(const QColor& color, qreal width);
    qreal fillWidth() const { return fillWidth_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QColor background_ = hudColor(PaletteRole::hud);
    qreal radius_ = 0;
    QColor fill_;
    qreal fillWidth_ = 0;
};

}  // namespace orvel

#pragma once

#include <QColor>
#include <QWidget>

#include "HudColor.h"

namespace orvel {

// A round button of the pill (cancel, confirm) drawn with a symbol. A disabled circle still
// takes its click, so nothing below it acts, but does not report it.
class CircleHitView : public QWidget {
    Q_OBJECT

  public:
    explicit CircleHitView(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setSymbol(const QString& symbol, const QColor& color);
    void setClickEnabled(bool enabled) { clickEnabled_ = enabled; }
    bool isClickEnabled() const { return clickEnabled_; }
    // Drawn faded when false; independent of whether the click is reported.
    void setAppearsEnabled(bool appears);
    QColor fill() const { return fill_; }
    QString symbol() const { return symbol_; }

  public slots:
    void press();

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QColor fill_ = hudColor(PaletteRole::onHud);
    QString symbol_ = QStringLiteral("xmark");
    QColor symbolColor_ = hudColor(PaletteRole::onHud);
    bool clickEnabled_ = true;
    bool appearsEnabled_ = true;
};

}  // namespace orvel

#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace orvel {

// The small capsule buttons of the request screens: an optional symbol and a text on a
// filled capsule (a circle when the button is square and has no text). The capsule, not the
// bounding box, takes the clicks; the button is drawn fainter while pressed and while
// disabled.
class RequestPill : public QAbstractButton {
    Q_OBJECT

  public:
    struct Look {
        QColor fill;
        QColor ink;
        int insetX = 0;
        int insetY = 0;
        int spacing = 6;  // between the symbol and the text
        double pressedOpacity = 0.8;
    };

    RequestPill(const QString& text, const QString& symbol, Look look, QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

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

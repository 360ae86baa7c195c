#pragma once

#include <QColor>
#include <QWidget>

namespace orvel {

// An icon of the overlay that never catches a click.
class PassThroughImageView : public QWidget {
    Q_OBJECT

  public:
    explicit PassThroughImageView(QWidget* parent = nullptr);
    void setSymbol(const QString& name, const QColor& color, qreal size);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QColor color_;
    qreal size_ = 16;
};

}  // namespace orvel

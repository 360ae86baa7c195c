#pragma once

#include <QWidget>

namespace orvel {

// A click target over the whole pill; hidden unless its owner shows it.
class NeedKeyHitView : public QWidget {
    Q_OBJECT

  public:
    explicit NeedKeyHitView(QWidget* parent = nullptr);

  public slots:
    void press();

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace orvel

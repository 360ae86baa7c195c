#pragma once

#include <QStaticText>
#include <QWidget>

namespace orvel {

// A capsule button with a title (toast actions, the mode pill). Setting the title does not
// redraw it; its owner asks for that.
class PillHitView : public QWidget {
    Q_OBJECT

  public:
    explicit PillHitView(QWidget* parent = nullptr);

    void setTitle(const QString& title) { title_ = title; }
    QString title() const { return title_; }

  public slots:
    void press();

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString title_ = QStringLiteral("撤销");
    // The laid-out title, kept between redraws: the level bars redraw the pill below them
    // 30 times a second.
    QStaticText laidOut_;
};

}  // namespace orvel

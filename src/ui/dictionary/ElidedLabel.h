#pragma once

#include <QLabel>

namespace orvel {

// A one-line plain-text label that gives up width when its row is short of room: the text is
// cut with "…" at the end and the tooltip then holds it whole.
class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QString fullText() const { return full_; }
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateTip();

    QString full_;
};

}  // namespace orvel

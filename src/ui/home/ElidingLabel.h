#pragma once

#include <QLabel>

namespace orvel {

// One line of text that gives way when its column is narrow: it shows as much as fits, ends in
// "…", and then carries the whole text as its tooltip. Texts from outside (learned words) go
// through it, so they are plain text.
class ElidingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    // The whole text on one line; at least an ellipsis.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QSize sizeFor(const QString& text) const;
    void elide();

    QString full_;
};

}  // namespace orvel

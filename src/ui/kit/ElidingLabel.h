#pragma once

#include <QLabel>

namespace orvel {

// One line of plain text that gives way when its row is narrow: it shows as much as fits, ends
// in "…", and then carries the whole text as its tooltip (and always as its accessible name).
// Texts from outside (terms, learned words) go through it, so they are plain text.
class ElidingLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidingLabel(QWidget* parent = nullptr);
    ElidingLabel(const QString& text, QWidget* parent);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    bool isElided() const { return text() != full_; }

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

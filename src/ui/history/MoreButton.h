#pragma once

#include <QToolButton>

namespace orvel {

// A row's overflow menu button: the "ellipsis" symbol on a faint circle, both in the palette of
// the scheme it is drawn in. Pressing it opens its menu.
class MoreButton : public QToolButton {
    Q_OBJECT

  public:
    explicit MoreButton(QWidget* parent = nullptr);

    QColor inkColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvel

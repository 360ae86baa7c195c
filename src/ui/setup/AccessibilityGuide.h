#pragma once

#include <QWidget>

namespace orvel {

// A picture of the desktop's accessibility switch with Orvel's entry drawn off, and the words
// to look for; shown while reading other applications is not allowed. It reacts to nothing.
class AccessibilityGuide : public QWidget {
    Q_OBJECT

  public:
    explicit AccessibilityGuide(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvel

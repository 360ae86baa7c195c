#pragma once

#include <QWidget>

#include <functional>

namespace orvel {

// A place whose content is made the first time it is shown, so that a window that stays
// hidden (a dashboard left in the tray) costs nothing for it.
class BuiltWhenShown : public QWidget {
    Q_OBJECT

  public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    explicit BuiltWhenShown(Factory make, QWidget* parent = nullptr);

    // The content; none before the first show.
    QWidget* content() const { return content_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Factory make_;
    QWidget* content_ = nullptr;
};

}  // namespace orvel

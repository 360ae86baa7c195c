#pragma once

#include <QAbstractButton>
#include <QIcon>

#include <optional>

namespace orvel {

// A script chip or filter pill: an optional icon, the label and an optional count in the
// secondary tone, on a faint capsule while selected. The capsule takes the clicks.
class ChipButton : public QAbstractButton {
    Q_OBJECT

  public:
    ChipButton(const QString& label, const QFont& font, QWidget* parent);

    void setIconSymbol(const QIcon& icon) { icon_ = icon; }
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return count_; }
    void setSelected(bool on);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QIcon icon_;
    std::optional<int> count_;
    bool selected_ = false;
};

}  // namespace orvel

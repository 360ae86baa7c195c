#pragma once

#include <QAbstractButton>

class QLabel;

namespace orvel {

// One grant on the setup's permissions page, a card the whole of which is the button: "允许 "
// + the name in bold + the rest of the sentence, then a black "允许" capsule, or a check mark
// once granted (and then the card no longer reacts).
class PermissionStepRow : public QAbstractButton {
    Q_OBJECT

  public:
    PermissionStepRow(const QString& name, const QString& rest, QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool granted() const { return granted_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* sentence_ = nullptr;
    QLabel* badge_ = nullptr;
    bool granted_ = false;
};

}  // namespace orvel

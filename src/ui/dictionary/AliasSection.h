#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QVBoxLayout;

namespace orvel {

class AppModel;

// The card "别名归一": every live alias with approve and delete, where the inbox is, and a row
// that adds an alias by hand. Follows the model's alias list.
class AliasSection : public QWidget {
    Q_OBJECT

  public:
    AliasSection(AppModel& model, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuildList();
    void updateAddEnabled();
    void add();

    AppModel& model_;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLineEdit* wrong_ = nullptr;
    QLineEdit* right_ = nullptr;
    QAbstractButton* addButton_ = nullptr;
    QLabel* tooLong_ = nullptr;
};

}  // namespace orvel

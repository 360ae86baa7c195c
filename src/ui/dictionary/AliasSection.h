#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QAbstractButton;

namespace orvel {

class AliasEntry;
class AliasListModel;
class AliasListView;
class AppModel;

// The card "别名归一": every live alias with approve and delete, where the inbox is, and a row
// that adds an alias by hand. Follows the model's alias list. The list scrolls by itself and
// builds entries only for the aliases in view, so the card stays within the page at any length
// and its add row always shows.
class AliasSection : public QWidget {
    Q_OBJECT

  public:
    AliasSection(AppModel& model, QWidget* parent);

    AliasListView* list() const { return list_; }
    // The entries bound to aliases now: those in view.
    QList<AliasEntry*> entries() const;
    // The entry of a listed heard form, scrolled into view; none when it is not listed.
    AliasEntry* entryFor(const QString& wrong);
    // The height the whole card may take; the list gets what the rest leaves, three entries at
    // least.
    void setRoom(int height);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refreshList();
    void fitList();
    void wireEntry(AliasEntry* entry);
    void updateAddEnabled();
    void add();

    AppModel& model_;
    AliasListModel* listModel_ = nullptr;
    AliasListView* list_ = nullptr;
    int room_ = 0;
    QLineEdit* wrong_ = nullptr;
    QLineEdit* right_ = nullptr;
    QAbstractButton* addButton_ = nullptr;
    QLabel* tooLong_ = nullptr;
};

}  // namespace orvel

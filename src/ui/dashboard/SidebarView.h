#pragma once

#include <QMap>
#include <QWidget>

#include "ui/dashboard/AppSection.h"

class QLabel;
class QToolButton;

namespace orvel {

class AppModel;
class NavigationRow;
class RootView;

// The dashboard's left column: the product's name, one row per section, the local-storage note,
// the version and the power button. It keeps no selection: it shows and sets the root's.
class SidebarView : public QWidget {
    Q_OBJECT

  public:
    SidebarView(AppModel& model, RootView& root, QWidget* parent = nullptr);

    NavigationRow* row(AppSection section) const;
    // The note under the rows; it holds whether or not sign-in syncs the history.
    static QString localNote();
    static QString versionLine();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void choose(AppSection section);
    void follow(AppSection section);
    void retone();

    AppModel& model_;
    RootView& root_;
    QMap<AppSection, NavigationRow*> rows_;
    QLabel* icon_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* lock_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* version_ = nullptr;
    QToolButton* power_ = nullptr;
};

}  // namespace orvel

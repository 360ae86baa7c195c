#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "ui/settings/SettingsPane.h"

class QVBoxLayout;

namespace orvel {

class AppModel;
class NavigationRow;

// The settings once the setup is done: the list of panes on the left, the selected pane on the
// right. The hub holds no setting; it only chooses which pane shows, building the pane anew on
// every switch from the factory given for it. A pane with no factory shows an empty detail.
class SettingsHubView : public QWidget {
    Q_OBJECT

  public:
    using PaneFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
    using PaneFactories = QMap<SettingsPane, PaneFactory>;

    SettingsHubView(AppModel& model, SettingsPane start, PaneFactories factories,
                    QWidget* parent = nullptr);

    // The panes this folder builds: sign-in, general, personalize and about.
    static PaneFactories builtInPanes();

    SettingsPane pane() const { return pane_; }
    // The selected pane's view; none for a pane without a factory.
    QWidget* detail() const { return detail_; }
    NavigationRow* row(SettingsPane pane) const;

  private:
    void select(SettingsPane pane);

    AppModel& model_;
    PaneFactories factories_;
    SettingsPane pane_;
    QMap<SettingsPane, NavigationRow*> rows_;
    QVBoxLayout* detailHolder_ = nullptr;
    QPointer<QWidget> detail_;
};

}  // namespace orvel

#pragma once

#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <optional>

namespace orvel {

class AppModel;

// The dashboard: one main window titled "Orvel" holding the dashboard's screens, and the
// housekeeping that keeps it to exactly one window which the user minimises (or hides, when it
// has no taskbar entry) rather than closes. Main thread.
class DashboardWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit DashboardWindow(AppModel& model, QWidget* parent = nullptr);
    ~DashboardWindow() override;

    // The dashboard's screens; the window owns it.
    void setContent(QWidget* content);
    // Back where the window was in the last run, if that is still on a screen; called once its
    // content is set, before it first shows.
    void restorePlacement();

    // Brings one dashboard window back to the front (un-minimised, shown), then queues a
    // collapse pass. Does not give it the keyboard focus: callers that want it in front of
    // other applications activate it themselves.
    static void restore();
    // Minimises every dashboard window, or hides it when the dashboard has no taskbar entry.
    static void miniaturize();
    // Queues one collapse pass unless one is queued already.
    static void scheduleCollapse();
    // Makes the window's close button minimise the dashboard instead of closing it; other
    // windows are left alone.
    static void wireCloseButton(QWidget* window);

    // The application's dashboard windows, oldest first; closed ones are not counted.
    static QList<DashboardWindow*> windows();
    // Closes the window for good, past its close button.
    bool closeForGood();
    bool closingForGood() const { return closingForGood_; }

  signals:
    // The dashboard's menu asked for the tray popup's controls ("Orvel 快捷键").
    void quickPanelRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static void closeOneExtra();
    // Notes where the window is while the user sees it, and keeps it for the next run a moment
    // after it last moved (a run that ends without a word keeps it too).
    void notePlacement();
    // Notes where the window is now; false when it has no place of its own now.
    bool samplePlacement();
    // Keeps the place last noted, for the next run.
    void keepPlacement();

    struct Place {
        QRect frame;  // the frame's top left and the window's own size
        QMargins margins;
    };

    AppModel& model_;
    bool closingForGood_ = false;
    bool closed_ = false;
    bool shown_ = false;
    std::optional<Place> place_;
    std::optional<Place> kept_;
    QTimer keepSoon_;

    static inline QList<QPointer<DashboardWindow>> all_;
    static inline bool collapseScheduled_ = false;
    static inline int collapsePasses_ = 0;
};

}  // namespace orvel

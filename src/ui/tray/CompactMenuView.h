#pragma once

#include <QColor>
#include <QWidget>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace orvel {

class AppModel;
class Scheduler;
class StatusLine;

// The content of the tray popup: how to dictate with the chosen key, the key picker, the
// controls of a running dictation and of an insertion that could not be verified, and short
// ways into the dashboard. Everything is derived from the model on each change. It is shown
// while the user dictates into another application, so none of it takes the keyboard focus.
class CompactMenuView : public QWidget {
    Q_OBJECT

  public:
    // The status line fades on `scheduler`'s time.
    CompactMenuView(AppModel& model, Scheduler& scheduler, QWidget* parent = nullptr);

    // Drawn dark: the appearance says so, or it follows the desktop and the desktop is dark.
    bool isDarkScheme() const;
    QColor background() const;

  signals:
    // Bring the dashboard window back; `activate`: and give the application the focus.
    void dashboardRequested(bool activate);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void build(Scheduler& scheduler);
    void refresh();
    void fitHeight();
    void applyScheme();
    void applyColours();
    void updatePicker();
    QPushButton* plainButton(const QString& name, const QFont& font);
    QWidget* divider(const QString& name);

    AppModel& model_;
    bool colouring_ = false;

    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* instruction_ = nullptr;
    QFrame* hotkeyRow_ = nullptr;
    QLabel* hotkeyLabel_ = nullptr;
    QToolButton* picker_ = nullptr;
    QMenu* pickerMenu_ = nullptr;
    QPushButton* notArmed_ = nullptr;
    QWidget* listening_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* unverified_ = nullptr;
    QLabel* unverifiedText_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* copy_ = nullptr;
    QWidget* latest_ = nullptr;
    QPushButton* heardWrong_ = nullptr;
    QPushButton* pendingAliases_ = nullptr;
    QWidget* request_ = nullptr;
    QPushButton* requestButton_ = nullptr;
    QWidget* update_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    StatusLine* statusLine_ = nullptr;
};

}  // namespace orvel

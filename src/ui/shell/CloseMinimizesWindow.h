#pragma once

#include <QObject>

namespace orvel {

// Receives the close requests of every wired dashboard window (its close button, the window
// manager's close) and minimises the dashboard instead; a close asked for on purpose
// (DashboardWindow::closeForGood) goes through. One shared instance for the process.
class CloseMinimizesWindow : public QObject {
    Q_OBJECT

  public:
    static CloseMinimizesWindow& shared();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace orvel

#pragma once

#include <QPointer>
#include <QWindow>

#include "platform/AppShell.h"

namespace orvel {

// The shell on a Qt desktop: the dashboard window, when one is set, is the only window whose
// taskbar entry and focus the shell changes; overlays are never touched.
class QtAppShell : public AppShell {
  public:
    void setDashboard(QWindow* window);

    void setTaskbarEntry(bool shown) override;
    void applyAppearance(const QString& mode) override;
    void restoreDashboard() override;
    void activate() override;
    void dictationStarts() override;
    bool isHidden() const override;
    void unhideWithoutActivating() override;

  private:
    void applyTaskbarFlag();

    QPointer<QWindow> dashboard_;
    bool taskbarEntry_ = true;
    // Shown as the last dictation started and not given back since.
    bool openAtDictationStart_ = false;
};

}  // namespace orvel

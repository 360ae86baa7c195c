#pragma once

#include <QPointer>
#include <QWindow>

#include "platform/AppShell.h"
#include "platform/DesktopColorScheme.h"

namespace orvel {

// The shell on a Qt desktop: the dashboard window, when one is set, is the only window whose
// taskbar entry and focus the shell changes; overlays are never touched.
class QtAppShell : public AppShell {
  public:
    QtAppShell() = default;
    QtAppShell(const QtAppShell&) = delete;
    QtAppShell& operator=(const QtAppShell&) = delete;
    ~QtAppShell() override;

    void setDashboard(QWindow* window);
    // The desktop's preference that the "system" appearance follows, live; none: the style's
    // own palette. It must outlive the shell.
    void setColorScheme(DesktopColorScheme* scheme);

    void setTaskbarEntry(bool shown) override;
    void applyAppearance(const QString& mode) override;
    void restoreDashboard() override;
    void activate() override;
    void dictationStarts() override;
    bool isHidden() const override;
    void unhideWithoutActivating() override;

  private:
    void applyTaskbarFlag();
    void applyPalette();

    QPointer<QWindow> dashboard_;
    bool taskbarEntry_ = true;
    DesktopColorScheme* colorScheme_ = nullptr;
    QString appearance_;
    // Shown as the last dictation started and not given back since.
    bool openAtDictationStart_ = false;
};

}  // namespace orvel

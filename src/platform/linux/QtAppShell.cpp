#include "QtAppShell.h"

#include <QGuiApplication>
#include <QPalette>

namespace orvel {

void QtAppShell::setDashboard(QWindow* window) {
    dashboard_ = window;
    applyTaskbarFlag();
}

void QtAppShell::setTaskbarEntry(bool shown) {
    taskbarEntry_ = shown;
    applyTaskbarFlag();
}

void QtAppShell::applyTaskbarFlag() {
    if (!dashboard_) return;
    // A tool window has no taskbar entry; the flag change needs the window re-shown to apply.
    const bool visible = dashboard_->isVisible();
    dashboard_->setFlag(Qt::Tool, !taskbarEntry_);
    if (visible) dashboard_->show();
}

QtAppShell::~QtAppShell() {
    if (colorScheme_) colorScheme_->setOnChange({});
}

void QtAppShell::setColorScheme(DesktopColorScheme* scheme) {
    colorScheme_ = scheme;
    if (!colorScheme_) return;
    colorScheme_->setOnChange([this] {
        if (appearance_ != QLatin1String("dark") && appearance_ != QLatin1String("light")) {
            applyPalette();
        }
    });
}

void QtAppShell::applyAppearance(const QString& mode) {
    appearance_ = mode;
    applyPalette();
}

void QtAppShell::applyPalette() {
    using Preference = DesktopColorScheme::Preference;
    // Any value but the two forced ones follows the desktop.
    Preference look = appearance_ == QLatin1String("dark")    ? Preference::dark
                      : appearance_ == QLatin1String("light") ? Preference::light
                      : colorScheme_                          ? colorScheme_->preference()
                                                              : Preference::none;
    if (look == Preference::dark) {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
        p.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2e));
        p.setColor(QPalette::Text, Qt::white);
        p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
        p.setColor(QPalette::ButtonText, Qt::white);
        p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
        p.setColor(QPalette::HighlightedText, Qt::white);
        QGuiApplication::setPalette(p);
    } else if (look == Preference::light) {
        QPalette p(QColor(0xec, 0xec, 0xec));
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::WindowText, Qt::black);
        QGuiApplication::setPalette(p);
    } else {
        QGuiApplication::setPalette(QPalette());
    }
}

void QtAppShell::restoreDashboard() {
    if (!dashboard_) return;
    if (dashboard_->windowStates() & Qt::WindowMinimized) dashboard_->showNormal();
    dashboard_->show();
    dashboard_->raise();
    dashboard_->requestActivate();
}

void QtAppShell::activate() {
    if (dashboard_ && dashboard_->isVisible()) dashboard_->requestActivate();
}

void QtAppShell::dictationStarts() {
    openAtDictationStart_ = dashboard_ && dashboard_->isVisible();
}

bool QtAppShell::isHidden() const {
    // X11 has no hidden application, only unshown windows: the dashboard counts as hidden when
    // the dictation found it open, so that one the user closed to the tray stays closed.
    return openAtDictationStart_ && dashboard_ && !dashboard_->isVisible();
}

void QtAppShell::unhideWithoutActivating() {
    if (!isHidden()) return;
    openAtDictationStart_ = false;
    // Shown again without requestActivate(): the window manager keeps the focus where it is.
    dashboard_->showNormal();
}

}  // namespace orvel

#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "ui/dashboard/AppSection.h"

class QVBoxLayout;

namespace orvel {

class AppModel;
class Scheduler;
class StatusLine;

// The content of the dashboard window. Until the first-run setup is done it shows only the
// setup screen; afterwards the sidebar column, a divider and the selected section's screen.
// It turns the model's navigation requests (a settings page, a correction, the dictionary)
// into section changes.
class RootView : public QWidget {
    Q_OBJECT

  public:
    // The status line under the sections fades on `scheduler`'s time.
    RootView(AppModel& model, Scheduler& scheduler, QWidget* parent = nullptr);

    AppSection section() const { return section_; }
    // The sidebar's binding: it shows and changes the selected section.
    void setSection(AppSection section);
    // The identity the settings screen is built with: "settings", or the raw value of the
    // requested settings page. A new identity builds a fresh settings screen.
    QString settingsIdentity() const;
    // The section's screen now shown; none while the setup screen shows.
    QWidget* sectionScreen() const { return screen_; }
    // The column where the sidebar goes; none while the setup screen shows.
    QWidget* sidebarColumn() const { return sidebarColumn_; }
    // The model's status and last error over the bottom of the section; none while the setup
    // screen shows.
    StatusLine* statusLine() const { return statusLine_; }
    // The spoken-request sheet over the whole dashboard while the model asks for it.
    QDialog* requestSheet() const { return requestSheet_; }

  public slots:
    // The continue action of the setup screen.
    void continueSetup();
    // The continue action of the settings section: back to Home whatever the setup says.
    void continueSettings();

  signals:
    void sectionChanged(orvel::AppSection section);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applySetupGate();
    void buildMainContent();
    // Builds the section's screen again when what it is built for has changed.
    void refreshScreen();
    QString screenIdentity() const;
    // Where each section's screen is made.
    QWidget* makeScreen(AppSection section);
    QWidget* makeSettingsScreen(bool firstRun);
    // Where the request sheet's content is made.
    QWidget* makeRequestSheetContent(QWidget* sheet);
    void onRequestSheetOpenChanged();
    // Lays the status line over the bottom of the section while it says something.
    void placeStatusBand();

    void onSettingsDeepLinkChanged();
    void onCorrectionDraftChanged();
    void onWantsDictionaryChanged();

    AppModel& model_;
    Scheduler& scheduler_;
    AppSection section_ = AppSection::home;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> gate_;
    QPointer<QWidget> main_;
    QWidget* sidebarColumn_ = nullptr;
    QVBoxLayout* screenHolder_ = nullptr;
    QWidget* screen_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    QWidget* statusBand_ = nullptr;
    QString screenIdentity_;
    QPointer<QDialog> requestSheet_;
    // The correction draft's dictation when the main content last looked.
    std::optional<qint64> draftId_;
};

}  // namespace orvel

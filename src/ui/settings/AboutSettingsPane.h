#pragma once

#include "sync/UpdateCheck.h"
#include "ui/settings/SettingsPage.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class AppModel;

// What this installation is: name and version, its ids, the privacy statement, the update block
// and the support address. Reads the model; keeps nothing itself.
class AboutSettingsPane : public SettingsPage {
    Q_OBJECT

  public:
    explicit AboutSettingsPane(AppModel& model, QWidget* parent = nullptr);

    static QString updateDetail(const UpdateCheck::Status& status);
    static QString updateButtonTitle(const UpdateCheck::Status& status);
    static inline const QString supportAddress = QStringLiteral("support@orvel.app");

  private:
    void refreshIdentity();
    void refreshUpdate();
    void updateClicked();

    AppModel& model_;
    QLabel* userLine_ = nullptr;
    QLabel* updateDetail_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QProgressBar* checking_ = nullptr;
};

}  // namespace orvel

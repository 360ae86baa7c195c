#pragma once

#include "support/OutputMode.h"
#include "ui/settings/SettingsPage.h"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;

namespace orvel {

class AppModel;

// The personal settings: the default output mode of a dictation, and the documents folder whose
// terms feed the personal dictionary. Reads and writes the model; keeps nothing itself.
class PersonalizeSettingsPane : public SettingsPage {
    Q_OBJECT

  public:
    explicit PersonalizeSettingsPane(AppModel& model, QWidget* parent = nullptr);

    static QString description(OutputMode mode);
    // "目录：<folder> · 中文 <n> · 英文 <n>"
    static QString documentsLine(const QString& folder, int chinese, int english);

  private:
    void refreshMode();
    void refreshDocuments();
    void refreshIndexing();

    AppModel& model_;
    QButtonGroup* modes_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* documents_ = nullptr;
    QPushButton* reindex_ = nullptr;
    QProgressBar* indexing_ = nullptr;
};

}  // namespace orvel

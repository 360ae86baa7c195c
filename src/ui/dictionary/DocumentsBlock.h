#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace orvel {

class AppModel;

// The end of the dictionary's list: the documents folder (choose, extract again, clear) and
// the word-list import with its result line.
class DocumentsBlock : public QWidget {
    Q_OBJECT

  public:
    DocumentsBlock(AppModel& model, QWidget* parent);

    // The result line of the last import; nothing before the first.
    const std::optional<QString>& importReport() const { return importReport_; }
    // Where that line is shown.
    QLabel* reportLabel() const { return report_; }
    // The import: the file chooser, then the file's words and aliases.
    void runImport();

  signals:
    // An import finished and its report is shown.
    void imported();

  private:
    void refresh();
    static QCoro::Task<void> importTask(QPointer<DocumentsBlock> self, QString path);

    AppModel& model_;
    QLabel* folderLine_ = nullptr;
    QPushButton* reindex_ = nullptr;
    QPushButton* clear_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QCheckBox* ironclad_ = nullptr;
    QLabel* report_ = nullptr;
    std::optional<QString> importReport_;
};

}  // namespace orvel

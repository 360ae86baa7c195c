#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace orvel {

class AppModel;

// Below the dictionary's list: the documents folder (choose, extract again, clear) and the
// word-list import, with its size limit, its progress and cancel while it runs, and the line
// that says how it ended.
class DocumentsBlock : public QWidget {
    Q_OBJECT

  public:
    DocumentsBlock(AppModel& model, QWidget* parent);

    // The result line of the last import; nothing before the first.
    const std::optional<QString>& importReport() const { return importReport_; }
    // Where that line is shown.
    QLabel* reportLabel() const { return report_; }
    // The progress row and cancel of a running import.
    QWidget* progressRow() const { return importing_; }
    // The import: the file chooser, then the file's words and aliases.
    void runImport();
    // What the progress line says of an import's progress; from the start, when the file holds
    // more lines than the dictionary keeps.
    static QString progressText(int done, int total);

  signals:
    // An import began: its progress row shows.
    void importStarted();
    // An import ended and its report, or why it stopped, is shown.
    void imported();

  private:
    void refresh();
    void refreshImport();
    void showReport(const QString& text);
    static QCoro::Task<void> importTask(QPointer<DocumentsBlock> self, QString path);

    AppModel& model_;
    QLabel* folderLine_ = nullptr;
    QPushButton* reindex_ = nullptr;
    QPushButton* clear_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QCheckBox* ironclad_ = nullptr;
    QAbstractButton* importButton_ = nullptr;
    QWidget* importing_ = nullptr;
    QProgressBar* importBar_ = nullptr;
    QLabel* importCount_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    bool wasImporting_ = false;
    int seenImports_ = 0;  // the operation's count of ended imports last shown
    QLabel* report_ = nullptr;
    std::optional<QString> importReport_;
};

}  // namespace orvel

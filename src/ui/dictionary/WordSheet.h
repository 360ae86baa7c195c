#pragma once

#include <QDialog>

#include <optional>

#include "learn/Keyword.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QAbstractButton;
class QPushButton;

namespace orvel {

// The sheet that adds a term (no keyword) or edits one; it stores nothing itself: "添加" or
// "保存" reports the text as typed and the chosen kind, "取消" and Esc report a cancel.
class WordSheet : public QDialog {
    Q_OBJECT

  public:
    WordSheet(std::optional<Keyword> editing, bool prefersEmail, QWidget* parent);

    const std::optional<Keyword>& editing() const { return editing_; }
    QString kind() const { return kind_; }
    // A save the dictionary refused (it is full): the sheet stays open and says why, under the
    // text, until the text changes.
    void showRefusal(const QString& why);

  signals:
    void saveRequested(const QString& text, const QString& kind);
    void cancelRequested();

  protected:
    void reject() override;

  private:
    void setKind(const QString& kind);
    void refresh();
    void fitHeight();

    std::optional<Keyword> editing_;
    QString kind_ = QStringLiteral("word");
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QLineEdit* text_ = nullptr;
    QLabel* tooLong_ = nullptr;
    QAbstractButton* save_ = nullptr;
    QButtonGroup* kinds_ = nullptr;
};

}  // namespace orvel

#pragma once

#include <QDialog>
#include <QPointer>

#include <QCoroTask>

#include "CorrectionSheetState.h"
#include "platform/CancelToken.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class AppModel;
class CorrectionAnalysisJob;

// The sheet in which the user corrects one stored dictation: the first recognition (word by
// word with playback when the recording and its word times are there), the editor, the terms
// and replacement rules the correction may teach, the backend's spell review, and Save, which
// hands everything to the model. The model clears the draft when the correction is stored;
// the presenter then closes the sheet. Forced light, as the screens are.
class CorrectionView : public QDialog {
    Q_OBJECT

  public:
    CorrectionView(AppModel& model, CorrectionDraft draft, QWidget* parent = nullptr);
    ~CorrectionView() override;

    const CorrectionSheetState& state() const { return state_; }
    // Analyses of edits computed off the main thread.
    CorrectionAnalysisJob& analysisJob() { return *job_; }

  signals:
    // A word button: the model plays that stretch of the recording.
    void wordPressed(const WordTiming& word);

  private:
    void build();
    QWidget* buildHeader();
    QWidget* buildRecognition();
    QWidget* buildEditor();
    QWidget* buildBottomBar();
    void onTextEdited();
    void onAnalysed();
    void refresh();
    void rebuildRules();
    void rebuildTerms();
    void rebuildReview();
    void rebuildOwnTerms();
    void toggleWordByWord();
    void scheduleVerify();
    void adopt(const CorrectionIssue& issue);
    void save();
    static QCoro::Task<void> verifyTask(QPointer<CorrectionView> self, CancelToken token,
                                        QString original, QString corrected);

    AppModel& model_;
    CorrectionSheetState state_;
    CorrectionAnalysisJob* job_ = nullptr;
    CancelToken verifyToken_;
    bool hasVerifyTask_ = false;
    bool wordByWord_ = false;
    // The analysis shown is that of the editor's text (at first: the unedited text, nothing
    // to compare).
    bool analysisCurrent_ = true;

    QPlainTextEdit* editor_ = nullptr;
    QWidget* rules_ = nullptr;
    QWidget* terms_ = nullptr;
    QWidget* review_ = nullptr;
    QWidget* ownTerms_ = nullptr;
    QWidget* originalText_ = nullptr;
    QWidget* words_ = nullptr;
    QPushButton* wordToggle_ = nullptr;
    QLabel* editCount_ = nullptr;
    QAbstractButton* saveButton_ = nullptr;
};

}  // namespace orvel

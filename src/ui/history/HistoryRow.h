#pragma once

#include <QWidget>

#include "store/Dictation.h"
#include "ui/history/HistoryRowRules.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;
class QHBoxLayout;

namespace orvel {

class AppModel;
class SymbolPill;
class HistoryViewState;
class ModeLadderView;

// One dictation of the History screen: its time and text, a line of facts about it, the mode
// ladder, the actions and the two editors that open inside it (custom terms, problem report).
// Keeps nothing of its own beyond its dictation; redrawn by the screen from the model's fields
// and the screen's shared view state.
class HistoryRow : public QWidget {
    Q_OBJECT

  public:
    HistoryRow(AppModel& model, HistoryViewState& state, const Dictation& item,
               QWidget* parent = nullptr);

    const Dictation& item() const { return item_; }
    // Takes the stored row (it may have changed) and redraws from the model.
    void refresh(const Dictation& item);
    void refresh() { refresh(item_); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildHeader();
    void buildActions();
    void buildCustomTerms();
    void buildReport();
    void refreshMeta(const HistoryRowRules::State& s);
    void refreshActions(const HistoryRowRules::State& s);
    void refreshEditors(const HistoryRowRules::State& s);
    void openReportEditor();

    AppModel& model_;
    HistoryViewState& state_;
    Dictation item_;

    QLabel* stamp_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* note_ = nullptr;
    QHBoxLayout* meta_ = nullptr;
    QLabel* engine_ = nullptr;
    QAbstractButton* badge_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* stages_ = nullptr;
    QLabel* reportState_ = nullptr;
    QLabel* reviewState_ = nullptr;
    ModeLadderView* ladder_ = nullptr;

    QWidget* actions_ = nullptr;
    SymbolPill* play_ = nullptr;
    SymbolPill* copy_ = nullptr;
    SymbolPill* correct_ = nullptr;
    SymbolPill* customTerms_ = nullptr;
    SymbolPill* report_ = nullptr;
    QToolButton* more_ = nullptr;
    QAction* retranscribe_ = nullptr;
    QAction* insertAgain_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QAbstractButton* delete_ = nullptr;

    QWidget* termEditor_ = nullptr;
    QLineEdit* termField_ = nullptr;
    QAbstractButton* termSubmit_ = nullptr;
    QLabel* termNoAudio_ = nullptr;

    QWidget* reportEditor_ = nullptr;
    QPlainTextEdit* noteField_ = nullptr;
    QAbstractButton* resend_ = nullptr;
    QAbstractButton* submit_ = nullptr;
    QLabel* reportError_ = nullptr;
};

}  // namespace orvel

#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace orvel {

class AppModel;
class CapsuleButton;
class SymbolPill;

// The request sheet: the user records passages with the request microphone, edits the
// transcribed text and submits it. It keeps no state of its own: it shows the model's request
// fields and every control calls a request operation; closing goes through the model, which
// lowers the flag the dashboard presents the sheet by. Always light.
class RequestVoiceView : public QWidget {
    Q_OBJECT

  public:
    explicit RequestVoiceView(AppModel& model, QWidget* parent = nullptr);

  private:
    QWidget* makeHeader();
    QWidget* makeRecorderRow();
    QWidget* makeEditorBlock();
    QWidget* makeActionRow();
    void refresh();
    void showText();

    AppModel& model_;
    SymbolPill* record_ = nullptr;
    QWidget* recordingNote_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* transcribingNote_ = nullptr;
    QLabel* dictatingNote_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* sent_ = nullptr;
    CapsuleButton* submit_ = nullptr;
    bool showingText_ = false;
};

}  // namespace orvel

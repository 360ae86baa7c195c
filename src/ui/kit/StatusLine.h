#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "platform/Scheduler.h"

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

namespace orvel {

// Where an outcome is said: the latest status, which fades a few seconds after it is set unless
// it tells of a failure, and the latest error; a failure's status and the error stay until the
// user dismisses them or something newer replaces them. Both
// are plain text in the colours of the scheme the line is drawn in. Beside an error a failure's
// status says only what the red line does not (nothing when it repeats it), and one ✕ closes
// both. It takes no space while
// it says nothing. Time runs on the scheduler, so tests need not wait.
class StatusLine : public QWidget {
    Q_OBJECT

  public:
    // How long a status stays before it fades, and how long the fade takes.
    static constexpr Duration holdTime{4000};
    static constexpr Duration fadeTime{400};

    explicit StatusLine(Scheduler& scheduler, QWidget* parent = nullptr);
    ~StatusLine() override;

    // A new status shows at once and fades later, or stays when told; an empty one hides the
    // status.
    void showStatus(const QString& status, bool stays = false);
    // An error shows until dismissed or replaced; none hides it.
    void showError(const std::optional<QString>& error);

    bool showsStatus() const;
    bool showsError() const;

    // What a failure's status adds to an error shown with it: the red line already says that
    // it failed, so a leading "失败" goes; nothing when that is all it says.
    static QString besideError(const QString& failureStatus);

  signals:
    // The user closed the error.
    void errorDismissed();
    // The user closed a status that stays.
    void statusDismissed();
    // What the line says changed, and with it the room it takes.
    void changed();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void fadeStep();
    void stopFade();
    void retone();
    void follow();
    // Shows the status as it reads with or without an error beside it.
    void arrangeStatus();

    Scheduler& scheduler_;
    QWidget* statusRow_ = nullptr;
    QLabel* status_ = nullptr;
    QToolButton* dismissStatus_ = nullptr;
    QGraphicsOpacityEffect* statusOpacity_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    QToolButton* dismiss_ = nullptr;
    QString statusText_;
    bool statusStays_ = false;
    Scheduler::TimerId holdTimer_ = 0;
    Scheduler::TimerId fadeTimer_ = 0;
    bool retoning_ = false;
};

}  // namespace orvel

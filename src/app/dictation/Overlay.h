#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvel {

// The dictation overlay as the model drives it: the pill, the stage lines and one toast. The
// model only calls these operations and listens to the signals; HUDController, a layer above,
// draws it. Main thread, except pulse().
class Overlay : public QObject {
    Q_OBJECT

  public:
    enum class Pill { hidden, listening, converting };
    Q_ENUM(Pill)

    using QObject::QObject;

    virtual void showListening(const QString& mode, const QString& outputMode) = 0;
    virtual void showConverting(const QString& message, double estimateSeconds) = 0;
    virtual void hidePill() = 0;
    // 16-bit PCM for the level bars; any thread.
    virtual void pulse(const QByteArray& pcm16) = 0;
    virtual void showStageLines(const QStringList& lines) = 0;
    virtual void hideStageLines() = 0;
    struct ToastOptions {
        QString action;  // empty: none
        bool compact = false;
        std::optional<double> autoHideAfter;  // in seconds; absent: stays until hidden
        std::function<void()> onAction;
    };
    virtual void showToast(const QString& text, ToastOptions options) = 0;
    virtual void hideToast() = 0;
    // The question after an insertion that could not be verified; quiet: a short copy offer.
    virtual void showUnverifiedToast(bool quiet, bool allowConfirm) = 0;
    // "听错了" for 6 s after a verified insertion.
    virtual void showInsertedHeardWrongToast() = 0;
    // A newer version can be installed; its action is onInstallUpdate.
    virtual void showUpdateAvailableToast() = 0;
    // "已经说了 N 分钟，还要继续吗" with the action "继续"; stays until hidden.
    virtual void showKeepGoingToast(int minutes, std::function<void()> onContinue) = 0;
    // The mode pill's label ("原话", "整理"), applied by refreshModeLabel().
    virtual void setOutputModeLabel(const QString& label) = 0;
    // The engine label of the listening pill ("在线"), applied by refreshModeLabel().
    virtual void setListenMode(const QString& mode) = 0;
    virtual void refreshModeLabel() = 0;

    virtual Pill pill() const = 0;
    virtual bool isToastVisible() const = 0;

  signals:
    void onCancel();
    void onConfirm();
    void onOutputMode();
    void onUndo();
    void onNeedKey();
    void onCopyUnverified();
    void onConfirmUnverified();
    void onHeardWrong();
    void onInstallUpdate();
    // After every hideToast(), with the pill as it is once the toast is gone.
    void onToastHidden(orvel::Overlay::Pill pill);
};

}  // namespace orvel

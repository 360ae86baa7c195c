#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "InsertProbe.h"
#include "platform/Accessibility.h"
#include "platform/ModifierState.h"
#include "platform/Workspace.h"

namespace orvel {

// Remembers the last other application the user worked in, fixes the insertion target when a
// dictation starts, notices when this application is activated during a dictation, steps the
// application's own windows aside around a dictation, and builds the probe the injector
// consults before typing. Created once by the application; main thread. Reads of the
// accessibility tree are awaited, never waited for.
class FrontAppTracker : public QObject {
    Q_OBJECT

  public:
    FrontAppTracker(Workspace& workspace, Accessibility& accessibility, ModifierState& modifiers,
                    QObject* parent = nullptr);

    // Fixes the target at once; the focused element follows when it has been read.
    QCoro::Task<void> captureSession();
    // Name and class of the target, else of the last other application.
    std::optional<QString> targetName() const;
    std::optional<QString> targetBundleId() const;

    QCoro::Task<void> snapshotFocusedElement();
    void remember(const std::optional<RunningApp>& app);
    void handleActivation(const std::optional<RunningApp>& app);

    void parkOwnWindows();
    void unparkOwnWindows();
    // Gives the keyboard back to the target when one of our windows holds it.
    void resignOwnWindows();
    bool isOwnAppFrontmost();

    // What the probe reads of the accessibility tree: the target's focused element and the
    // application the tree has in front.
    struct ProbeReads {
        qint64 targetPid = 0;  // the target whose element was read
        std::optional<FocusedElement> element;
        qint64 axAppPid = 0;
    };
    QCoro::Task<ProbeReads> readForProbe();
    // The probe from reads made moments before; the window state is taken now.
    InsertProbe probeFrom(const ProbeReads& reads, bool canPost, bool panelKey, bool optionDown,
                          quint64 hidFlags);
    QCoro::Task<InsertProbe> probeInsert(bool canPost, bool panelKey, bool optionDown,
                                         quint64 hidFlags);
    // Logs what the last probe read of the target, without reading it again.
    void logBox(const QString& label);

    static InsertProbe::FocusState focusedState(const std::optional<FocusedElement>& element);

    const std::optional<RunningApp>& sessionTarget() const { return sessionTarget_; }
    const std::optional<RunningApp>& last() const { return last_; }
    const std::optional<FocusedElement>& focusedElement() const { return focusedElement_; }
    const std::vector<Workspace::WindowHandle>& parkedWindows() const { return parkedWindows_; }

    // Set by the session.
    bool isDictating = false;
    bool lostForeground = false;

  private:
    bool isOwn(const RunningApp& app) const;

    Workspace& workspace_;
    Accessibility& accessibility_;
    ModifierState& modifiers_;
    std::optional<RunningApp> last_;
    std::optional<RunningApp> sessionTarget_;
    std::optional<FocusedElement> focusedElement_;
    // A snapshot started before a newer one never overwrites it.
    quint64 snapshotGeneration_ = 0;
    std::optional<FocusedElement> probedElement_;
    qint64 probedAxApp_ = 0;
    std::vector<Workspace::WindowHandle> parkedWindows_;
};

}  // namespace orvel

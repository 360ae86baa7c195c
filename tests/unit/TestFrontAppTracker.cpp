/*
 * Checks which application a dictation's text should go to and whether it may still be inserted
 * there. A session first captures its target; each later probe gathers the current state into an
 * InsertProbe, whose reason() names the first obstacle and whose passed() gives the verdict. The
 * decision rules are tested on hand-filled probes, and the tracker itself on fakes for the
 * workspace, the accessibility tree and the modifier keys. Tests change the fakes between calls to
 * play the part of the desktop, so the order of capture, change and probe matters.
 */
#include <QTest>

#include "harness/LogCapture.h"
#include "inject/FrontAppTracker.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeModifierState.h"
#include "platform/fake/FakeWorkspace.h"

using namespace orvel;

namespace {

// The pids 4242 and 5151 are repeated as plain numbers in the probe rows and in the expected log
// lines, so they must be changed together.
const RunningApp kEditor{4242, QStringLiteral("gedit"), QStringLiteral("Gedit"), 0x400006};
const RunningApp kBrowser{5151, QStringLiteral("firefox"), QStringLiteral("Firefox"), 0x600006};

// The focus is optional because an element may not tell whether it has it; leaving out the
// argument means focused.
FocusedElement element(const QString& role, std::optional<bool> focused = true) {
    FocusedElement e;
    e.role = role;
    e.focused = focused;
    return e;
}

// The tracker works on these fakes for its whole life, so they are declared before it and are
// destroyed after it.
struct Rig {
    FakeWorkspace workspace;
    FakeAccessibility ax;
    FakeModifierState modifiers;
    // Optional so that it can be built at the end of the constructor, when the fakes already show
    // the editor in front with a focused text area.
    std::optional<FrontAppTracker> tracker;
    RunningApp own{100, QStringLiteral("orvel"), QStringLiteral("Orvel"), 0x100001};

    Rig() {
        workspace.own = own.pid;
        workspace.front = kEditor;
        ax.setFocusedApplication(kEditor.pid);
        ax.setElement(kEditor.pid, element(QStringLiteral("AXTextArea")));
        tracker.emplace(workspace, ax, modifiers);
    }
};

// Runs the coroutine to its end and returns the result. The arguments are fixed, so a different
// outcome between two calls comes from the state of the rig or the tracker.
InsertProbe probe(Rig& rig) {
    return QCoro::waitFor(rig.tracker->probeInsert(true, false, false, 0));
}

// Sets the session target that later probes are judged against, so tests that probe the tracker
// call it first.
void capture(Rig& rig) {
    QCoro::waitFor(rig.tracker->captureSession());
}

// A probe that passes; each row changes one thing.
InsertProbe passing() {
    // Target, front and focused application agree and differ from the own pid. The fields not set
    // here keep their defaults, which must not block.
    InsertProbe p;
    p.targetPid = p.frontPid = p.axFocusedAppPid = 4242;
    p.ownPid = 100;
    p.canPost = true;
    p.axInsertGate = InsertProbe::AxInsertGate::allowEditable;
    return p;
}

}  // namespace

class TestFrontAppTracker : public QObject {
    Q_OBJECT

  private slots:
    // Rows that list several changes fix the order of the checks: the expected reason belongs to
    // the strongest one. "option,pid0", for example, gives "option-down", so a held modifier is
    // reported before a missing target.
    void probeReasons_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("passed");
        QTest::newRow("all well") << ""
                                  << "ok" << true;
        QTest::newRow("cannot post wins over everything") << "post,lost,active,panel,option,pid0"
                                                          << "cannot-post" << false;
        QTest::newRow("own app was activated") << "lost,active"
                                               << "orvel-was-active" << false;
        QTest::newRow("own app active") << "active,panel"
                                        << "nsapp-active" << false;
        QTest::newRow("overlay is key") << "panel,option"
                                        << "panel-key" << false;
        QTest::newRow("modifier held") << "option,pid0"
                                       << "option-down" << false;
        QTest::newRow("no target") << "pid0"
                                   << "no-target" << false;
        QTest::newRow("front changed") << "front"
                                       << "front-changed" << false;
        QTest::newRow("focus in another app") << "axapp"
                                              << "ax-app-changed" << false;
        // A pid of 0 means that the focused application could not be determined. That is not
        // counted as a mismatch, unlike 5151 in the row above.
        QTest::newRow("focus app unknown") << "axapp0"
                                           << "ok" << true;
        // An unknown role lets the insertion go ahead, but the reason keeps it apart from a
        // confirmed editable field.
        QTest::newRow("unknown role") << "unknown"
                                      << "ok-ax-unknown" << true;
        QTest::newRow("blurred") << "blurred"
                                 << "ax-blurred" << false;
        QTest::newRow("not editable") << "static"
                                      << "ax-not-editable" << false;
        // The reason says "ok" while passed() is false: a target inside this process is refused
        // without a reason of its own. Callers must therefore decide by passed() and not by
        // comparing the reason.
        QTest::newRow("target is this process") << "self"
                                                << "ok" << false;
        QTest::newRow("target is this process, role unknown") << "self,unknown"
                                                              << "ok-ax-unknown" << false;
    }

    void probeReasons() {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        QFETCH(bool, passed);
        InsertProbe p = passing();
        // Empty parts are skipped, so the "all well" row changes nothing.
        for (const QString& c : change.split(u',', Qt::SkipEmptyParts)) {
            if (c == "post") p.canPost = false;
            if (c == "lost") p.lostForeground = true;
            if (c == "active") p.nsAppActive = true;
            if (c == "panel") p.panelKey = true;
            if (c == "option") p.optionDown = true;
            if (c == "pid0") p.targetPid = 0;
            if (c == "front") p.frontPid = 5151;
            if (c == "axapp") p.axFocusedAppPid = 5151;
            if (c == "axapp0") p.axFocusedAppPid = 0;
            if (c == "unknown") p.axInsertGate = InsertProbe::AxInsertGate::allowUnknown;
            if (c == "blurred") p.axInsertGate = InsertProbe::AxInsertGate::denyBlurred;
            if (c == "static") p.axInsertGate = InsertProbe::AxInsertGate::denyNotEditable;
            // All three pids move together; otherwise the front or focus check would give its own
            // reason first.
            if (c == "self") p.targetPid = p.frontPid = p.axFocusedAppPid = p.ownPid;
        }
        QCOMPARE(p.reason(), reason);
        QCOMPARE(p.passed(), passed);
    }

    // Lost focus outweighs the role: a blurred button is denied as blurred, not as not editable.
    // With focus known or unknown, text roles are allowed and plainly static ones denied, while
    // roles that settle nothing, including an empty one, are allowed as unknown.
    void gateByRoleAndFocus_data() {
        using Gate = InsertProbe::AxInsertGate;
        using Focus = InsertProbe::FocusState;
        QTest::addColumn<QString>("role");
        QTest::addColumn<Focus>("focus");
        QTest::addColumn<Gate>("gate");
        QTest::newRow("text area") << "AXTextArea" << Focus::focused << Gate::allowEditable;
        QTest::newRow("combo box, focus unknown")
            << "AXComboBox" << Focus::unknown << Gate::allowEditable;
        QTest::newRow("static text") << "AXStaticText" << Focus::focused << Gate::denyNotEditable;
        QTest::newRow("disclosure triangle")
            << "AXDisclosureTriangle" << Focus::focused << Gate::denyNotEditable;
        QTest::newRow("blurred text field")
            << "AXTextField" << Focus::notFocused << Gate::denyBlurred;
        QTest::newRow("blurred button") << "AXButton" << Focus::notFocused << Gate::denyBlurred;
        QTest::newRow("web area") << "AXWebArea" << Focus::focused << Gate::allowUnknown;
        QTest::newRow("terminal") << "terminal" << Focus::focused << Gate::allowUnknown;
        QTest::newRow("no role") << "" << Focus::unknown << Gate::allowUnknown;
    }

    void gateByRoleAndFocus() {
        QFETCH(QString, role);
        QFETCH(InsertProbe::FocusState, focus);
        QFETCH(InsertProbe::AxInsertGate, gate);
        QCOMPARE(InsertProbe::gateFor(role, focus), gate);
    }

    // The session is captured once and only the element changes afterwards, so each new reason
    // shows that the probe read the tree again and did not reuse the captured element.
    void probeReadsTheTargetsElementAfresh() {
        Rig rig;
        capture(rig);
        QVERIFY(probe(rig).passed());
        rig.ax.setElement(kEditor.pid, element(QStringLiteral("AXStaticText")));
        QCOMPARE(probe(rig).reason(), QStringLiteral("ax-not-editable"));
        rig.ax.setElement(kEditor.pid, element(QStringLiteral("AXTextArea"), false));
        QCOMPARE(probe(rig).reason(), QStringLiteral("ax-blurred"));
        // With no element at all, the probe falls back to the unknown gate and does not refuse.
        rig.ax.setElement(kEditor.pid, std::nullopt);
        QCOMPARE(probe(rig).reason(), QStringLiteral("ok-ax-unknown"));
    }

    void logBoxReusesWhatTheProbeRead() {
        Rig rig;
        capture(rig);
        rig.ax.setElement(kEditor.pid, element(QStringLiteral("AXTextField"), false));
        QCOMPARE(probe(rig).reason(), QStringLiteral("ax-blurred"));
        rig.ax.setElement(kEditor.pid, element(QStringLiteral("AXButton")));
        // The element and the focused application now both differ from what the probe saw, so a
        // fresh read would show up in the logged line.
        rig.ax.setFocusedApplication(kBrowser.pid);
        test::LogCapture log;
        // The fake counts its reads. An unchanged count proves that logBox asked the tree nothing,
        // apart from what the text of the line shows.
        const int reads = rig.ax.reads();
        rig.tracker->logBox(QStringLiteral("before-unicode"));
        QCOMPARE(rig.ax.reads(), reads);
        // What the probe saw, not what the tree holds now.
        QVERIFY2(log.lines()
                     .filter(QStringLiteral("focus-box before-unicode"))
                     .value(0)
                     .contains(QStringLiteral("axApp=4242 role=AXTextField sub= axFocused=0")),
                 qPrintable(log.lines().join(u'\n')));
    }

    void ownWindowInFrontTargetsTheLastOtherApp() {
        Rig rig;
        // The editor was in front when the tracker was built, which makes it the last other
        // application once our own window comes forward.
        rig.workspace.bringToFront(rig.own);
        rig.ax.setFocusedApplication(rig.own.pid);
        capture(rig);
        QCOMPARE(rig.tracker->sessionTarget()->pid, kEditor.pid);
        QCOMPARE(rig.tracker->targetName(), QStringLiteral("Gedit"));
        // Our own focused element is never captured; the target's is taken instead.
        QCOMPARE(rig.tracker->focusedElement()->pid, kEditor.pid);
    }

    // While dictating, another application coming forward is logged but moves neither last() nor
    // the session target. Our own activation is different: it sets lostForeground, which blocks
    // the insertion.
    void activationsDuringADictationChangeNothingButOurOwn() {
        Rig rig;
        capture(rig);
        rig.tracker->isDictating = true;
        test::LogCapture log;
        rig.workspace.bringToFront(kBrowser);
        QCOMPARE(rig.tracker->last()->pid, kEditor.pid);
        QCOMPARE(rig.tracker->sessionTarget()->pid, kEditor.pid);
        QVERIFY(!rig.tracker->lostForeground);
        rig.workspace.bringToFront(rig.own);
        QVERIFY(rig.tracker->lostForeground);
        QVERIFY(
            log.contains(QStringLiteral("[语] activate-during-listen app=Firefox pid=5151 own=0")));
        // Set directly and not through bringToFront, so that only the current front changes.
        rig.workspace.front = kEditor;  // the target is front again, but we were active
        // The flag outlives the activation that set it: the probe is refused although target and
        // front agree again.
        QCOMPARE(probe(rig).reason(), QStringLiteral("orvel-was-active"));
        // Between dictations activations keep the last other application current.
        rig.tracker->isDictating = false;
        rig.workspace.bringToFront(kBrowser);
        QCOMPARE(rig.tracker->last()->pid, kBrowser.pid);
        // An application already marked as terminated must not become current, even when an
        // activation for it still arrives, so the browser stays.
        rig.workspace.terminated.insert(kEditor.pid);
        rig.workspace.bringToFront(kEditor);
        QCOMPARE(rig.tracker->last()->pid, kBrowser.pid);
    }

    void parkingHidesEachWindowOnceAndRestoresInOrder() {
        Rig rig;
        // Windows 1 and 3 are visible and are parked by the first call; window 2 is hidden and
        // left alone.
        rig.workspace.windows = {{1, true}, {2, false}, {3, true}};
        rig.tracker->parkOwnWindows();
        rig.workspace.windows[1].visible = true;  // shown meanwhile
        // The second call adds only window 2, which has become visible since. Windows 1 and 3 stay
        // listed once, giving 1, 3, 2 in order of parking and not of number.
        rig.tracker->parkOwnWindows();
        QCOMPARE(rig.tracker->parkedWindows(), (std::vector<Workspace::WindowHandle>{1, 3, 2}));
        rig.tracker->unparkOwnWindows();
        QCOMPARE(rig.workspace.shownBack, (std::vector<Workspace::WindowHandle>{1, 3, 2}));
        // The list is emptied on restoring, so a later unpark has nothing left to show again.
        QVERIFY(rig.tracker->parkedWindows().empty());
    }

    void resigningGivesTheKeyboardBackToTheTarget() {
        Rig rig;
        capture(rig);
        rig.tracker->resignOwnWindows();
        // Our application was not active, so there is no keyboard focus to hand back and nothing
        // is activated.
        QVERIFY(rig.workspace.activated.empty());
        rig.workspace.ownActive = true;
        rig.tracker->resignOwnWindows();
        // Once our application is active, resigning activates the captured session target, exactly
        // once.
        QCOMPARE(rig.workspace.activated, (std::vector<qint64>{kEditor.pid}));
    }
};

// The fakes stand in for the desktop, so a core application without a display is enough; its event
// loop also serves the waiting on coroutines.
QTEST_GUILESS_MAIN(TestFrontAppTracker)
#include "TestFrontAppTracker.moc"

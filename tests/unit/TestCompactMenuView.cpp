// The tray popup's content on a real model: which rows show in each state of the model, their
// texts, what each control does, that nothing in it takes the keyboard focus, and its colour
// scheme, with renders in light and dark.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "learn/AliasStore.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/StatusLine.h"
#include "ui/setup/HotkeyStepPicker.h"
#include "ui/tray/CompactMenuView.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// What the model holds when the popup opens.
struct State {
    // False makes the rig's key source refuse to start, which leaves the hot key not armed.
    bool armed = true;
    bool listening = false;
    int manualCopy = 0;  // 0 none, 1 copy only, 2 copy or confirm
    bool recents = false;
    // This many suggestions are stored before the model starts; 2 gives wrong0 to right0 and
    // wrong1 to right1.
    int pendingAliases = 0;
    QString update;  // a version: available; "checking", "upToDate"; empty: idle
};

// A popup over a started model, brought into the wanted state through the model's own calls. The
// rig is declared before the view and so outlives it, and m only points to the model that the rig
// hands out.
struct Popup {
    ModelRig rig;
    AppModel* m = nullptr;
    std::unique_ptr<CompactMenuView> view;

    // The order matters: the key source and the stored aliases are prepared before the model
    // starts, while the dictation, the insertion outcome and the update status are applied after
    // the view exists. The view therefore has to pick those up as changes and not only when it is
    // built.
    explicit Popup(const State& s) {
        rig.keys.startSucceeds = s.armed;
        if (s.pendingAliases > 0) {
            // This store works on the same root as the rig and goes out of scope before the model
            // starts, so the two are not open side by side.
            AliasStore aliases(rig.root());
            for (int i = 0; i < s.pendingAliases; ++i) {
                aliases.suggest(QStringLiteral("wrong%1").arg(i), QStringLiteral("right%1").arg(i),
                                QStringLiteral("inbox"), QString());
            }
        }
        m = &rig.start();
        view = std::make_unique<CompactMenuView>(*m, rig.scheduler);
        if (s.recents) {
            m->corpus().insertDictation(
                {{QStringLiteral("最近一条"), QStringLiteral("grok")}, true});
            // The row above went straight into the corpus, so the model is told to refresh before
            // the popup is looked at.
            m->refreshAfterHistoryWrite();
        }
        if (s.manualCopy > 0) {
            // The method decides which answers the popup offers: "unknown" brings both copy and
            // confirm, "likely_failed" only copy.
            const QString method =
                s.manualCopy == 2 ? QStringLiteral("unknown") : QStringLiteral("likely_failed");
            // Nothing of it was seen in the field, so all of it is named missing.
            m->applyInsertOutcome({false, method, {}, QStringLiteral("文字")},
                                  QStringLiteral("文字"), QStringLiteral("Gedit"), false, false);
        }
        // Two words stand for statuses and any other text that is not empty is taken as a version,
        // so "2.3.1" becomes an available update 2.3.1.
        if (s.update == QLatin1String("checking")) {
            m->updateWatch().setStatus(UpdateCheck::Status::checking());
        } else if (s.update == QLatin1String("upToDate")) {
            m->updateWatch().setStatus(UpdateCheck::Status::upToDate());
        } else if (!s.update.isEmpty()) {
            m->updateWatch().setStatus(UpdateCheck::Status::available(s.update));
        }
        // Listening starts as a user would start it, with Alt pressed and not released here. The
        // popup counts as ready only once the model reports that it listens, so the tests need not
        // wait for it themselves.
        if (s.listening) {
            rig.alt(true);
            QVERIFY(rig.settle([&] { return m->isListening(); }));
        }
    }
    // A dictation still running is cancelled while the view is there to follow the change. The
    // view then goes before the rig, since it was built on the rig's model and scheduler.
    ~Popup() {
        if (m->isListening()) m->cancel();
        view.reset();
    }

    // Looks a descendant up by object name. The result is null when the name is absent or the
    // widget is not a T, so text() can try one type after another.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    // isVisibleTo asks whether the widget would show if the popup did, so rows can be checked
    // without opening the popup. A widget that does not exist counts as not shown.
    bool shows(const QString& name) const {
        QWidget* w = find(name);
        return w && w->isVisibleTo(view.get());
    }
    // Buttons are tried first, then labels. Anything else gives an empty string, so a misspelt
    // name fails when it is compared with a real text.
    QString text(const QString& name) const {
        if (auto* b = find<QAbstractButton>(name)) return b->text();
        if (auto* l = find<QLabel>(name)) return l->text();
        return {};
    }
    // A click on the control where the open popup shows it.
    void click(const QString& name) {
        // The attribute has to be set before show(), or opening the popup could activate its
        // window and move the keyboard focus.
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        view->show();
        QTest::mouseClick(find(name), Qt::LeftButton);
    }
    // The menu's actions carry the raw key value as their object name, "rightOption" or
    // "leftOption", so a test finds them without depending on the displayed text.
    QAction* keyItem(const QString& raw) const {
        return find<QMenu>(QStringLiteral("hotkeyMenu"))->findChild<QAction*>(raw);
    }
};

// The rows that come and go with the state. rows() demands that each one listed here is visible
// exactly when the data row names it, so an optional row missing from this list would go unchecked
// there.
const QStringList switchable = {
    QStringLiteral("notArmedButton"),  QStringLiteral("listeningRow"),
    QStringLiteral("unverifiedBlock"), QStringLiteral("confirmButton"),
    QStringLiteral("latestSection"),   QStringLiteral("pendingAliasesButton"),
    QStringLiteral("requestSection"),  QStringLiteral("updateSection")};

}  // namespace

// Needed for the State columns of the data tables, which travel through QVariant. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(State)

class TestCompactMenuView : public QObject {
    Q_OBJECT

  private slots:
    // Runs after every data row and also after a failed check, so a dark desktop set by one test
    // cannot leak into the next.
    void cleanup() { setDesktopDark(false); }

    void rows_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QStringList>("shown");
        const QString request = QStringLiteral("requestSection");
        QTest::newRow("idle") << State{} << QStringList{request};
        QTest::newRow("hot key not armed")
            << State{.armed = false} << QStringList{QStringLiteral("notArmedButton"), request};
        // Sets several states at once to fix their precedence: the unverified insertion, the
        // latest dictation and the pending alias all give way to the missing hot key.
        QTest::newRow("not armed wins over an unverified insertion")
            << State{.armed = false, .manualCopy = 2, .recents = true, .pendingAliases = 1}
            << QStringList{QStringLiteral("notArmedButton"), request};
        // Even the request and update sections go here, although both show beside the other
        // states.
        QTest::newRow("listening hides everything below the status")
            << State{.listening = true, .recents = true, .pendingAliases = 2, .update = "2.3.1"}
            << QStringList{QStringLiteral("listeningRow")};
        // An open question about the last insertion takes the place of the latest dictation and
        // its aliases, though both are present in this state.
        QTest::newRow("unverified insertion, confirmable")
            << State{.manualCopy = 2, .recents = true, .pendingAliases = 1}
            << QStringList{QStringLiteral("unverifiedBlock"), QStringLiteral("confirmButton"),
                           request};
        QTest::newRow("unverified insertion, copy only")
            << State{.manualCopy = 1} << QStringList{QStringLiteral("unverifiedBlock"), request};
        QTest::newRow("latest dictation with pending aliases")
            << State{.recents = true, .pendingAliases = 2}
            << QStringList{QStringLiteral("latestSection"), QStringLiteral("pendingAliasesButton"),
                           request};
        QTest::newRow("latest dictation, no pending alias")
            << State{.recents = true} << QStringList{QStringLiteral("latestSection"), request};
        // The aliases button depends on a latest dictation being there, so two pending aliases
        // alone add nothing.
        QTest::newRow("pending aliases without a dictation")
            << State{.pendingAliases = 2} << QStringList{request};
        QTest::newRow("update available")
            << State{.update = "2.3.1"} << QStringList{request, QStringLiteral("updateSection")};
        // Only an available version brings the update section; a running check and an up-to-date
        // result leave the popup as it is when idle.
        QTest::newRow("update check running")
            << State{.update = "checking"} << QStringList{request};
        QTest::newRow("up to date") << State{.update = "upToDate"} << QStringList{request};
    }
    void rows() {
        QFETCH(State, state);
        QFETCH(QStringList, shown);
        Popup p(state);
        // These four do not depend on the state, so they are expected in each row of the table,
        // listening included.
        for (const QString& name : {QStringLiteral("menuMark"), QStringLiteral("menuTitle"),
                                    QStringLiteral("menuInstruction"), QStringLiteral("hotkeyRow")})
            QVERIFY2(p.shows(name), qPrintable(name));
        // Comparing the two booleans catches a row that is missing as well as one that shows when
        // it should not.
        for (const QString& name : switchable)
            QVERIFY2(p.shows(name) == shown.contains(name), qPrintable(name));
        QCOMPARE(p.text(QStringLiteral("menuTitle")), QStringLiteral("Orvel 快捷键"));
        // The width stays at 320 whatever shows, so a long text must not widen the popup.
        QCOMPARE(p.view->width(), 320);
    }

    void texts_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // QTest turns the plain literals into QString from UTF-8, which matches the column type
        // and lets the Chinese texts stand here directly.
        QTest::newRow("not armed") << State{.armed = false} << "notArmedButton"
                                   << "快捷键还没挂上，到设置开权限";
        QTest::newRow("confirmable copy") << State{.manualCopy = 2} << "copyButton"
                                          << "没出现，复制";
        QTest::newRow("confirm") << State{.manualCopy = 2} << "confirmButton"
                                 << "字已出现";
        QTest::newRow("copy only") << State{.manualCopy = 1} << "copyButton"
                                   << "如未出现，请点此复制";
        QTest::newRow("unverified line") << State{.manualCopy = 1} << "unverifiedText"
                                         << "已尝试输入，但无法验证。";
        QTest::newRow("one pending alias")
            << State{.recents = true, .pendingAliases = 1} << "pendingAliasesButton"
            << "待批准 1 条替换";
        QTest::newRow("heard wrong") << State{.recents = true} << "heardWrongButton"
                                     << "听错了";
        QTest::newRow("request") << State{} << "requestButton"
                                 << "AI 提需求（语音）";
        // The suffix must survive: the version is shown as it was given, not cut down to its
        // numbers.
        QTest::newRow("update version as published")
            << State{.update = "2.10.0-beta"} << "updateButton"
            << "有新版本 2.10.0-beta，安装并重启";
        QTest::newRow("finish") << State{.listening = true} << "finishButton"
                                << "转化";
        QTest::newRow("cancel") << State{.listening = true} << "cancelButton"
                                << "取消";
    }
    void texts() {
        QFETCH(State, state);
        QFETCH(QString, name);
        Popup p(state);
        // QTEST compares with the current row's "text" column, so no separate QFETCH is needed for
        // the expected value.
        QTEST(p.text(name), "text");
    }

    // The key's name in the instruction, the picker and its menu is the one the settings
    // give it, with a check beside the current key in the menu; choosing a key sets it, also
    // the current one again.
    void hotkeyPicker() {
        Popup p({});
        const QString right = HotkeyChoices::displayName(HotkeyChoice::rightAlt);
        const QString left = HotkeyChoices::displayName(HotkeyChoice::leftAlt);
        // The two names are fixed as literals first. The checks below compare with these
        // variables, so they would prove little if displayName itself returned something else.
        QCOMPARE(right, QStringLiteral("右侧 Alt"));
        QCOMPARE(left, QStringLiteral("左侧 Alt"));
        auto instruction = [](const QString& key) {
            return QStringLiteral("按住 ") + key +
                   QStringLiteral(" 说话，松开出字。点一下开始、再点一下结束也可以。");
        };
        QCOMPARE(p.text(QStringLiteral("menuInstruction")), instruction(right));
        QCOMPARE(p.text(QStringLiteral("hotkeyPicker")), right);
        QCOMPARE(p.keyItem("rightOption")->text(), right);
        QCOMPARE(p.keyItem("leftOption")->text(), left);
        // The check mark is the action's icon, so an action without one has a null icon.
        QVERIFY(!p.keyItem("rightOption")->icon().isNull());
        QVERIFY(p.keyItem("leftOption")->icon().isNull());

        // trigger() acts as a choice from the menu without opening it, which would need a running
        // popup loop.
        p.keyItem("leftOption")->trigger();
        QCOMPARE(p.m->hotkeyChoice(), HotkeyChoice::leftAlt);
        // The setting holds the raw value and not the displayed name, so a change to the wording
        // leaves stored choices readable.
        QCOMPARE(p.rig.settings.value(QStringLiteral("hotkey")).toString(),
                 QStringLiteral("leftOption"));
        QCOMPARE(p.text(QStringLiteral("menuInstruction")), instruction(left));
        QCOMPARE(p.text(QStringLiteral("hotkeyPicker")), left);
        QVERIFY(p.keyItem("rightOption")->icon().isNull());
        QVERIFY(!p.keyItem("leftOption")->icon().isNull());

        // The current key again: the hot-key test state is reset as by any choice.
        p.m->setIsSetupHotkeyTest(true);
        p.rig.keys.send({KeyEdge::Key::leftAlt, true, false, false, 64});
        QVERIFY(p.m->setupHotkeySeen());
        p.m->setIsSetupHotkeyTest(false);
        // Left Alt is already chosen here. A picker that skipped an unchanged choice would leave
        // the mark set and fail the next check.
        p.keyItem("leftOption")->trigger();
        QVERIFY(!p.m->setupHotkeySeen());
    }

    // Each opening retries arming the hot key; once it is armed the not-armed row goes.
    void openingArmsTheHotkey() {
        Popup p({.armed = false});
        // Starting the model may already have tried to arm the key, so the attempts are counted
        // from here. Two openings must add exactly two, whatever the number was before.
        const int before = p.rig.keys.startCalls;
        p.view->show();
        p.view->hide();
        p.view->show();
        QCOMPARE(p.rig.keys.startCalls, before + 2);
        QVERIFY(p.shows(QStringLiteral("notArmedButton")));
        // show() on a visible widget is not a new opening, so the popup is hidden first to make
        // the next show() retry.
        p.view->hide();
        p.rig.keys.startSucceeds = true;
        p.view->show();
        QVERIFY(p.m->hotkeyArmed());
        QVERIFY(!p.shows(QStringLiteral("notArmedButton")));
    }

    // The ways into the dashboard: what each sets in the model, and whether the dashboard is
    // asked for with the focus.
    void waysIntoTheDashboard_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("activate");  // -1: the dashboard is not asked for
        QTest::newRow("not armed") << State{.armed = false} << "notArmedButton" << 1;
        QTest::newRow("heard wrong") << State{.recents = true} << "heardWrongButton" << 0;
        QTest::newRow("pending aliases")
            << State{.recents = true, .pendingAliases = 1} << "pendingAliasesButton" << 1;
        QTest::newRow("request") << State{} << "requestButton" << 0;
        QTest::newRow("update") << State{.update = "2.3.1"} << "updateButton" << -1;
    }
    void waysIntoTheDashboard() {
        QFETCH(State, state);
        QFETCH(QString, button);
        QFETCH(int, activate);
        Popup p(state);
        // The spy and the connections below are set up before the click, so they record what the
        // click causes and not what building the state caused.
        QSignalSpy asked(p.view.get(), &CompactMenuView::dashboardRequested);
        // Set by each click exactly when its row asks for it.
        bool linkChanged = false, draftChanged = false, dictionaryAsked = false;
        QObject::connect(p.m, &AppModel::settingsDeepLinkChanged, [&] { linkChanged = true; });
        QObject::connect(p.m, &AppModel::correctionDraftChanged, [&] { draftChanged = true; });
        // Keeps the value at the latest change and not merely that a change happened, so a change
        // back to false counts as not asked.
        QObject::connect(p.m, &AppModel::wantsDictionaryChanged,
                         [&] { dictionaryAsked = p.m->wantsDictionary(); });
        // A pill left on screen goes when the settings are asked for, and only then.
        p.rig.hud().showConverting(QStringLiteral("转写中"), 2.0);
        p.click(button);

        // Both sides are booleans, so the pill must go for the not-armed button and must stay for
        // each of the others. The checks below use the same form.
        QCOMPARE(p.rig.hud().pill() == Overlay::Pill::hidden,
                 button == QLatin1String("notArmedButton"));
        QCOMPARE(asked.count(), activate < 0 ? 0 : 1);
        // The signal's first argument says whether the dashboard should take the focus: 1 in the
        // table expects true, 0 expects false, and for -1 there is no signal to read.
        if (activate >= 0) QCOMPARE(asked[0][0].toBool(), activate == 1);
        QCOMPARE(linkChanged, button == QLatin1String("notArmedButton"));
        if (linkChanged) QCOMPARE(p.m->settingsDeepLink(), SettingsDeepLink::permissions);
        QCOMPARE(draftChanged, button == QLatin1String("heardWrongButton"));
        // The draft must belong to the first entry of the recents, which is the dictation this
        // state inserted.
        if (draftChanged) QCOMPARE(p.m->correctionDraft()->item.id, p.m->recents()[0].id);
        QCOMPARE(dictionaryAsked, button == QLatin1String("pendingAliasesButton"));
        QCOMPARE(p.m->requestSheetOpen(), button == QLatin1String("requestButton"));
        QCOMPARE(p.rig.updater.checks, button == QLatin1String("updateButton") ? 1 : 0);
    }

    // The answers to an unverified insertion.
    void unverifiedAnswers() {
        {
            // Each answer gets a popup and model of its own, and the braces end the first before
            // the second begins.
            Popup p({.manualCopy = 2});
            p.click(QStringLiteral("confirmButton"));
            QCOMPARE(p.m->status(), QStringLiteral("已确认输入"));
            QVERIFY(!p.m->pendingManualCopy());
            QVERIFY(!p.shows(QStringLiteral("unverifiedBlock")));
        }
        {
            Popup p({.manualCopy = 1});
            p.click(QStringLiteral("copyButton"));
            // This is the text handed to applyInsertOutcome in the constructor. Copying it also
            // settles the question, so the pending copy is gone afterwards.
            QCOMPARE(p.rig.pasteboard.text, QStringLiteral("文字"));
            QVERIFY(!p.m->pendingManualCopy());
        }
    }

    // While a dictation runs in another application's field, the popup's controls work and
    // none of them takes the keyboard focus from that field.
    void dictationControlsTakeNoFocus_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("cancel") << "cancelButton";
        QTest::newRow("finish") << "finishButton";
    }
    void dictationControlsTakeNoFocus() {
        QFETCH(QString, button);
        Popup p({.listening = true});
        // Stands in for the other application's field. It must hold the focus before the popup
        // appears, and since window activation is asynchronous the check is retried until it does.
        QLineEdit field;
        field.show();
        field.activateWindow();
        field.setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), &field);

        p.view->setAttribute(Qt::WA_ShowWithoutActivating);
        p.view->show();
        QVERIFY(p.view->focusPolicy() == Qt::NoFocus);
        // Goes through all descendants, not just the buttons, and a failure prints the object name
        // of the one that accepts focus.
        for (QWidget* child : p.view->findChildren<QWidget*>())
            QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));

        p.click(button);
        QCOMPARE(QApplication::focusWidget(), &field);
        // A window remembers which child was given the focus even while it is inactive, so this
        // catches a control that claimed it without the field losing its own.
        QVERIFY(!p.view->focusWidget());
        // The focus checks alone would pass if the click did nothing, so the effect of each button
        // is confirmed too.
        if (button == QLatin1String("cancelButton")) {
            QVERIFY(p.m->cancelToastVisible());
        } else {
            QVERIFY(p.m->isFinishing());
        }
    }

    void statusLine_data() {
        QTest::addColumn<QString>("appearance");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    // What the last operation came to, under the rest: a status fades a few seconds after it
    // is set and the popup gives its room back; an error stays until it is closed, which
    // clears it in the model too. Both plain text, legible on the popup's background.
    void statusLine() {
        QFETCH(QString, appearance);
        Popup p({});
        p.m->setAppearanceMode(appearance);
        p.view->setAttribute(Qt::WA_ShowWithoutActivating);
        p.view->show();
        QVERIFY(!p.shows(QStringLiteral("statusLine")));
        // The height without a status line, to which the popup must return both after the fade and
        // after the error is closed.
        const int bare = p.view->height();

        p.m->completeSetup();  // refused: the hot-key test was never passed
        QVERIFY(p.shows(QStringLiteral("statusText")));
        QCOMPARE(p.text(QStringLiteral("statusText")),
                 QStringLiteral("请先完成权限、麦克风和快捷键测试"));
        // As plain text, any markup inside a message is shown literally and not interpreted.
        QCOMPARE(p.find<QLabel>(QStringLiteral("statusText"))->textFormat(), Qt::PlainText);
        QVERIFY(p.view->height() > bare);
        // illegible() returns a description of what cannot be read, so an empty string is the
        // passing result and anything else becomes the failure message.
        const QString statusInk =
            illegible(p.find(QStringLiteral("statusText")), p.view.get(), p.view->grab().toImage());
        QVERIFY2(statusInk.isEmpty(), qPrintable(statusInk));
        // Checks both sides of the limit: 100 ms before the hold time ends the text still shows,
        // and the second wait ends 100 ms after hold and fade together, when it must be gone.
        p.rig.wait(StatusLine::holdTime - 100ms);
        QVERIFY(p.shows(QStringLiteral("statusText")));
        p.rig.wait(100ms + StatusLine::fadeTime + 100ms);
        QVERIFY(!p.shows(QStringLiteral("statusLine")));
        QCOMPARE(p.view->height(), bare);

        // A dictation refused for a missing permission: its error stays, the status goes.
        p.rig.permissions.trusted = false;
        p.rig.alt(true);
        p.rig.alt(false);
        QVERIFY(p.m->lastError());
        QCOMPARE(p.text(QStringLiteral("errorText")), *p.m->lastError());
        QCOMPARE(p.find<QLabel>(QStringLiteral("errorText"))->textFormat(), Qt::PlainText);
        // A long wait compared with the status line's own times, to show that no timer removes the
        // error.
        p.rig.wait(30s);
        QVERIFY(p.shows(QStringLiteral("errorText")));
        QVERIFY(!p.shows(QStringLiteral("statusText")));
        const QString errorInk =
            illegible(p.find(QStringLiteral("errorText")), p.view.get(), p.view->grab().toImage());
        QVERIFY2(errorInk.isEmpty(), qPrintable(errorInk));
        // A long error wraps, and the popup grows to hold every line of it.
        const QImage render =
            saveScreen(p.view.get(), QStringLiteral("menubar-error-%1.png").arg(appearance));
        // textFaults() looks at the popup together with its render and lists what it finds; the
        // list must be empty in both appearances.
        const QStringList cut = textFaults(p.view.get(), render);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));

        // The error must vanish from the model as well as from the view, or the next refresh could
        // bring it back.
        p.click(QStringLiteral("dismissError"));
        QVERIFY(!p.m->lastError());
        QVERIFY(!p.shows(QStringLiteral("statusLine")));
        QCOMPARE(p.view->height(), bare);
    }

    // A failure's status stays after its toast has gone, until it is closed, which clears it in
    // the model too, or something newer replaces it.
    void aFailuresStatusStays() {
        Popup p({});
        p.view->setAttribute(Qt::WA_ShowWithoutActivating);
        p.view->show();
        // Used twice below: once for a failure closed by hand and once for a failure that a newer
        // status replaces.
        const auto typeNothing = [&] {
            // An insertion that could not even begin: nothing typed.
            p.m->applyInsertOutcome({false, QStringLiteral("known_preflight_failure"), {}},
                                    QStringLiteral("文字"), QStringLiteral("Gedit"), false, false);
        };
        typeNothing();
        QVERIFY(p.m->statusIsFailure());
        const QString failure = p.m->status();
        QVERIFY(!failure.isEmpty());
        // An ordinary status would have faded at hold plus fade; the 30 seconds on top show that a
        // failure is exempt from that timer.
        p.rig.wait(StatusLine::holdTime + StatusLine::fadeTime + 30s);
        QVERIFY(p.shows(QStringLiteral("statusText")));
        QCOMPARE(p.text(QStringLiteral("statusText")), failure);
        for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
            p.m->setAppearanceMode(appearance);
            // Lets queued events from the appearance change run before the render is taken.
            QCoreApplication::processEvents();
            const QImage render = saveScreen(
                p.view.get(), QStringLiteral("menubar-failure-status-%1.png").arg(appearance));
            const QStringList faults = textFaults(p.view.get(), render);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        }
        p.click(QStringLiteral("dismissStatus"));
        // Closing empties the status in the model too, and does not only hide the row.
        QCOMPARE(p.m->status(), QString());
        QVERIFY(!p.shows(QStringLiteral("statusLine")));

        // Replaced by a newer status, which goes by itself as any other does.
        typeNothing();
        QVERIFY(p.shows(QStringLiteral("statusText")));
        const std::optional<Dictation> row =
            p.m->corpus().insertDictation({{QStringLiteral("你好"), QStringLiteral("grok")}, true});
        // Copying a history row sets an ordinary status, which must take the failure mark away
        // along with the old text.
        p.m->historyOperations().copyText(*row);
        QVERIFY(!p.m->statusIsFailure());
        QCOMPARE(p.text(QStringLiteral("statusText")), QStringLiteral("已拷贝"));
        // The close button belongs to a failure; an ordinary status fades by itself and shows
        // none.
        QVERIFY(!p.shows(QStringLiteral("dismissStatus")));
        p.rig.wait(StatusLine::holdTime + StatusLine::fadeTime + 100ms);
        QVERIFY(!p.shows(QStringLiteral("statusLine")));
    }

    void scheme_data() {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark over a light desktop") << "dark" << false << true;
        QTest::newRow("light over a dark desktop") << "light" << true << false;
        QTest::newRow("system, light desktop") << "system" << false << false;
        QTest::newRow("system, dark desktop") << "system" << true << true;
    }
    // An explicit appearance wins over the desktop; "system" follows it.
    void scheme() {
        QFETCH(QString, appearance);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);
        // Set before the popup is built, so these rows test the scheme it starts from. A change
        // while it exists is tested in followsTheDesktop.
        setDesktopDark(desktopDark);
        Popup p({});
        p.m->setAppearanceMode(appearance);
        QCOMPARE(p.view->isDarkScheme(), dark);
        const QColor tone =
            (dark ? OrvelPalette::dark() : OrvelPalette::light()).color(PaletteRole::window);
        QCOMPARE(p.view->background(), tone);
        QCOMPARE(OrvelColorScheme::isDark(p.view->palette()), dark);
        const QImage image = p.view->grab().toImage();
        // The checks above read the view's own answers; this one reads what was painted, at a
        // point close to the corner where only background is expected.
        QCOMPARE(image.pixel(2, 2), tone.rgb());
    }

    // Following the desktop: a switch of its scheme switches the popup.
    void followsTheDesktop() {
        Popup p({});
        // No appearance is chosen here, so the popup follows the desktop, which is light until the
        // next line changes it.
        QVERIFY(!p.view->isDarkScheme());
        setDesktopDark(true);
        QVERIFY(p.view->isDarkScheme());
        QCOMPARE(p.view->grab().toImage().pixel(2, 2),
                 OrvelPalette::dark().color(PaletteRole::window).rgb());
    }

    // Renders for people to look at, in light and dark, with every section showing.
    void renders() {
        // Listening, a missing hot key or an unverified insertion would hide some of these
        // sections, so the state leaves them out.
        Popup p({.recents = true, .pendingAliases = 2, .update = "2.3.1"});
        QImage images[2];
        for (int dark = 0; dark < 2; ++dark) {
            p.m->setAppearanceMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // The popup is never shown in this test, so it is fitted to its content by hand before
            // it is rendered.
            p.view->adjustSize();
            images[dark] = saveScreen(p.view.get(), dark ? QStringLiteral("menubar-dark.png")
                                                         : QStringLiteral("menubar-light.png"));
            // An image counts device pixels, so the width is divided by the scale: 640 pixels at a
            // ratio of 2 are the expected 320.
            QCOMPARE(images[dark].width() / images[dark].devicePixelRatio(), 320.0);
            QVERIFY(images[dark].height() > 250);
            QVERIFY(!isBlank(images[dark]));
        }
        QVERIFY(images[0] != images[1]);
        // The sections are set apart by the kit's faint hairline.
        for (const char* name : {"latestDivider", "requestDivider", "updateDivider"}) {
            // The cast gives null for a missing widget as well as for one of another class, so
            // this checks both that the divider exists and that it is the kit's.
            QVERIFY2(qobject_cast<Hairline*>(p.find(QLatin1String(name))), name);
        }
        // Lightness runs from 0 to 255, so the bounds of 200 and 50 tell the two schemes apart
        // without fixing exact colours.
        QVERIFY(QColor(images[0].pixel(2, 2)).lightness() > 200);
        QVERIFY(QColor(images[1].pixel(2, 2)).lightness() < 50);

        Popup listening({.listening = true});
        const QImage image =
            saveScreen(listening.view.get(), QStringLiteral("menubar-listening.png"));
        QVERIFY(!isBlank(image));
        // Listening hides the sections below the status, so its render must come out lower than
        // the full one.
        QVERIFY(image.height() < images[0].height());
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestCompactMenuView)
#include "TestCompactMenuView.moc"

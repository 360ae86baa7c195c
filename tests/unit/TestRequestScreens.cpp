// The request sheet and the request list on a real model: what each control shows and does
// in every phase, the list's row states, one resend at a time, copy, and renders of both.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <memory>

#include "RequestRig.h"
#include "Screens.h"
#include "store/FeedbackStore.h"
#include "ui/dashboard/RootView.h"
#include "ui/kit/CapsuleButton.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/SymbolPill.h"
#include "ui/requests/RequestRow.h"
#include "ui/requests/RequestSheetRules.h"
#include "ui/requests/RequestStyle.h"
#include "ui/requests/RequestVoiceView.h"
#include "ui/requests/RequestsView.h"

using namespace orvel;
using namespace orvel::test;
using Phase = AppModel::RequestPhase;
using Note = RequestSheetRules::Note;

// Drives the request sheet and the request list through real clicks and key presses on a live
// model, and compares what the widgets show with what the model holds. The sheet and list fixtures
// each own a rig that supplies the model, the microphone, the server and the settings, and each
// builds its view on that model. Server replies can be held back, which freezes an in-between
// phase long enough to check it; the test then releases the reply and waits for the next phase.
// Table-driven tests check the rules behind the widgets without building any, and the screens are
// also rendered to images on light and dark desktops.
Q_DECLARE_METATYPE(orvel::AppModel::RequestPhase)
Q_DECLARE_METATYPE(orvel::RequestSheetRules::Note)

namespace {

// Keeps the rig before the view: members are destroyed in reverse order, so the view goes while
// the model it was built on still exists.
struct Sheet {
    RequestRig r;
    std::unique_ptr<RequestVoiceView> view;

    // The model must be started and its sheet opened before the view is built, and the view must
    // be shown, because isVisible() is false for children of a hidden window.
    Sheet() {
        r.start();
        r.m().openRequestSheet();
        view = std::make_unique<RequestVoiceView>(r.m());
        view->show();
    }
    // Looks a widget up by object name and type, and gives null when there is no match.
    template <typename T = QWidget>
    T* find(const char* name) const {
        return view->findChild<T*>(QLatin1String(name));
    }
    SymbolPill* record() const { return find<SymbolPill>("requestRecordButton"); }
    CapsuleButton* submit() const { return find<CapsuleButton>("requestSubmitButton"); }
    // A control that was never created counts as not shown, just like a hidden one, so a check for
    // false accepts either.
    bool shows(const char* name) const {
        QWidget* w = find(name);
        return w && w->isVisible();
    }
    void click(QAbstractButton* button) {
        // A failed QVERIFY here records the failure but returns only from this helper; the calling
        // test goes on with its next statement.
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        r.scheduler.runUntilIdle();  // a recording's microphone opens off the main thread
    }
    // Record button, note and submit button as the user sees them.
    void expect(const QString& recordText, bool recordEnabled, const char* note,
                const QString& submitText, bool submitEnabled, bool sent) {
        QCOMPARE(record()->text(), recordText);
        QCOMPARE(record()->isEnabled(), recordEnabled);
        // At most one of the three notes may be visible. A null note asks for all of them to be
        // hidden; otherwise the two names are compared by content, not by pointer.
        for (const char* name :
             {"requestRecordingNote", "requestTranscribingNote", "requestDictatingNote"}) {
            QCOMPARE(shows(name), note && qstrcmp(note, name) == 0);
        }
        // The spinner has no parameter of its own: it has to appear together with the transcribing
        // note and with no other.
        QCOMPARE(shows("requestTranscribingSpinner"),
                 note && qstrcmp(note, "requestTranscribingNote") == 0);
        QCOMPARE(submit()->text(), submitText);
        QCOMPARE(submit()->isEnabled(), submitEnabled);
        QCOMPARE(shows("requestSentLabel"), sent);
    }
    // Renders the sheet on a light and on a dark desktop: light whatever the desktop's scheme.
    void render(const char* phase) {
        // Saves one image per desktop scheme, for example request-sheet-idle-light.png and
        // request-sheet-idle-dark.png for the phase "idle".
        for (bool dark : {false, true}) {
            setDesktopDark(dark);
            const QImage image = saveScreen(
                view.get(), QStringLiteral("request-sheet-%1-%2.png")
                                .arg(QLatin1String(phase),
                                     dark ? QStringLiteral("dark") : QStringLiteral("light")));
            QVERIFY(!isBlank(image));
            // A pixel just inside the corner stands for the background, which has to stay white on
            // the dark desktop too.
            QCOMPARE(QColor(image.pixel(3, 3)), QColor(Qt::white));
        }
        // Back to light, so the checks after a render run under the same scheme as those before
        // it.
        setDesktopDark(false);
    }
};

// Fills the store first, then starts the model on it and shows the list. The numbers in delivered
// are indexes into stored: with texts a, b, c and {2}, c is marked as delivered while a and b get
// an error. The view is declared after the rig so that it is destroyed first.
struct List {
    RequestRig r;
    std::unique_ptr<RequestsView> view;

    explicit List(const QStringList& stored = {}, const QList<int>& delivered = {}) {
        {
            // The inner block ends this store's life before the model starts.
            FeedbackStore store(r.root());
            for (int i = 0; i < stored.size(); ++i) {
                const qint64 id = store.addRequest(stored[i]);
                if (delivered.contains(i)) {
                    store.markRequestSubmitted(id, QStringLiteral("r-%1").arg(i));
                } else {
                    // This wording differs from the one the launch retry leaves behind, so a test
                    // can tell that the retry has replaced the stored error.
                    store.setRequestError(id, QStringLiteral("报告没送到官方：inbox closed"));
                }
            }
        }
        // The launch retry meets a closed inbox.
        r.cloud.server.setDefaultReply({.status = 503, .body = R"({"ok":false})"});
        r.start();
        // The retry reloads the list once it has tried every undelivered request.
        if (stored.size() > delivered.size()) {
            QVERIFY(r.until([&] { return r.m().myRequests().size() == stored.size(); }));
        }
        view = std::make_unique<RequestsView>(r.m());
        view->resize(820, 620);
        view->show();
        // Clears out replaced rows, so that rows() counts only the current ones.
        settle();
    }
    // Returns the rows in child order, which the tests read as the order on screen. Rows waiting
    // for deletion are still children, so call settle() after anything that reloads the list.
    QList<RequestRow*> rows() const {
        return view->findChildren<RequestRow*>(QStringLiteral("requestRow"));
    }
    // Finds a visible row by its exact text, blanks included, so the texts within one list should
    // differ. A reload can replace the row widgets: look the row up again instead of keeping the
    // pointer.
    RequestRow* row(const QString& text) const {
        for (RequestRow* row : rows()) {
            if (row->isVisible() && row->request().text == text) return row;
        }
        return nullptr;
    }
    // A missing label reads as an empty string, so use findChild directly where a test must prove
    // that the label doesn't exist.
    static QString label(QWidget* row, const char* name) {
        auto* l = row->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    }
    // Null means the row has no such button, which is how the tests check that a delivered row
    // offers no resend.
    static SymbolPill* button(QWidget* row, const char* name) {
        return row->findChild<SymbolPill*>(QLatin1String(name));
    }
    // Deletes the rows of the list shown before.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs first and supplies
// the rows for the slot it is named after.
class TestRequestScreens : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each test function and each data row, also after a failure, so a test that stops
    // or ends on the dark desktop doesn't pass it on to the next.
    void cleanup() { setDesktopDark(false); }

    // The sheet's rules by phase, a dictation under way and the text.
    void rules_data() {
        // Phase and Note can be columns because of the metatype declarations at the top. Each row
        // below must stream its values in the order and with the types of these columns.
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("recordEnabled");
        QTest::addColumn<Note>("note");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<bool>("submitEnabled");
        QTest::addColumn<bool>("sent");
        const QString start = QStringLiteral("开始说"), again = QStringLiteral("再说一段"),
                      done = QStringLiteral("说完了"), submit = QStringLiteral("提交需求"),
                      busy = QStringLiteral("提交中…"), text = QStringLiteral("a wish");
        // Only an empty text gives the first-time label; with any text the button offers another
        // take.
        QTest::newRow("idle empty") << Phase::idle << false << QString() << start << true
                                    << Note::none << submit << false << false;
        QTest::newRow("idle text") << Phase::idle << false << text << again << true << Note::none
                                   << submit << true << false;
        // The two rules read the text differently: blanks count as text for the record label, but
        // they are not enough to submit.
        QTest::newRow("idle blanks") << Phase::idle << false << QStringLiteral(" \n ") << again
                                     << true << Note::none << submit << false << false;
        // The record button stays enabled because it is also the stop button, while submitting is
        // off even though there is text.
        QTest::newRow("recording") << Phase::recording << false << text << done << true
                                   << Note::recording << submit << false << false;
        QTest::newRow("transcribing") << Phase::transcribing << false << text << again << false
                                      << Note::transcribing << submit << false << false;
        QTest::newRow("submitting") << Phase::submitting << false << text << again << false
                                    << Note::none << busy << false << false;
        QTest::newRow("sent") << Phase::sent << false << text << again << true << Note::none
                              << submit << false << true;
        // A dictation blocks only the record button; text that is already there can still be
        // submitted.
        QTest::newRow("idle dictating") << Phase::idle << true << text << again << false
                                        << Note::dictating << submit << true << false;
        // Two notes would apply here and the recording's wins. The button keeps its stop label but
        // is disabled.
        QTest::newRow("recording dictating") << Phase::recording << true << text << done << false
                                             << Note::recording << submit << false << false;
        QTest::newRow("submitting dictating") << Phase::submitting << true << text << again << false
                                              << Note::dictating << busy << false << false;
        // The sent label and the dictation note don't exclude each other.
        QTest::newRow("sent dictating") << Phase::sent << true << text << again << false
                                        << Note::dictating << submit << false << true;
    }
    void rules() {
        namespace R = RequestSheetRules;
        QFETCH(Phase, phase);
        QFETCH(bool, listening);
        QFETCH(QString, text);
        QTEST(R::recordLabel(phase, text).text, "record");
        // Symbol and red fill follow from the phase alone, so they are checked against it directly
        // and have no column.
        QCOMPARE(R::recordLabel(phase, text).symbol, phase == Phase::recording
                                                         ? QStringLiteral("stop.fill")
                                                         : QStringLiteral("mic.fill"));
        QCOMPARE(R::recordIsRed(phase), phase == Phase::recording);
        QTEST(R::recordEnabled(phase, listening), "recordEnabled");
        QTEST(R::note(phase, listening), "note");
        QTEST(R::submitTitle(phase), "submit");
        QTEST(R::submitEnabled(phase, text), "submitEnabled");
        QTEST(R::showsSent(phase), "sent");
    }

    // The sheet walked through every phase by its own controls.
    void sheetByPhase() {
        Sheet s;
        const QString submit = QStringLiteral("提交需求");
        s.expect(QStringLiteral("开始说"), true, nullptr, submit, false, false);
        QVERIFY(!s.shows("requestErrorLine"));

        auto* editor = s.find<QPlainTextEdit>("requestEditor");
        QTest::keyClicks(editor, QStringLiteral("typed"));
        // Typing has to reach the model at once, since the labels and the submit button checked
        // next depend on its text.
        QCOMPARE(s.r.m().requestText(), QStringLiteral("typed"));
        s.expect(QStringLiteral("再说一段"), true, nullptr, submit, true, false);
        s.render("idle");

        // The sound is set up before the click that starts the recording.
        s.r.speak(16000);
        s.click(s.record());
        QCOMPARE(s.r.m().requestPhase(), Phase::recording);
        // Stopping before the sound has been played could leave the recording without it.
        QVERIFY(s.r.requestMic.waitUntilPlayed());
        s.expect(QStringLiteral("说完了"), true, "requestRecordingNote", submit, false, false);
        QCOMPARE(s.record()->fillColor(), RequestStyle::red());
        s.render("recording");

        // The answer is prepared before the click that asks for it. Passing true holds it at the
        // server, so the transcribing phase lasts until release().
        s.r.willHear("spoken", true);
        s.click(s.record());
        QCOMPARE(s.r.m().requestPhase(), Phase::transcribing);
        s.expect(QStringLiteral("再说一段"), false, "requestTranscribingNote", submit, false,
                 false);
        s.render("transcribing");
        // Waits until the request has arrived; before that there is no reply to release.
        QVERIFY(s.r.until([&] { return s.r.cloud.server.heldCount() == 1; }));
        s.r.cloud.server.release();
        QVERIFY(s.r.untilPhase(Phase::idle));
        // The spoken text is added on a new line after the typed text and doesn't replace it.
        QCOMPARE(editor->toPlainText(), QStringLiteral("typed\nspoken"));

        s.r.willDeliver("r-1", true);
        s.click(s.submit());
        s.expect(QStringLiteral("再说一段"), false, nullptr, QStringLiteral("提交中…"), false,
                 false);
        s.render("submitting");
        // The text stays editable while the request is on its way.
        QVERIFY(editor->isEnabled() && !editor->isReadOnly());
        QVERIFY(s.r.until([&] { return s.r.cloud.server.heldCount() == 1; }));
        s.r.cloud.server.release();
        QVERIFY(s.r.untilPhase(Phase::sent));
        s.expect(QStringLiteral("再说一段"), true, nullptr, submit, false, true);
        s.render("sent");
        // Nobody clicks here: after a delivery the sheet closes by itself within this wait.
        s.r.wait(700ms);
        QVERIFY(!s.r.m().requestSheetOpen());
    }

    // A dictation disables recording and says why; a recording of the sheet keeps its own
    // note. Failures show in the error line and leave the text.
    void sheetWhileDictating() {
        Sheet s;
        s.r.speak(16000);
        s.click(s.record());
        QVERIFY(s.r.requestMic.waitUntilPlayed());
        // The dictation starts while the sheet's recording is still running, which puts the two in
        // conflict.
        s.r.tapToStart();
        QVERIFY(s.r.m().isListening());
        s.expect(QStringLiteral("说完了"), false, "requestRecordingNote",
                 QStringLiteral("提交需求"), false, false);
        // Closing ends the sheet's recording but not the dictation, so the reopened sheet shows
        // the dictation's note.
        s.click(s.find<QAbstractButton>("requestDismissButton"));
        QVERIFY(!s.r.requestMic.isRunning());
        s.r.m().openRequestSheet();
        s.expect(QStringLiteral("开始说"), false, "requestDictatingNote",
                 QStringLiteral("提交需求"), false, false);
        // Ends the dictation, after which the record button has to become usable again without
        // reopening the sheet.
        s.r.escape();
        QVERIFY(s.r.settle([&] { return !s.r.m().isListening(); }));
        s.expect(QStringLiteral("开始说"), true, nullptr, QStringLiteral("提交需求"), false, false);

        // Much less sound than in the recordings above. No server answer is prepared, because the
        // error has to show right after the stop click.
        s.r.speak(1000);
        s.click(s.record());
        QVERIFY(s.r.requestMic.waitUntilPlayed());
        s.click(s.record());
        QVERIFY(s.shows("requestErrorLine"));
        QCOMPARE(s.find<QLabel>("requestErrorLine")->text(),
                 QStringLiteral("没录到声音，再试一次。"));
        s.render("error");
    }

    // Every way of closing the sheet stops its recording: the header's close button, "关闭",
    // and Esc on the dashboard's sheet.
    void closing_data() {
        QTest::addColumn<QString>("how");
        // The value is the object name of the button to click, except for "escape", which the test
        // turns into a key press.
        QTest::newRow("close button") << QStringLiteral("requestCloseButton");
        QTest::newRow("关闭") << QStringLiteral("requestDismissButton");
        QTest::newRow("Esc") << QStringLiteral("escape");
    }
    void closing() {
        QFETCH(QString, how);
        RequestRig r;
        r.settings.setValue(QStringLiteral("setupCompleted"), true);
        r.start();
        RootView root(r.m(), r.scheduler);
        root.show();
        r.m().openRequestSheet();
        // The root view makes the dialog in response to the model; the test never creates it.
        QDialog* sheet = root.requestSheet();
        QVERIFY(sheet && sheet->findChild<RequestVoiceView*>());
        QVERIFY(r.record(16000));
        if (how == QLatin1String("escape")) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            auto* button = sheet->findChild<QAbstractButton*>(how);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        }
        QVERIFY(!r.m().requestSheetOpen());
        QVERIFY(!r.requestMic.isRunning());
        // The recorded sound has to be dropped as well, not just the microphone stopped.
        QCOMPARE(r.ops().recordedBytes(), qsizetype(0));
        QVERIFY(!root.requestSheet());
        // Runs any deferred deletion now, while the root view and the rig still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The requests section of the dashboard is the list.
    void dashboardSection() {
        RequestRig r;
        r.settings.setValue(QStringLiteral("setupCompleted"), true);
        r.start();
        RootView root(r.m(), r.scheduler);
        root.show();
        root.setSection(AppSection::requests);
        // The cast succeeds only if the section's screen is the list itself and not a wrapper
        // around it.
        auto* view = qobject_cast<RequestsView*>(root.sectionScreen());
        QVERIFY(view);
        auto* add = view->findChild<QAbstractButton*>(QStringLiteral("newRequestButton"));
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        // The click has to open the sheet in the model, and the root view has to follow with its
        // dialog.
        QVERIFY(r.m().requestSheetOpen());
        QVERIFY(root.requestSheet());
    }

    // Rows by state: delivered, undelivered with its failure cut to one line; dividers only
    // between rows; the empty state without rows.
    void listStates() {
        {
            // The inner block tears this rig down before the next list starts its own.
            List empty;
            QVERIFY(empty.view->findChild<QWidget*>(QStringLiteral("requestsEmpty"))->isVisible());
            QCOMPARE(List::label(empty.view.get(), "requestsEmptyTitle"),
                     QStringLiteral("还没有提过需求。"));
            QVERIFY(empty.rows().isEmpty());
        }
        List l({QStringLiteral("first, delivered"), QStringLiteral("second, stuck"),
                QStringLiteral("third, delivered")},
               {0, 2});
        QCOMPARE(l.rows().size(), 3);
        // The newest request comes first, so the one stored last heads the list.
        QCOMPARE(l.rows().first()->request().text, QStringLiteral("third, delivered"));
        // The dividers are the kit's hairlines, not black frame lines.
        QCOMPARE(l.view->findChildren<Hairline*>(QStringLiteral("requestDivider")).size(), 2);
        QCOMPARE(List::label(l.view.get(), "requestsCaption"), QStringLiteral("提过的需求"));

        RequestRow* sent = l.row(QStringLiteral("first, delivered"));
        QCOMPARE(List::label(sent, "requestState"), QStringLiteral("已送到官方"));
        // The error label must not exist at all in a delivered row; a hidden one would fail this
        // check.
        QVERIFY(!sent->findChild<QLabel*>(QStringLiteral("requestRowError")));
        QVERIFY(!List::button(sent, "requestResendButton"));
        QVERIFY(List::button(sent, "requestCopyButton"));

        RequestRow* stuck = l.row(QStringLiteral("second, stuck"));
        QCOMPARE(List::label(stuck, "requestState"), QStringLiteral("还没送出"));
        // The launch retry met a refusal without a message: the row says its status, not the
        // answer's JSON.
        QCOMPARE(List::label(stuck, "requestRowError"), QStringLiteral("报告没送到官方：HTTP 503"));
        QVERIFY(List::button(stuck, "requestResendButton")->isEnabled());
        QCOMPARE(List::label(stuck, "requestText"), QStringLiteral("second, stuck"));

        QVERIFY(!isBlank(saveScreen(l.view.get(), QStringLiteral("requests-list-light.png"))));
        // The list, like the sheet, has to stay white on a dark desktop; cleanup() restores the
        // light one.
        setDesktopDark(true);
        const QImage dark = saveScreen(l.view.get(), QStringLiteral("requests-list-dark.png"));
        QCOMPARE(QColor(dark.pixel(3, 3)), QColor(Qt::white));
    }

    // The row rules, beside the widgets.
    void rowState_data() {
        QTest::addColumn<bool>("submitted");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<int>("resending");  // 0 none, 1 this row, 2 another
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<bool>("resendShown");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("enabled");
        // A delivered request hides an error it still carries, and it offers no resend.
        QTest::newRow("submitted") << true << true << 0 << false << false << false << false;
        QTest::newRow("unsent") << false << false << 0 << false << true << false << true;
        QTest::newRow("unsent, error") << false << true << 0 << true << true << false << true;
        QTest::newRow("its resend") << false << true << 1 << true << true << true << false;
        // Another row's resend disables this button but doesn't mark it as busy; only the row
        // being sent is busy.
        QTest::newRow("another resend") << false << true << 2 << true << true << false << false;
    }
    void rowState() {
        QFETCH(bool, submitted);
        QFETCH(bool, hasError);
        QFETCH(int, resending);
        UserRequest request{.id = 7, .text = QStringLiteral("x")};
        if (submitted) request.submittedAt = Date::fromSeconds(1);
        if (hasError) request.lastError = QStringLiteral("boom");
        // The request has id 7, so 1 becomes 7 (this row), 2 becomes 8 (a different row) and 0
        // becomes no resend at all.
        const std::optional<qint64> id =
            resending == 0 ? std::nullopt : std::optional<qint64>(resending == 1 ? 7 : 8);
        const RequestRow::State s = RequestRow::state(request, id);
        QCOMPARE(s.stateText,
                 submitted ? QStringLiteral("已送到官方") : QStringLiteral("还没送出"));
        QTEST(s.error.has_value(), "errorShown");
        QTEST(s.resendShown, "resendShown");
        QTEST(s.resendBusy, "busy");
        QTEST(s.resendEnabled, "enabled");
    }

    // One resend at a time from the list: its row spins, the other undelivered rows wait,
    // copy stays; afterwards the row shows the outcome.
    void resendFromList() {
        // Rows a and b are undelivered and c is delivered, which gives one row to resend, one that
        // has to wait and one without the button.
        List l({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, {2});
        // Replaces the refusal for the coming send, and holds the reply so the row can be checked
        // while it is busy.
        l.r.willDeliver("r-b", true);
        SymbolPill* resend = List::button(l.row(QStringLiteral("b")), "requestResendButton");
        QTest::mouseClick(resend, Qt::LeftButton, {}, resend->rect().center());
        // The click can replace the rows, so old ones are deleted here and the checks below look
        // theirs up afresh.
        List::settle();
        QVERIFY(l.row(QStringLiteral("b"))
                    ->findChild<QProgressBar*>(QStringLiteral("requestResendSpinner")));
        QVERIFY(!List::button(l.row(QStringLiteral("a")), "requestResendButton")->isEnabled());
        QVERIFY(!List::button(l.row(QStringLiteral("c")), "requestResendButton"));
        QVERIFY(List::button(l.row(QStringLiteral("a")), "requestCopyButton")->isEnabled());
        // This button is disabled, so the click must have no effect: one held request, and a later
        // count of one report for a, confirm that no second send began.
        QTest::mouseClick(List::button(l.row(QStringLiteral("a")), "requestResendButton"),
                          Qt::LeftButton);
        QVERIFY(l.r.until([&] { return l.r.cloud.server.heldCount() == 1; }));
        l.r.cloud.server.release();
        // An empty id means that no resend is under way, and only then may the other row's button
        // be enabled again.
        QVERIFY(l.r.until([&] { return !l.r.m().resendingRequestId(); }));
        List::settle();
        QCOMPARE(List::label(l.row(QStringLiteral("b")), "requestState"),
                 QStringLiteral("已送到官方"));
        QVERIFY(List::button(l.row(QStringLiteral("a")), "requestResendButton")->isEnabled());
        QCOMPARE(l.r.reportTexts().count(QStringLiteral("a")), 1);  // the launch retry's only
        QCOMPARE(l.r.m().status(), QStringLiteral("需求已送到官方"));
    }

    // Copy puts the row's text on the clipboard.
    void copyFromList() {
        List l({QStringLiteral("  copy me \n")}, {0});
        // The row keeps the text with its outer blanks, so the lookup needs them too; copying
        // trims them, and the clipboard gets "copy me".
        SymbolPill* copy = List::button(l.row(QStringLiteral("  copy me \n")), "requestCopyButton");
        QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
        QCOMPARE(l.r.pasteboard.text, QStringLiteral("copy me"));
        QCOMPARE(l.r.m().status(), QStringLiteral("已拷贝"));
    }

    // Showing the list reloads it from the store: the newest 50, newest first.
    void reloadsWhenShown() {
        List l;
        // Hidden first, because it is the act of showing that triggers the reload.
        l.view->hide();
        {
            // Writes through a second store object on the same folder, so the model hears nothing
            // of the new requests.
            FeedbackStore store(l.r.root());
            for (int i = 1; i <= 55; ++i) {
                store.markRequestSubmitted(store.addRequest(QStringLiteral("n%1").arg(i)),
                                           QStringLiteral("r"));
            }
        }
        l.view->show();
        List::settle();
        QCOMPARE(l.rows().size(), 50);
        QCOMPARE(l.rows().first()->request().text, QStringLiteral("n55"));
        // Of n1 to n55 the newest 50 remain, and 55 - 50 + 1 = 6 makes n6 the oldest one shown.
        QCOMPARE(l.rows().last()->request().text, QStringLiteral("n6"));
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include must stay below,
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestRequestScreens)
#include "TestRequestScreens.moc"

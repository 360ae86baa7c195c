// The History screen on a real model with fakes: the filters and their loads, "加载更多",
// what each row control calls, the confirmation before clearing recordings, the detail sheet,
// and renders of the screen and the sheet.

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

#include "HistoryRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "ui/history/HistoryRow.h"
#include "ui/history/HistoryView.h"
#include "ui/history/MoreButton.h"
#include "ui/history/SymbolLabel.h"
#include "ui/kit/SymbolPill.h"

using namespace orvel;
using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

// Holds everything one test needs. Members are destroyed in reverse order of declaration, so the
// view goes before the rig. Tests usually add rows to the rig first and call show() afterwards, so
// that the view opens on them.
struct Screen {
    HistoryRig rig;
    // Borrowed: it points at the model that rig.start() returns by reference, so nothing here
    // deletes it.
    AppModel* m = nullptr;
    std::unique_ptr<HistoryView> view;

    Screen() { m = &rig.start(); }
    // The view goes while the model it was built on is still there. Naming DeferredDelete matters:
    // a plain processEvents() leaves objects passed to deleteLater() alive, and they would then
    // outlast the rig.
    ~Screen() {
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The size is fixed because the number of rows in the viewport, and so the number of row
    // widgets, depends on it. Events are processed once so that posted show and layout work is
    // done before a test asks for geometry.
    HistoryView& show() {
        view = std::make_unique<HistoryView>(*m);
        view->resize(1000, 900);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    // Searches all descendants of the view unless another root is given, and returns null when no
    // child has both the name and the type. The default type lets a test click any button without
    // naming its class. The object names are therefore a contract between the view and these
    // tests.
    template <typename T = QAbstractButton>
    T* find(const QString& name, QObject* in = nullptr) {
        return (in ? in : view.get())->findChild<T*>(name);
    }
    // The row's widget, scrolled into view first: widgets exist only near the view.
    HistoryRow* row(qint64 id) { return view->showRow(id); }
    // Goes through row(), so asking for a control may scroll the view. Tests look controls up
    // again after a step instead of keeping the pointer, because a row's widget can be dropped and
    // built anew.
    QAbstractButton* control(qint64 id, const char* name) {
        return row(id)->findChild<QAbstractButton*>(QLatin1String(name));
    }
    // Pending deletions are run first; a row already handed to deleteLater() is still a child of
    // the view and would be counted.
    int rowWidgets() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(view->findChildren<HistoryRow*>().size());
    }
    QScrollArea* area() { return find<QScrollArea>(QStringLiteral("historyScroll")); }
    // The rows the viewport shows, top to bottom.
    QList<HistoryRow*> rowsInView() {
        QWidget* port = area()->viewport();
        QList<HistoryRow*> shown;
        for (HistoryRow* r : view->findChildren<HistoryRow*>()) {
            // isVisible() stays true for a widget that is merely scrolled out of sight, so the
            // row's rectangle, mapped into the viewport, must also overlap the viewport's own.
            if (r->isVisible() &&
                QRect(r->mapTo(port, QPoint(0, 0)), r->size()).intersects(port->rect()))
                shown.append(r);
        }
        // findChildren() returns rows in object-tree order, which need not match the screen, so
        // they are sorted by their y in the viewport.
        std::sort(shown.begin(), shown.end(), [port](HistoryRow* a, HistoryRow* b) {
            return a->mapTo(port, QPoint(0, 0)).y() < b->mapTo(port, QPoint(0, 0)).y();
        });
        return shown;
    }
    // Returns copies of the texts rather than widgets, so a list taken before a reload can be
    // compared with one taken after it, even if the rows were rebuilt.
    QStringList textsInView() {
        QStringList texts;
        for (HistoryRow* r : rowsInView())
            texts.append(r->findChild<QLabel*>(QStringLiteral("rowText"))->text());
        return texts;
    }
};

}  // namespace

class TestHistoryView : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after each test function and each data row. A failed QVERIFY returns early
    // from its test, so resetting the scheme here keeps a dark desktop from leaking into the next
    // one.
    void cleanup() { setDesktopDark(false); }

    // The notes' texts and a row's "⋯" read against what they are drawn on, on a light
    // desktop, on a dark one under the dashboard (which keeps its sections light) and on a dark
    // one alone.
    void textsReadOnEveryDesktop_data() {
        QTest::addColumn<bool>("dark");
        // When true, the test gives the view the light palette and a filled background itself, in
        // place of a surrounding dashboard.
        QTest::addColumn<bool>("dashboardLight");
        QTest::newRow("light desktop") << false << false;
        QTest::newRow("dark desktop, light section") << true << true;
        QTest::newRow("dark desktop") << true << false;
    }
    void textsReadOnEveryDesktop() {
        QFETCH(bool, dark);
        QFETCH(bool, dashboardLight);
        // Set before the view exists, so that its widgets are built under the desktop scheme being
        // tested.
        setDesktopDark(dark);
        Screen s;
        const Dictation row = s.rig.addRow(QStringLiteral("明天开会"), 2);
        // The notes are expanded in the model before the view is built, so the noticeRow labels
        // are on screen when the image is taken.
        s.m->historyOperations().setNoticeExpanded(true);
        // Built by hand instead of through Screen::show(), because the palette and background have
        // to be in place before the first paint.
        s.view = std::make_unique<HistoryView>(*s.m);
        if (dashboardLight) {
            s.view->setPalette(OrvelColorScheme::light());
            s.view->setAutoFillBackground(true);
        }
        s.view->resize(840, 680);
        s.view->show();
        QCoreApplication::processEvents();
        // Fetched before the grab: the lookup can scroll the row into view, and the image has to
        // match the final scroll position.
        QWidget* more = s.control(row.id, "moreButton");
        QVERIFY(more && more->isVisible());
        // One image serves all the texts, each of which is judged at its own place in it.
        const QImage image = s.view->grab().toImage();
        QList<QWidget*> texts{more};
        for (const char* name : {"noticeLine", "noticeAction", "noticeRow0", "noticeRow2"})
            texts << s.find<QLabel>(QLatin1String(name));
        for (QWidget* text : texts) {
            // illegible() returns an empty string when the text can be read and otherwise the
            // reason, which becomes the failure message.
            const QString why = illegible(text, s.view.get(), image);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

    // The header, the notes, the badge and the row's actions carry their symbols.
    void theControlsCarryTheirSymbols() {
        Screen s;
        // The raw and processed texts differ and the state is "changed", which gives the row a
        // processing badge to check.
        const Dictation row = s.rig.addRow(QStringLiteral("整理后"), 2, false,
                                           {.text = QStringLiteral("整理后"),
                                            .rawText = QStringLiteral("整理前"),
                                            .processedText = QStringLiteral("整理后"),
                                            .polishState = QStringLiteral("changed"),
                                            .outputMode = QStringLiteral("organize")});
        s.show();
        // Collected as plain buttons and cast in the loop, so a control that is missing or is not
        // a SymbolPill fails with the name of the symbol it should carry.
        const QList<std::pair<QAbstractButton*, const char*>> pills = {
            {s.find(QStringLiteral("clearAudio")), "waveform.slash"},
            {s.find(QStringLiteral("correctLatest")), "checkmark.bubble"},
            {s.control(row.id, "processingBadge"), "arrow.triangle.2.circlepath"},
            {s.control(row.id, "playButton"), "play.fill"},
            {s.control(row.id, "copyButton"), "doc.on.doc"},
            {s.control(row.id, "correctButton"), "checkmark.bubble"},
            {s.control(row.id, "customTermsButton"), "plus"},
            {s.control(row.id, "reportButton"), "ladybug"}};
        for (const auto& [button, symbol] : pills) {
            auto* pill = qobject_cast<SymbolPill*>(button);
            QVERIFY2(pill, symbol);
            QCOMPARE(pill->symbol(), QLatin1String(symbol));
            QVERIFY2(!pill->symbolIcon().isNull(), symbol);
        }
        // The "⋯" button has a class of its own and is not a SymbolPill, so only its type is
        // checked.
        QVERIFY(qobject_cast<MoreButton*>(s.control(row.id, "moreButton")));
        for (const char* name : {"noticeSymbol", "noticeChevron"})
            QVERIFY2(!s.find<SymbolLabel>(QLatin1String(name))->icon().isNull(), name);
        // Playing swaps the symbol from play to stop. The button is looked up again after the
        // click instead of reusing the pointer from the list above.
        s.control(row.id, "playButton")->click();
        QCOMPARE(qobject_cast<SymbolPill*>(s.control(row.id, "playButton"))->symbol(),
                 QStringLiteral("stop.fill"));
    }

    // The empty screen, the notes open and a row's editors open, on a light desktop and a dark
    // one under the dashboard.
    void rendersOfStates() {
        // Each pass builds a new Screen, so no row or open editor carries over. The view keeps the
        // light palette in both passes; only the desktop scheme around it changes.
        for (bool dark : {false, true}) {
            setDesktopDark(dark);
            const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            Screen s;
            // Folded in the model first, so the empty render shows closed notes and the first
            // click on the toggle opens them.
            s.m->historyOperations().setNoticeExpanded(false);
            s.view = std::make_unique<HistoryView>(*s.m);
            s.view->setPalette(OrvelColorScheme::light());
            s.view->setAutoFillBackground(true);
            s.view->resize(840, 680);
            s.view->show();
            QCoreApplication::processEvents();
            // saveScreen() writes the picture and also hands it back. The check catches a blank
            // render only; how the screen looks is left to whoever opens the file.
            QVERIFY(!isBlank(
                saveScreen(s.view.get(), QStringLiteral("history-empty-%1.png").arg(scheme))));
            s.find<QToolButton>(QStringLiteral("noticeToggle"))->click();
            QCoreApplication::processEvents();
            QVERIFY(!isBlank(
                saveScreen(s.view.get(), QStringLiteral("history-notes-%1.png").arg(scheme))));
            // The second click folds the notes again, which leaves the room to the row and its
            // editors in the last render.
            s.find<QToolButton>(QStringLiteral("noticeToggle"))->click();
            const Dictation row = s.rig.addRow(QStringLiteral("明天下午三点开会"), 2);
            // The row was added while the view was already open, so applying the filter makes the
            // model load again and pick it up.
            s.view->applyFilter(HistoryDateFilter::today);
            s.control(row.id, "customTermsButton")->click();
            s.control(row.id, "reportButton")->click();
            // Opening the editors changes the row's height, and that may take more than one layout
            // pass to settle before the render.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            QVERIFY(!isBlank(
                saveScreen(s.view.get(), QStringLiteral("history-editors-%1.png").arg(scheme))));
        }
    }

    void openingShowsTodayAndLoadsOnce() {
        Screen s;
        s.rig.addRow(QStringLiteral("昨天的"));
        // Moves the rig's time on by a day, so the first row counts as yesterday's and the today
        // filter has something to leave out.
        s.rig.wait(24h);
        const Dictation today = s.rig.addRow(QStringLiteral("今天的"));
        // Attached before the view is built, so it counts loads caused by opening.
        QSignalSpy loads(s.m, &AppModel::historyRowsChanged);
        s.show();
        QVERIFY(s.find(QStringLiteral("filter_today"))->isChecked());
        QCOMPARE(s.m->historyRows().size(), 1);
        QCOMPARE(s.m->historyRows().first().id, today.id);
        // Zero or one signal passes. The check is against a second load, for example one from the
        // model and another from the filter button being set.
        QVERIFY(loads.size() <= 1);
        // Counts widgets as well as model rows, so yesterday's row may not linger on screen
        // either.
        QCOMPARE(s.rowWidgets(), 1);
        QCOMPARE(s.find<QLabel>(QStringLiteral("loadedCount"))->text(),
                 QStringLiteral("已载入 1 条"));
        QVERIFY(!s.find<QDateEdit>(QStringLiteral("dayPicker"))->isVisible());
    }

    void theEmptyTextFollowsTheFilter() {
        Screen s;
        s.show();
        QLabel* empty = s.find<QLabel>(QStringLiteral("historyEmpty"));
        // The view opens on the today filter, whose empty text explains how to dictate. Another
        // filter with no rows gets a text about the date range instead.
        QCOMPARE(
            empty->text(),
            QStringLiteral("今天还没有记录。按住 右侧 Alt 说一句，或点一下开始再点一下结束。"));
        s.find(QStringLiteral("filter_all"))->click();
        QCOMPARE(s.find<QLabel>(QStringLiteral("historyEmpty"))->text(),
                 QStringLiteral("这个日期范围没有记录。换个日期，或点「全部」。"));
        // With no rows there is nothing to clear or correct, so both header buttons are hidden
        // rather than disabled.
        QVERIFY(!s.find(QStringLiteral("clearAudio"))->isVisible());
        QVERIFY(!s.find(QStringLiteral("correctLatest"))->isVisible());
        // Signed in, the history sync sends dictations and recordings to the account: the notes
        // never say they stay only here.
        s.find<QToolButton>(QStringLiteral("noticeToggle"))->click();
        // Checks both the summary line and the first expanded note, since either could carry the
        // claim.
        for (const char* name : {"noticeLine", "noticeRow0"}) {
            const QString text = s.find<QLabel>(QLatin1String(name))->text();
            QVERIFY2(!text.contains(QStringLiteral("不上传")) &&
                         !text.contains(QStringLiteral("只在这台电脑上")),
                     qPrintable(text));
        }
    }

    void theCustomDayReloads() {
        Screen s;
        const Dictation old = s.rig.addRow(QStringLiteral("前天的"));
        // Two days, to match the addDays(-2) below: that date must hold the old row and not
        // today's.
        s.rig.wait(48h);
        s.rig.addRow(QStringLiteral("今天的"));
        s.show();
        s.find(QStringLiteral("filter_custom"))->click();
        auto* picker = s.find<QDateEdit>(QStringLiteral("dayPicker"));
        QVERIFY(picker->isVisible());
        QCOMPARE(s.m->historyRows().size(), 1);  // the picked day starts as today
        // Setting the date reloads at once: the next lines read the model without processing
        // events in between. The count stays 1 because one row replaces the other, so the id is
        // what proves the change.
        picker->setDate(picker->date().addDays(-2));
        QCOMPARE(s.m->historyRows().size(), 1);
        QCOMPARE(s.m->historyRows().first().id, old.id);
        // The week reaches back over both rows, and the day picker belongs to the custom filter
        // only, so it hides.
        s.find(QStringLiteral("filter_week"))->click();
        QVERIFY(!picker->isVisible());
        QCOMPARE(s.m->historyRows().size(), 2);
    }

    void loadMoreAddsAPageAndKeepsThePlace() {
        Screen s;
        // 150 rows against a page of 100: opening loads 100 and leaves the button visible, and one
        // click loads the remaining 50 and hides it.
        for (int i = 0; i < 150; ++i) s.rig.addRow(QStringLiteral("第%1条").arg(i));
        s.show();
        QCOMPARE(s.m->historyRows().size(), 100);
        auto* more = s.find(QStringLiteral("loadMore"));
        QVERIFY(more->isVisible());
        auto* bar = s.area()->verticalScrollBar();
        QCoreApplication::processEvents();
        // Halfway down, so a jump to the top or to the end after loading would show as a changed
        // value.
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        const int place = bar->value();
        // Guards the test itself: at 0, a view that reset to the top would pass the comparison
        // below.
        QVERIFY(place > 0);
        // The scroll value alone is not enough, because the same value could show other rows if
        // heights above had changed. The texts in view are compared as well.
        const QStringList shown = s.textsInView();
        QVERIFY(!shown.isEmpty());
        more->click();
        QCoreApplication::processEvents();
        QCOMPARE(s.m->historyRows().size(), 150);
        QCOMPARE(bar->value(), place);
        QCOMPARE(s.textsInView(), shown);
        QVERIFY(!s.find(QStringLiteral("loadMore"))->isVisible());
        QCOMPARE(s.find<QLabel>(QStringLiteral("loadedCount"))->text(),
                 QStringLiteral("已载入 150 条"));
        // The added page is below: its last row, the oldest, is there to scroll to.
        const Dictation oldest = s.m->historyRows().last();
        // Rows are listed newest first, so the last one is the first that was added, number 0.
        QCOMPARE(s.row(oldest.id)->findChild<QLabel*>(QStringLiteral("rowText"))->text(),
                 QStringLiteral("第0条"));
        QVERIFY(s.rowsInView().contains(s.view->rowFor(oldest.id)));
    }

    // A thousand loaded rows make row widgets only for what the view shows and a margin around
    // it; scrolling builds the rows it reaches and drops those left far behind, which come back
    // as the user left them.
    void onlyRowsInAndNearTheViewAreBuilt() {
        Screen s;
        // The thousand inserts share one transaction instead of each standing alone, and the test
        // stops here if it does not succeed.
        QVERIFY(s.m->corpus().database()->transaction([&] {
            for (int i = 0; i < 1000; ++i) s.rig.addRow(QStringLiteral("第%1条").arg(i));
            return true;
        }));
        s.show();
        // The loop after this click relies on each click loading its page before returning; it
        // ends when the model reports nothing further to load.
        s.find(QStringLiteral("filter_all"))->click();
        while (s.m->historyHasMore()) s.find(QStringLiteral("loadMore"))->click();
        QCOMPARE(s.m->historyRows().size(), 1000);
        QCoreApplication::processEvents();
        // Measured rather than written down, because the height of a row depends on fonts and
        // style.
        const qsizetype shown = s.rowsInView().size();
        QVERIFY(shown > 0);
        // A viewport's worth of rows on either side at most.
        const qsizetype bound = 3 * shown + 4;
        // With 10 rows in view the bound is 3 * 10 + 4 = 34: the 10 shown, 10 on each side and 4
        // to spare, far below the 1000 loaded.
        QVERIFY2(s.rowWidgets() <= bound, qPrintable(QString::number(s.rowWidgets())));

        const Dictation newest = s.m->historyRows().first();
        // Leaves an open editor with typed text in the newest row, so there is state to lose when
        // its widget is dropped.
        s.control(newest.id, "customTermsButton")->click();
        QTest::keyClicks(s.row(newest.id)->findChild<QLineEdit*>(QStringLiteral("customTermField")),
                         QStringLiteral("Foo"));

        auto* bar = s.area()->verticalScrollBar();
        // Jumps straight to the end, which puts the newest row far outside the margin. The events
        // processed next let the view build the rows it has reached.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const Dictation oldest = s.m->historyRows().last();
        // rowFor() only reports an existing widget and gives null otherwise. row() would scroll to
        // the row and build it, hiding a view that failed to do so on its own.
        HistoryRow* last = s.view->rowFor(oldest.id);
        QVERIFY(last);
        QVERIFY(s.rowsInView().contains(last));
        QCOMPARE(last->findChild<QLabel*>(QStringLiteral("rowText"))->text(),
                 QStringLiteral("第0条"));
        // The newest row's widget is gone, so the text typed into it has to be kept somewhere
        // other than in the widget.
        QVERIFY(!s.view->rowFor(newest.id));
        // Checked again after scrolling: rows that were built but not dropped would push the count
        // over the bound.
        QVERIFY2(s.rowWidgets() <= bound, qPrintable(QString::number(s.rowWidgets())));

        // Scrolled back, the newest row is built again with its editor open as it was left.
        auto* field = s.row(newest.id)->findChild<QLineEdit*>(QStringLiteral("customTermField"));
        QVERIFY(field && field->isVisible());
        QCOMPARE(field->text(), QStringLiteral("Foo"));
        QVERIFY(s.rowsInView().contains(s.view->rowFor(newest.id)));
    }

    void rowControlsCallTheirOperations() {
        Screen s;
        // The steps below share this row and run in order, and the last one deletes it.
        const Dictation row = s.rig.addRow(QStringLiteral("明天开会"), 2, false,
                                           {.text = QStringLiteral("明天开会"),
                                            .rawText = QStringLiteral("明天开会"),
                                            .polishState = QStringLiteral("unchanged"),
                                            .outputMode = QStringLiteral("clean")});
        s.show();
        s.control(row.id, "playButton")->click();
        QCOMPARE(s.m->playingAudioId(), std::optional<qint64>(row.id));
        QCOMPARE(s.control(row.id, "playButton")->text(), QStringLiteral("停止"));
        // The same button stops playback, and the model then holds no playing id.
        s.control(row.id, "playButton")->click();
        QCOMPARE(s.m->playingAudioId(), std::nullopt);

        s.control(row.id, "copyButton")->click();
        // Copying is checked on the rig's own pasteboard, not on the system clipboard.
        QCOMPARE(s.rig.pasteboard.text, QStringLiteral("明天开会"));

        s.control(row.id, "correctButton")->click();
        QVERIFY(s.m->correctionDraft());
        QCOMPARE(s.m->correctionDraft()->id(), row.id);
        // Drops the draft so that the correction does not stay open during the steps that follow.
        s.m->setCorrectionDraft(std::nullopt);

        // The custom-term editor: opened empty, its button enabled once a term is typed.
        s.control(row.id, "customTermsButton")->click();
        auto* field = s.row(row.id)->findChild<QLineEdit*>(QStringLiteral("customTermField"));
        QVERIFY(field->isVisible());
        QVERIFY(!s.control(row.id, "customTermSubmit")->isEnabled());
        QTest::keyClicks(field, QStringLiteral("Foo"));
        QVERIFY(s.control(row.id, "customTermSubmit")->isEnabled());
        // The recognition result is set up before the click, since submitting a term starts a new
        // transcription of the recording.
        s.rig.willHear("Foo");
        s.control(row.id, "customTermSubmit")->click();
        // Read straight after the click, before settle() lets the work finish. This is the moment
        // when the spinner shows and the "⋯" button is hidden.
        QCOMPARE(s.m->historyReprocessing().retranscribingId(), std::optional<qint64>(row.id));
        QVERIFY(
            s.row(row.id)->findChild<QWidget*>(QStringLiteral("retranscribeSpinner"))->isVisible());
        QVERIFY(!s.control(row.id, "moreButton")->isVisible());
        // settle() drives the rig until the condition holds; the id is cleared when the
        // transcription has ended.
        QVERIFY(s.rig.settle([&] { return !s.m->historyReprocessing().retranscribingId(); }));

        // The mode chip.
        s.control(row.id, "modeChip_raw")->click();
        // The viewing mode is kept per row id, so choosing raw here concerns this row only.
        QCOMPARE(s.m->historyReprocessing().historyViewingMode().value(row.id), OutputMode::raw);
        QVERIFY(s.row(row.id)->findChild<QWidget*>(QStringLiteral("modeResultPanel"))->isVisible());

        // The report editor: "提交给 AI 诊断" with the note as typed.
        s.control(row.id, "reportButton")->click();
        QCOMPARE(s.m->historyOperations().reportingId(), std::optional<qint64>(row.id));
        // As with the term editor, submitting is disabled while the note is empty.
        QVERIFY(!s.control(row.id, "reportSubmit")->isEnabled());
        auto* note = s.row(row.id)->findChild<QPlainTextEdit*>(QStringLiteral("reportNoteField"));
        note->insertPlainText(QStringLiteral("没有整理"));
        // The server's answer has to be queued before the click that sends the request.
        s.rig.cloud.server.enqueue({200, R"({"ok":true,"id":"r-9"})"});
        s.control(row.id, "reportSubmit")->click();
        QVERIFY(s.rig.settle([&] { return s.m->reports().value(row.id).isSubmitted(); }));
        // A submitted report also closes its editor, which the model shows by having no reporting
        // id.
        QCOMPARE(s.m->historyOperations().reportingId(), std::nullopt);
        QCOMPARE(s.row(row.id)->findChild<QLabel*>(QStringLiteral("rowReportState"))->text(),
                 QStringLiteral("已送到官方"));
        QCOMPARE(s.row(row.id)->findChild<QLabel*>(QStringLiteral("rowReportNote"))->text(),
                 QStringLiteral("没有整理"));

        // The menu's re-transcription.
        auto* more = s.row(row.id)->findChild<QToolButton*>(QStringLiteral("moreButton"));
        // The action is found in the menu and triggered directly, so the menu need not be opened,
        // which could block the test.
        QAction* again = more->menu()->findChild<QAction*>(QStringLiteral("retranscribeAction"));
        QVERIFY(again && again->isVisible() && again->isEnabled());
        s.rig.willHear("再来一次");
        again->trigger();
        QCOMPARE(s.m->historyReprocessing().retranscribingId(), std::optional<qint64>(row.id));
        QVERIFY(s.rig.settle([&] { return !s.m->historyReprocessing().retranscribingId(); }));

        // Delete at once, no confirmation.
        s.control(row.id, "deleteButton")->click();
        QVERIFY(s.m->historyRows().isEmpty());
        // The widget must go along with the model row; rowWidgets() runs the pending deletions
        // before counting.
        QCOMPARE(s.rowWidgets(), 0);
    }

    // A row that opens an editor grows: the rows below it move down instead of lying under it.
    void aGrowingRowPushesTheNextDown() {
        Screen s;
        // Added first, so it is the older one and lies below the newer row in the list.
        const Dictation older = s.rig.addRow(QStringLiteral("早一点的"));
        const Dictation newer = s.rig.addRow(QStringLiteral("晚一点的"));
        s.show();
        HistoryRow* top = s.row(newer.id);
        const int before = top->height();
        s.control(newer.id, "reportButton")->click();
        // The new height arrives through later layout events, so both conditions are awaited.
        // QRect::bottom() is top + height - 1: a row at 0 with height 100 has bottom 99, and a
        // next row starting at 100 passes.
        QVERIFY(s.rig.settle([&] {
            return top->height() > before &&
                   s.view->rowFor(older.id)->geometry().top() > top->geometry().bottom();
        }));
        // The row ends up exactly as tall as its content needs at this width, neither cut off nor
        // padded.
        QCOMPARE(top->height(), top->heightForWidth(top->width()));
    }

    void aFailedRowOffersOnlyPlayAndReTranscription() {
        Screen s;
        // An empty text with the last argument true makes a failed transcription that still has
        // its recording.
        const Dictation row = s.rig.addRow(QString(), 1, true);
        s.show();
        QCOMPARE(s.row(row.id)->findChild<QLabel*>(QStringLiteral("rowText"))->text(),
                 QStringLiteral("转写失败 · 录音已保存，可重新转写"));
        QVERIFY(s.control(row.id, "playButton")->isVisible());
        // These controls are built for a failed row too and only hidden, so the lookup must
        // succeed and isVisible() must be false.
        for (const char* hidden : {"copyButton", "correctButton", "customTermsButton",
                                   "reportButton", "processingBadge"})
            QVERIFY2(!s.control(row.id, hidden)->isVisible(), hidden);
        QVERIFY(!s.row(row.id)->findChild<QWidget*>(QStringLiteral("modeLadder"))->isVisible());
        auto* menu = s.row(row.id)->findChild<QToolButton*>(QStringLiteral("moreButton"))->menu();
        // A QAction's isVisible() is its own setting and does not depend on the menu being open.
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("retranscribeAction"))->isVisible());
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("insertAgainAction"))->isVisible());
    }

    void clearingRecordingsAsksFirst() {
        Screen s;
        const Dictation ok = s.rig.addRow(QStringLiteral("好的"), 1);
        // A failed row beside a good one: clearing treats the two differently, as the end of the
        // test shows.
        const Dictation failed = s.rig.addRow(QString(), 1, true);
        s.show();
        // The click returns while the question is still open, which lets the test press its
        // buttons. A box that blocked in exec() would hang here.
        s.find(QStringLiteral("clearAudio"))->click();
        auto* box = s.find<QMessageBox>(QStringLiteral("clearAudioConfirm"));
        QVERIFY(box && box->isVisible());
        box->findChild<QPushButton*>(QStringLiteral("clearAudioCancel"))->click();
        QCoreApplication::processEvents();
        // Cancelling keeps both recordings and both rows.
        QCOMPARE(s.rig.wavFiles().size(), 2);
        QCOMPARE(s.m->historyRows().size(), 2);

        s.find(QStringLiteral("clearAudio"))->click();
        // The box is looked up again for the second question instead of reusing the earlier
        // pointer.
        box = s.find<QMessageBox>(QStringLiteral("clearAudioConfirm"));
        QVERIFY(box);
        box->findChild<QPushButton*>(QStringLiteral("clearAudioConfirmButton"))->click();
        s.rig.scheduler.runUntilIdle();  // the clear runs off the main thread
        QCoreApplication::processEvents();
        QVERIFY(s.rig.wavFiles().isEmpty());
        // The good row loses its recording but stays for its text. The failed row had nothing
        // besides its recording, so it is deleted with it.
        QCOMPARE(s.m->historyRows().size(), 1);
        QCOMPARE(s.m->historyRows().first().id, ok.id);
        QVERIFY(s.rig.isDeleted(failed.id));
        // No recordings are left, so the button has nothing to offer and hides.
        QVERIFY(!s.find(QStringLiteral("clearAudio"))->isVisible());
    }

    void theDetailSheetShowsEveryStageAndClearsItsItem() {
        Screen s;
        Dictation row = s.rig.addRow(QStringLiteral("整理后"), 0, false,
                                     {.text = QStringLiteral("整理后"),
                                      .rawText = QStringLiteral("整理前的话"),
                                      .processedText = QStringLiteral("整理后"),
                                      .polishState = QStringLiteral("changed"),
                                      .outputMode = QStringLiteral("organize")});
        // Only two stages get a time. 1200 ms reads "1.2 秒", 60000 ms reads "1 分 0.0 秒", and the
        // three left unset read "没走".
        StageTiming timing;
        timing.sttMs = 1200;
        timing.organizeMs = 60000;
        // Stored before the view opens, so the row that it loads already carries the times.
        s.m->corpus().updateStageTiming(row.id, timing);
        s.show();
        s.control(row.id, "processingBadge")->click();
        QDialog* sheet = s.view->detailSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(s.view->detailItem()->id, row.id);
        // In the order of the sheet's labels stageValue0 to stageValue4, with the times set above
        // at positions 1 and 3.
        const QStringList values{QStringLiteral("没走"), QStringLiteral("1.2 秒"),
                                 QStringLiteral("没走"), QStringLiteral("1 分 0.0 秒"),
                                 QStringLiteral("没走")};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("stageValue%1").arg(i))->text(),
                     values[i]);
        QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("secondStageBody"))->text(),
                 QStringLiteral("整理后"));
        // The stage times are as wide as the cards under them.
        QCOMPARE(sheet->findChild<QWidget*>(QStringLiteral("stageTimingCard"))->width(),
                 sheet->findChild<QWidget*>(QStringLiteral("actionCard"))->width());
        QVERIFY(!sheet->findChild<SymbolLabel*>(QStringLiteral("stateRowSymbol"))->icon().isNull());
        QVERIFY(
            !sheet->findChild<SymbolPill*>(QStringLiteral("detailClose"))->symbolIcon().isNull());
        saveScreen(sheet, QStringLiteral("history-detail-light.png"));
        // The desktop turns dark while the sheet is open, so this also covers a scheme change
        // under a sheet already on screen.
        setDesktopDark(true);
        // Light whatever the desktop, its texts too.
        const QImage dark = saveScreen(sheet, QStringLiteral("history-detail-dark.png"));
        // A point close to the corner, which shows the sheet's background rather than any of its
        // content.
        QCOMPARE(QColor(dark.pixel(3, 3)), QColor(Qt::white));
        for (const char* name : {"detailSubtitle", "firstStageBody", "stateRowText"}) {
            const QString why =
                illegible(sheet->findChild<QLabel*>(QLatin1String(name)), sheet, dark);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        setDesktopDark(false);
        sheet->findChild<QAbstractButton*>(QStringLiteral("detailClose"))->click();
        // Lets the close take effect before the view is asked about it.
        QCoreApplication::processEvents();
        // Closing has to clear both the item and the sheet, since the view reports them
        // separately.
        QVERIFY(!s.view->detailItem());
        QVERIFY(!s.view->detailSheet());
    }

    void rendersOfMixedRows() {
        Screen s;
        // The rows cover different looks in one render: polished, failed, corrected by hand, and
        // reported with tags in its text.
        s.rig.addRow(QStringLiteral("明天下午三点开会，讨论预算。"), 3, false,
                     {.text = QStringLiteral("明天下午三点开会，讨论预算。"),
                      .rawText = QStringLiteral("嗯明天下午三点开会讨论一下预算"),
                      .processedText = QStringLiteral("明天下午三点开会，讨论预算。"),
                      .polishState = QStringLiteral("changed"),
                      .outputMode = QStringLiteral("organize")});
        s.rig.addRow(QString(), 2, true);
        const Dictation corrected = s.rig.addRow(QStringLiteral("发给 Li Ming"));
        // Written straight to the store, bypassing the correction window.
        s.m->corpus().applyCorrection(corrected, QStringLiteral("发给李明"), 5,
                                      {QStringLiteral("李明")});
        const Dictation reported = s.rig.addRow(QStringLiteral("<b>不是</b>粗体"), 0, false,
                                                {.text = QStringLiteral("<b>不是</b>粗体"),
                                                 .rawText = QStringLiteral("不是粗体"),
                                                 .processedText = QStringLiteral("<b>不是</b>粗体"),
                                                 .polishState = QStringLiteral("overreach"),
                                                 .outputMode = QStringLiteral("clean")});
        s.m->feedback().upsertReport(reported.id, reported.text, reported.engine,
                                     QStringLiteral("多出了标签"), std::nullopt);
        // The correction and the report were written behind the model's back, so it has to read
        // both again before the view draws its rows.
        s.m->refreshReviews();
        s.m->refreshReports();
        s.show();
        // The last row is the oldest, the polished one added first. Its raw text differs from the
        // result, so the opened panel has something of its own to show.
        s.m->historyReprocessing().selectHistoryMode(s.m->historyRows().last(), OutputMode::raw);
        // The opened result panel's wrapped text settles its height over a few layout passes.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // Dictated text is plain text: the tags show as typed.
        QCOMPARE(s.row(reported.id)->findChild<QLabel*>(QStringLiteral("rowText"))->textFormat(),
                 Qt::PlainText);
        QVERIFY(!isBlank(saveScreen(s.view.get(), QStringLiteral("history-light.png"))));
        // Switched while the view is open, so the rows must pick up the new colours without being
        // rebuilt by the test.
        setDesktopDark(true);
        // The rows follow the desktop's colours: light text on the dark page.
        for (const char* name : {"rowText", "rowStamp"}) {
            const QLabel* label = s.row(reported.id)->findChild<QLabel*>(QString::fromLatin1(name));
            // Lightness runs from 0 to 255, so above 128 means the lighter half, as text on a dark
            // page needs.
            QVERIFY2(label->palette().color(QPalette::WindowText).lightness() > 128, name);
        }
        QVERIFY(!isBlank(saveScreen(s.view.get(), QStringLiteral("history-dark.png"))));
        setDesktopDark(false);
    }
};

// Creates the QApplication that the widgets need. The include after it brings in the moc output,
// which a Q_OBJECT class defined in a .cpp file requires.
QTEST_MAIN(TestHistoryView)
#include "TestHistoryView.moc"

// Every section, settings page and sheet of the real dashboard window, filled with a few days of
// use, at the window's minimum and default size with the desktop light and dark: each visible
// text has the room it needs (or wraps, or elides with a tool tip), lies where it can be seen or
// scrolled to, and stands out at least 3:1 from what is drawn behind it in the render. Writes a
// render of each section at the minimum size into screens/.

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>

#include "HistoryRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "app/correction/CorrectionAnalysisJob.h"
#include "store/FeedbackStore.h"
#include "ui/correction/CorrectionView.h"
#include "ui/dashboard/RootView.h"
#include "ui/dictionary/DictionaryView.h"
#include "ui/dictionary/KeywordTile.h"
#include "ui/dictionary/WordSheet.h"
#include "ui/history/HistoryRow.h"
#include "ui/history/HistoryView.h"
#include "ui/kit/NavigationRow.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/settings/SettingsHubView.h"
#include "ui/shell/DashboardWindow.h"

using namespace orvel;
using namespace orvel::test;
using namespace std::chrono_literals;

namespace {

// One model with a few days of use behind it: dictations of every kind, words and aliases in
// the dictionary, a delivered request and one that did not get through.
struct UsedModel : HistoryRig {
    // Stays null until start() has run, which must come after the settings and the stored requests
    // are in place.
    AppModel* m = nullptr;
    // The row whose processing badge opens the detail sheet; screens() finds it by this id.
    qint64 polishedId = 0;
    // Left uncorrected here, so that the correction sheet has something to correct. Its copy of
    // the text must keep matching the edit typed in screens().
    Dictation misheard;

    // The order matters: what the model reads at launch is written first, then the model starts,
    // then dictations and dictionary entries are added through its own stores. Those later writes
    // go past the model, so each group ends with a refresh.
    UsedModel() {
        settings.setValue(QStringLiteral("setupCompleted"), true);
        {
            // The braces close this store before the model starts over the same folder. One
            // request is marked as submitted and the other is not, so the requests page has both
            // states to show.
            FeedbackStore store(root());
            const qint64 sent =
                store.addRequest(QStringLiteral("希望词典能按字母排序，找词的时候快一点。"));
            store.markRequestSubmitted(sent, QStringLiteral("r-1"));
            store.addRequest(QStringLiteral("历史记录能不能按应用筛选？比如只看在邮件里说的。"));
        }
        // The launch retry of the undelivered request meets a closed inbox.
        cloud.server.setDefaultReply({.status = 503, .body = R"({"ok":false})"});
        m = &start();
        // Waits for the failed retry to end as well. Otherwise the requests page might be checked
        // while it still shows a resend under way, and its texts would depend on timing.
        settle([&] { return m->myRequests().size() == 2 && !m->resendingRequestId(); });

        addRow(QStringLiteral("下午三点和设计组开会，记得带上 Q3 的预算表。"), 3);
        misheard = addRow(QStringLiteral("明天去背景开会，把 read me 发给 Pomik"), 3);
        const Dictation corrected = addRow(QStringLiteral("把报告发给 Li Ming 和 Pomik"), 2);
        m->corpus().applyCorrection(corrected, QStringLiteral("把报告发给李明和 Pomiq"), 5,
                                    {QStringLiteral("李明"), QStringLiteral("Pomiq")});
        addRow(QString(), 2, true);
        // Raw, processed and final text are all given, with a polish state and an output mode, so
        // that the processing detail sheet has long texts to fit. The badge looked up in screens()
        // belongs to this row.
        polishedId = addRow(QStringLiteral("明天上午十点前把合同的第二版发给法务，顺便抄送财务。"
                                           "如果他们有修改意见，周五之前汇总给我。"),
                            6, false,
                            {.text = QStringLiteral("明天上午十点前把合同的第二版发给法务，顺便"
                                                    "抄送财务。如果他们有修改意见，周五之前汇总"
                                                    "给我。"),
                             .rawText = QStringLiteral("嗯明天上午十点前把那个合同第二版发给法务"
                                                       "然后顺便抄送一下财务如果他们有修改意见"
                                                       "周五之前汇总给我"),
                             .processedText = QStringLiteral("明天上午十点前把合同的第二版发给法务"
                                                             "，顺便抄送财务。如果他们有修改意见，"
                                                             "周五之前汇总给我。"),
                             .polishState = QStringLiteral("changed"),
                             .outputMode = QStringLiteral("organize")})
                         .id;
        StageTiming timing;
        timing.sttMs = 1400;
        timing.organizeMs = 2300;
        // Timings are stored by row id, so this has to follow addRow().
        m->corpus().updateStageTiming(polishedId, timing);
        m->refreshAfterHistoryWrite();
        m->refreshReviews();

        // Mixes entries added by hand with entries from other sources, and short words with an
        // address. "Kubernetes" has to stay: the word sheet is opened from its tile.
        LexiconStore& lex = m->lexicon();
        for (const char* word : {"Orvel", "Kubernetes", "PostgreSQL", "TypeScript"})
            lex.addManual(QString::fromUtf8(word), QStringLiteral("word"));
        lex.addManual(QStringLiteral("奥维尔"), QStringLiteral("word"));
        lex.upsert(QStringLiteral("Quillon"), 4, QStringLiteral("docs"), false);
        lex.upsert(QStringLiteral("Pomiq"), 6, QStringLiteral("correction"), true);
        lex.addManual(QStringLiteral("team@example.org"), QStringLiteral("email"));
        m->aliases().addManual(QStringLiteral("奥维"), QStringLiteral("Orvel"));
        // A suggested alias beside the one added by hand, so the dictionary shows both kinds.
        m->aliases().suggest(QStringLiteral("欧薇尔"), QStringLiteral("Orvel"),
                             QStringLiteral("notes"), QStringLiteral("原句：欧薇尔"));
        m->refreshLexicon();
        scheduler.runUntilIdle();  // the dictionary is read off the main thread
        m->dictionary().deleteAlias(QStringLiteral("nothing"));  // reloads the alias list
    }
};

// Lets posted layouts, deferred deletions and lazily built parts settle.
void settleLayouts() {
    // Handling one event often posts another, such as a layout request after a resize, so a single
    // pass would leave work behind. Deferred deletions need their own call because the plain
    // sendPostedEvents() leaves them for the event loop. Timers with a real delay are not waited
    // for.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// What one screen of the check is: how to open it, how to close it again, the sheet it shows
// (none for a section) and the render to write of it at the minimum size.
struct Screen {
    QString name;
    // Called once per screen. For a section, the same widgets are then resized from one size to
    // the next.
    std::function<void()> open;
    std::function<QWidget*()> sheet;  // none for a section
    // May be empty, in which case the screen is left as it is and the next open() moves on. Where
    // set, it has to undo what open() did, because all screens share one window and one model.
    std::function<void()> close;
    // The stem of the file name: "home" becomes "home-min-light.png". Empty means that no file is
    // written.
    QString render;
};

// The dashboard window over the model, built in the desktop's current scheme.
struct Dashboard {
    // Borrowed, so it must outlive the dashboard; one model serves the light and the dark run in
    // turn.
    UsedModel& model;
    std::unique_ptr<DashboardWindow> window;
    RootView* root = nullptr;
    QSize minimum;
    QSize initial;

    explicit Dashboard(UsedModel& used) : model(used) {
        window = std::make_unique<DashboardWindow>(*used.m);
        root = new RootView(*used.m, used.scheduler);
        window->setContent(root);
        window->show();
        // On failure this returns from the constructor only, leaving the sizes unset. Whoever
        // builds a Dashboard must therefore ask currentTestFailed() before using it.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        settleLayouts();
        // Taken before anything resizes the window, so this is the size it chose for itself.
        initial = window->size();
        // The larger of the set minimum and the layout's own, for width and height separately: 800
        // x 500 and 760 x 540 would give 800 x 540.
        minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    }
    ~Dashboard() {
        // The window goes first, then its deferred deletions are carried out, so that no leftover
        // widget still listens to the model when the next dashboard is built.
        window.reset();
        settleLayouts();
    }

    template <typename T>
    T* screen() const {
        // Null when the section shown has a screen of another type, so the matching setSection()
        // has to come before any call that uses the result.
        return qobject_cast<T*>(root->sectionScreen());
    }
    void settings(SettingsPane pane) {
        // The hub exists as the current screen only after this switch; its row is then clicked as
        // a user would do it.
        root->setSection(AppSection::settings);
        screen<SettingsHubView>()->row(pane)->click();
    }

    // Only describes the screens: nothing opens until the caller runs open(). The closures hold
    // this dashboard and its model, so the list must not be used after either is gone. Order
    // counts too, since a screen without close() stays up until the next one opens.
    QList<Screen> screens() {
        AppModel& m = *model.m;
        QList<Screen> list;
        // The section is captured by value, as the parameter is gone by the time the inner
        // function runs.
        const auto section = [this](AppSection s) { return [this, s] { root->setSection(s); }; };
        list << Screen{
            QStringLiteral("home"), section(AppSection::home), {}, {}, QStringLiteral("home")};
        list << Screen{QStringLiteral("history"),
                       section(AppSection::history),
                       {},
                       {},
                       QStringLiteral("history")};
        // The button is a toggle, so opening and closing click the same one. Without the second
        // click the notes would still be open when the history comes up again for the detail
        // sheet. Widgets are found by object name here and below, so renaming one in the UI breaks
        // the lookup.
        list << Screen{QStringLiteral("history, notes open"),
                       [this] {
                           root->setSection(AppSection::history);
                           screen<HistoryView>()
                               ->findChild<QAbstractButton*>(QStringLiteral("noticeToggle"))
                               ->click();
                       },
                       {},
                       [this] {
                           screen<HistoryView>()
                               ->findChild<QAbstractButton*>(QStringLiteral("noticeToggle"))
                               ->click();
                       }};
        list << Screen{QStringLiteral("dictionary"),
                       section(AppSection::dictionary),
                       {},
                       {},
                       QStringLiteral("dictionary")};
        list << Screen{QStringLiteral("requests"),
                       section(AppSection::requests),
                       {},
                       {},
                       QStringLiteral("requests")};
        list << Screen{QStringLiteral("settings"),
                       section(AppSection::settings),
                       {},
                       {},
                       QStringLiteral("settings")};
        // Covers each pane in SettingsPanes::all, so a pane added there is checked without a
        // change here. These entries have no render name and write no file.
        for (SettingsPane pane : SettingsPanes::all) {
            list << Screen{QStringLiteral("settings: ") + rawValue(pane),
                           [this, pane] { settings(pane); }};
        }

        // The sheets, each over the section it belongs to.
        list << Screen{
            QStringLiteral("correction sheet"),
            [this, &m] {
                // Creates the sheet, which is why it can be looked up only on the next line.
                m.beginCorrection(model.misheard);
                auto* sheet = root->findChild<CorrectionView*>();
                // An edit brings the replacement rules and the terms.
                sheet->findChild<QPlainTextEdit*>(QStringLiteral("correctionEditor"))
                    ->setPlainText(QStringLiteral("明天去北京开会，把 README 发给 Pomiq"));
                // The analysis finishes later than the edit. Grabbing the sheet before there is a
                // result would miss the rules and terms, the very texts that need the most room.
                model.settle([sheet] { return sheet->analysisJob().current().has_value(); });
            },
            [this] { return root->findChild<CorrectionView*>(); },
            [&m] { m.setCorrectionDraft(std::nullopt); }};
        list << Screen{QStringLiteral("processing detail sheet"),
                       [this] {
                           // showRow() belongs to the history screen, so the section has to be
                           // switched first, whichever screen was open before. The same holds for
                           // the tile of the word sheet below.
                           root->setSection(AppSection::history);
                           screen<HistoryView>()
                               ->showRow(model.polishedId)
                               ->findChild<QAbstractButton*>(QStringLiteral("processingBadge"))
                               ->click();
                       },
                       [this] { return screen<HistoryView>()->detailSheet(); },
                       [this] { screen<HistoryView>()->detailSheet()->reject(); }};
        list << Screen{QStringLiteral("word sheet"),
                       [this] {
                           root->setSection(AppSection::dictionary);
                           screen<DictionaryView>()
                               ->tileFor(QStringLiteral("Kubernetes"))
                               ->findChild<QAbstractButton*>(QStringLiteral("tileEdit"))
                               ->click();
                       },
                       [this] { return screen<DictionaryView>()->sheet(); },
                       [this] {
                           screen<DictionaryView>()
                               ->sheet()
                               ->findChild<QAbstractButton*>(QStringLiteral("sheetCancel"))
                               ->click();
                       }};
        list << Screen{QStringLiteral("request sheet"),
                       [&m] {
                           m.openRequestSheet();
                           // Fills the editor, so that the sheet is checked with text in it and
                           // not just with its placeholder.
                           m.requestOperations().setText(
                               QStringLiteral("希望能把常用的纠正规则导出来，换电脑时带走。"));
                       },
                       [this] { return root->requestSheet(); },
                       [&m] { m.requestOperations().setSheetOpen(false); }};
        return list;
    }
};

}  // namespace

using Build = std::function<QWidget*(QWidget* page)>;
// Lets the builder be stored as a column of the test data. The macro has to stand at global scope,
// outside the unnamed namespace above.
Q_DECLARE_METATYPE(Build)

class TestScreenCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<UsedModel> used;

  private slots:
    // One model serves every test function, since filling it is the slow part. A test must
    // therefore leave it as it was, which is what the close() functions of the screens are for.
    void initTestCase() { used = std::make_unique<UsedModel>(); }
    void cleanupTestCase() { used.reset(); }
    // Runs after each data row, failed ones included, so a dark run cannot colour the tests that
    // follow.
    void cleanup() { setDesktopDark(false); }

    // The measure itself: a text drawn in a known colour on a known background, at the kit's
    // smallest sizes, reads as the contrast of the two colours, neither lower (the thin strokes
    // of small glyphs) nor higher.
    void theMeasureReadsTheContrastDrawn_data() {
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("pixels");
        using R = PaletteRole;
        struct Pair {
            R ink;
            R background;
            const char* name;
        };
        // Twelve pairs, in two schemes and at two sizes, make 48 rows. The last pair draws text in
        // its own background colour: the ratio is 1, and the measure must still return a value for
        // it.
        const Pair pairs[]{
            {R::ink, R::window, "ink on window"},
            {R::secondaryInk, R::window, "secondary ink on window"},
            {R::tertiaryInk, R::window, "tertiary ink on window"},
            {R::tertiaryInk, R::card, "tertiary ink on card"},
            {R::link, R::window, "link on window"},
            {R::danger, R::card, "danger on card"},
            {R::warning, R::window, "warning on window"},
            {R::success, R::card, "success on card"},
            {R::onAccent, R::accent, "on-accent on accent"},
            {R::onInverse, R::inverse, "on-inverse on inverse"},
            {R::hairline, R::window, "hairline on window"},
            {R::window, R::window, "window on window"},
        };
        for (const OrvelPalette* scheme : {&OrvelPalette::light(), &OrvelPalette::dark()}) {
            for (const Pair& pair : pairs) {
                for (int pixels : {10, 12}) {
                    QTest::addRow("%s, %s, %d px", scheme->isDark() ? "dark" : "light", pair.name,
                                  pixels)
                        << scheme->color(pair.ink) << scheme->color(pair.background) << pixels;
                }
            }
        }
        // A text drawn as faint as some screens draw their notes.
        QColor faint(0, 0, 0);
        faint.setAlphaF(0.3f);
        QTest::newRow("black at 30 % on white") << faint << QColor(Qt::white) << 12;
    }
    void theMeasureReadsTheContrastDrawn() {
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(int, pixels);
        QWidget page;
        QPalette palette;
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, ink);
        page.setPalette(palette);
        // Without this a plain child or page would not be sure to paint its Window colour, and the
        // text would stand on an unknown background.
        page.setAutoFillBackground(true);
        auto* label = new QLabel(QStringLiteral("口述字数 12 · Orvel v0.1"), &page);
        QFont font = label->font();
        font.setPixelSize(pixels);
        // The font comes before sizeHint(), which depends on it.
        label->setFont(font);
        label->move(8, 6);
        label->resize(label->sizeHint());
        // Leaves the same margin all round: 8 pixels left and right, 6 above and below, so
        // background is visible on each side of the text.
        page.resize(label->width() + 16, label->height() + 12);
        const QImage render = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A translucent ink is mixed with what lies behind it before the ratio is taken. Black at
        // 0.3 on white gives 0 x 0.3 + 1 x 0.7, a grey of 0.7 in each channel. For an opaque ink
        // the background's share is zero.
        const double a = ink.alphaF();
        const QColor shown =
            QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                             float(ink.greenF() * a + background.greenF() * (1 - a)),
                             float(ink.blueF() * a + background.blueF() * (1 - a)));
        const double drawn = contrastRatio(shown.rgb(), background.rgb());
        // Label and render share the page's origin, so the geometry can be used as the area to
        // measure.
        const std::optional<double> measured = inkContrast(render, label->geometry());
        QVERIFY(measured);
        // For a drawn ratio of 4.5 the measure may lie between 4.05 and 4.745. The extra 0.02
        // gives a little more room at low ratios: at 1 the upper limit is 1.07.
        QVERIFY2(*measured >= drawn * 0.9 && *measured <= drawn * 1.05 + 0.02,
                 qPrintable(QStringLiteral("measured %1, drawn %2").arg(*measured).arg(drawn)));
    }

    void theFitCheckFindsCutTexts_data() {
        QTest::addColumn<Build>("build");
        // Part of the one fault expected; empty when the fixture must pass.
        QTest::addColumn<QString>("fault");
        const QString text = QStringLiteral("转写历史保存在本机，登录后同步到你的账号。");
        using Size = std::function<QSize(QLabel*)>;
        // A label on the page, wrapped or not, sized from itself; its whole text in its tool tip
        // when it is to elide.
        const auto label = [](const QString& shown, bool wrap, const Size& size, bool tip = false) {
            // Captures by copy, because the builder runs in the test function, after the locals of
            // this data function are gone.
            return Build([=](QWidget* page) {
                auto* l = new QLabel(shown, page);
                l->setWordWrap(wrap);
                if (tip) l->setToolTip(shown);
                l->resize(size(l));
                return l;
            });
        };
        const Size whole = [](QLabel* l) { return l->sizeHint(); };
        // One line high but only 120 pixels wide, so width is the only thing missing.
        const Size narrow = [](QLabel* l) { return QSize(120, l->sizeHint().height()); };
        QTest::newRow("label with room") << label(text, false, whole) << QString();
        QTest::newRow("label narrower than its text")
            << label(text, false, narrow) << QStringLiteral("needs");
        QTest::newRow("wrapped label as tall as its lines")
            << label(text, true, [](QLabel* l) { return QSize(120, l->heightForWidth(120)); })
            << QString();
        QTest::newRow("wrapped label shorter than its lines")
            << label(text, true, [](QLabel* l) { return QSize(120, l->fontMetrics().height()); })
            << QStringLiteral("wrapped, needs");
        // The 200 pixels of height are plenty, so the single long word is the only thing that can
        // fail: wrapping breaks between words and cannot help it.
        QTest::newRow("wrapped label narrower than a word")
            << label(QStringLiteral("词典里的 Supercalifragilisticexpialidocious"), true,
                     [](QLabel*) { return QSize(120, 200); })
            << QStringLiteral("a word needs");
        // The same narrow label as two rows above the wrapped ones, but with its full text in the
        // tool tip, which is what makes the difference between a fault and none.
        QTest::newRow("label eliding with its text in the tool tip")
            << label(text, false, narrow, true) << QString();
        QTest::newRow("button narrower than its text") << Build([text](QWidget* page) {
            auto* b = new QPushButton(text, page);
            b->resize(120, b->sizeHint().height());
            return b;
        }) << QStringLiteral("needs");
        QTest::newRow("label running past its parent's edge") << Build([text](QWidget* page) {
            auto* l = new QLabel(text, page);
            l->resize(l->sizeHint());
            // Puts the right half outside: on the 400 pixel page a label 240 wide starts at 280
            // and would end at 520.
            l->move(page->width() - l->width() / 2, 0);
            return l;
        }) << QStringLiteral("cut off by");
        // A label in a view three pages tall, `down` from the view's top.
        const auto inView = [text](bool scrolls,
                                   const std::function<int(QWidget*, QLabel*)>& down) {
            return Build([=](QWidget* page) {
                auto* area = new QScrollArea(page);
                // With the bar switched off the check has to treat what lies below the view as out
                // of reach.
                if (!scrolls) area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                area->resize(page->size());
                auto* content = new QWidget;
                // On the 400 x 200 page this is 360 x 600: narrower than the view, which leaves
                // room for the vertical bar, and tall enough that it has to scroll.
                content->resize(page->width() - 40, page->height() * 3);
                auto* l = new QLabel(text, content);
                l->resize(l->sizeHint());
                l->move(0, down(page, l));
                // Hands the content over to the area, which deletes it from then on.
                area->setWidget(content);
                return l;
            });
        };
        // At 400 in a view 200 high the label is wholly out of sight, which is no fault as long as
        // the view can scroll to it.
        QTest::newRow("label below a view that scrolls")
            << inView(true, [](QWidget* page, QLabel*) { return page->height() * 2; }) << QString();
        // Lies across the bottom edge, with its upper half visible and its lower half cut.
        QTest::newRow("label below a view that cannot scroll")
            << inView(false,
                      [](QWidget* page, QLabel* l) { return page->height() - l->height() / 2; })
            << QStringLiteral("cut off by");
    }
    // The fit check on small fixtures: each way a text can lose its room, and the ways it
    // keeps it.
    void theFitCheckFindsCutTexts() {
        QFETCH(Build, build);
        QFETCH(QString, fault);
        QWidget page;
        // Set before the builder runs, since several builders place their label by the page's
        // width and height. What they create is a child of the page and goes with it.
        page.resize(400, 200);
        QWidget* text = build(&page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage render = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QStringList faults = faultsOf(text, &page, render);
        if (fault.isEmpty()) {
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        } else {
            // Each faulty fixture has a single flaw, so a second fault would be a false alarm and
            // fails the case too.
            QCOMPARE(faults.size(), 1);
            QVERIFY2(faults.first().contains(fault), qPrintable(faults.first()));
        }
    }

    void everyScreenIsWholeAndLegible_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop") << false;
        QTest::newRow("dark desktop") << true;
    }
    // Each screen is built once in the desktop's scheme and checked at each size; every fault
    // of the case is listed before it fails.
    void everyScreenIsWholeAndLegible() {
        QFETCH(bool, dark);
        // Comes before the dashboard, which is built in the scheme in force at that moment.
        setDesktopDark(dark);
        Dashboard d(*used);
        // Catches a window that was not exposed in time: the check in the constructor marks the
        // test as failed but cannot end this function.
        if (QTest::currentTestFailed()) return;
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QList<QSize> sizes{d.minimum};
        // When the window opens at its minimum, a second pass would repeat every fault.
        if (d.initial != d.minimum) sizes << d.initial;
        QStringList faults;
        for (const Screen& s : d.screens()) {
            s.open();
            settleLayouts();
            if (s.sheet) {
                // A sheet is a window of its own, as large as it makes itself.
                QWidget* sheet = s.sheet();
                // A sheet that did not open ends the test at once, because there is nothing to
                // measure; the message names the screen.
                QVERIFY2(sheet && sheet->isVisible(), qPrintable(s.name));
                const QString where = QStringLiteral("[%1, %2x%3, %4] ")
                                          .arg(s.name)
                                          .arg(sheet->width())
                                          .arg(sheet->height())
                                          .arg(scheme);
                for (const QString& f : textFaults(sheet, sheet->grab().toImage()))
                    faults << where + f;
            } else {
                // The screen is opened once and then resized, so the check also covers how a built
                // page lays itself out again. The last size stays in force for the screens after
                // it.
                for (const QSize& size : sizes) {
                    d.window->resize(size);
                    settleLayouts();
                    // Gives the size of the root view, which is the room the pages have, so it can
                    // differ from the size the window was set to.
                    const QString where = QStringLiteral("[%1, %2x%3, %4] ")
                                              .arg(s.name)
                                              .arg(d.root->width())
                                              .arg(d.root->height())
                                              .arg(scheme);
                    // A file is written only at the minimum size and only for screens with a
                    // render name, for example "history-min-dark.png". In the other cases the
                    // window is just grabbed for the check.
                    const QImage render =
                        size == d.minimum && !s.render.isEmpty()
                            ? saveScreen(d.window.get(),
                                         QStringLiteral("%1-min-%2.png").arg(s.render, scheme))
                            : d.window->grab().toImage();
                    for (const QString& f : textFaults(d.window.get(), render)) faults << where + f;
                }
            }
            // Closed before the next screen opens, and then settled, so that a sheet on its way
            // out is not found by the next lookup.
            if (s.close) s.close();
            settleLayouts();
        }
        // One line each: a failure message would be cut short.
        for (const QString& f : faults) qInfo().noquote() << f;
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("%1 faults, listed above").arg(faults.size())));
    }
};

// These tests show real widgets, so they need a full QApplication and a platform plugin, unlike
// tests that run without a GUI.
QTEST_MAIN(TestScreenCheck)
#include "TestScreenCheck.moc"

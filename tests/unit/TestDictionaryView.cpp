// The dictionary screen on a real model with fakes: lists, filters and counts, the word sheet,
// the alias card, the import through the fake chooser, the keyword tiles; renders in screens/.

#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "ContentColumnHost.h"
#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "learn/DictionaryLimit.h"
#include "learn/LexiconStore.h"
#include "store/SqliteDatabase.h"
#include "ui/dictionary/AliasEntry.h"
#include "ui/dictionary/AliasListView.h"
#include "ui/dictionary/AliasSection.h"
#include "ui/dictionary/ChipButton.h"
#include "ui/dictionary/DictionaryView.h"
#include "ui/dictionary/DocumentsBlock.h"
#include "ui/dictionary/KeywordListModel.h"
#include "ui/dictionary/KeywordListView.h"
#include "ui/dictionary/KeywordTile.h"
#include "ui/dictionary/WordSheet.h"
#include "ui/kit/OrvelColorScheme.h"

using namespace orvel;
using namespace orvel::test;
using Filter = DictionaryRules::Filter;

namespace {

// Seeds a model with a small dictionary and shows the screen on it. Members are destroyed in
// reverse order, so the view goes before the model it reads and the rig that owns the run. A test
// that passes a host declares it before the Screen for a like reason: a parent destroyed first
// would delete a view that the unique_ptr also deletes.
struct Screen {
    ModelRig rig;
    // Bound while the members are initialised, so it has to stay below rig: start() runs on an
    // object that must already be built.
    AppModel& model = rig.start();
    std::unique_ptr<DictionaryView> view;

    // On a host, as the dashboard shows it: light whatever the desktop.
    explicit Screen(QWidget* host = nullptr) {
        // The seed gives the filters something on both sides: approved are Orvel, Zorblat and 奥维尔,
        // waiting are Quillon and 长城 (the false at the end of upsert), and there is one address.
        // The expected lists and chip counts in the tests below are worked out from these rows, so
        // a word added here changes them.
        LexiconStore& lex = model.lexicon();
        lex.addManual(QStringLiteral("Orvel"), QStringLiteral("word"));
        lex.addManual(QStringLiteral("奥维尔"), QStringLiteral("word"));
        lex.upsert(QStringLiteral("Quillon"), 4, QStringLiteral("docs"), false);
        lex.upsert(QStringLiteral("Zorblat"), 6, QStringLiteral("correction"), true);
        lex.upsert(QStringLiteral("长城"), 3, QStringLiteral("speech"), false);
        lex.addManual(QStringLiteral("team@example.org"), QStringLiteral("email"));
        // Written with a small "o" on purpose: keywordTiles expects this alias on the tile of
        // "Orvel", so the match of alias to term must disregard case.
        model.aliases().addManual(QStringLiteral("奥维"), QStringLiteral("orvel"));
        model.aliases().suggest(QStringLiteral("欧薇尔"), QStringLiteral("Orvel"),
                                QStringLiteral("notes"), QStringLiteral("原句：欧薇尔"));
        // Both reloads finish before the view is built, so it starts on complete lists. "nothing"
        // is not among the seeded aliases, so deleting it removes none: aliasSection still counts
        // two.
        model.refreshLexicon();
        rig.scheduler.runUntilIdle();  // the dictionary is read off the main thread
        model.dictionary().deleteAlias(QStringLiteral("nothing"));  // reloads the alias list
        rig.scheduler.runUntilIdle();                               // read off the main thread
        view = std::make_unique<DictionaryView>(model, host);
        view->resize(900, 900);
        view->show();
    }
    // T is the class without its star, as in find<QLabel>("sectionTitle"). The result belongs to
    // the view and is null when no child has both that name and that class.
    template <typename T>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    // The label must exist: a wrong name is a null dereference here, not a failed check.
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }
    // The list once the dictionary, read again off the main thread after an edit, is published.
    QStringList listed() {
        // Edits are published only when the scheduler has run, so a test that edits and then looks
        // at tiles calls this first or runs the scheduler itself. The terms come in the order
        // shown. It does not ask the list model whether it is still sifting, which suits the short
        // seeded list; long lists go through the free listed() below.
        rig.scheduler.runUntilIdle();
        QStringList terms;
        for (const Keyword& k : view->visibleKeywords()) terms << k.term;
        return terms;
    }
    // A failed QVERIFY2 returns from this helper alone: the failure is recorded and the null
    // button is not touched, but the calling test runs on. A disabled button ignores click(), so a
    // test can also use this to show that nothing happens.
    void click(const QString& name) {
        QAbstractButton* b = find<QAbstractButton>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
    }
    // For buttons inside one tile or sheet. Names such as "tileEdit" repeat from tile to tile, so
    // a search from the view could find the button of another word.
    static void click(QWidget* parent, const QString& name) {
        auto* b = parent->findChild<QAbstractButton*>(name);
        QVERIFY2(b, qPrintable(name));
        b->click();
    }
};

// The list once its model has sifted every keyword: a long list takes a few turns of the loop.
QStringList listed(const DictionaryView& view) {
    // Waiting spins the event loop, which the sifting needs to go on. QVERIFY cannot be used in a
    // function that returns a value, so a timeout comes back as a one-line list that matches no
    // expected terms and shows the reason in the failed comparison.
    const auto* rows = view.findChild<KeywordListModel*>();
    if (!QTest::qWaitFor([rows] { return !rows->isSifting(); }))
        return {QStringLiteral("still sifting")};
    QStringList terms;
    for (const Keyword& k : view.visibleKeywords()) terms << k.term;
    return terms;
}

}  // namespace

// Qt Test calls each private slot as a test, once for each row where a slot of the same name
// ending in _data supplies rows. The tests build their own model and view, so they can run alone
// or in any order; the one setting they share is the desktop's dark look. Short lists use Screen,
// while the long ones fill a ModelRig directly so that the view is built after the fill.
class TestDictionaryView : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each test and each data row, also after a failed one, so a dark row that stops
    // early does not leave the next test dark.
    void cleanup() { setDesktopDark(false); }

    // A fresh screen: English, approved, no search; chip counts are the model's.
    void freshScreen() {
        Screen s;
        QCOMPARE(s.text("sectionTitle"), QStringLiteral("英文词典"));
        QVERIFY(s.find<ChipButton>("chipEnglish")->isSelected());
        QVERIFY(s.find<ChipButton>("pill_approved")->isSelected());
        QVERIFY(!s.find<ChipButton>("chipEmail")->isSelected());
        QVERIFY(s.find<QLineEdit>("searchField")->isHidden());
        QStringList listed = s.listed();
        // Sorted because this test fixes which words are listed, not their order.
        listed.sort();
        QCOMPARE(listed, (QStringList{"Orvel", "Zorblat"}));
        // The counts follow the approved words: Quillon and 长城 are in the store but waiting, so
        // English gives 2 and not 3, Chinese 1 and not 2.
        QCOMPARE(s.find<ChipButton>("chipEnglish")->count(), 2);
        QCOMPARE(s.find<ChipButton>("chipChinese")->count(), 1);
        QCOMPARE(s.find<ChipButton>("chipEmail")->count(), 1);
        QCOMPARE(s.text("dictionarySubtitle"), s.model.lexiconSyncLine());
    }

    // "listed" holds the exact terms in order. "empty" is the hint expected in place of the list;
    // a row that leaves it blank does not check the hint's text.
    void filters_data() {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("empty");
        QTest::newRow("english pending") << "chipEnglish"
                                         << "pill_pending"
                                         << "" << QStringList{"Quillon"} << "";
        QTest::newRow("english manual") << "chipEnglish"
                                        << "pill_manual"
                                        << "" << QStringList{"Orvel"} << "";
        QTest::newRow("chinese approved") << "chipChinese"
                                          << "pill_approved"
                                          << "" << QStringList{"奥维尔"} << "";
        // An empty list explains itself by what was chosen: the protection pill has its own hint,
        // which says how a word gets there.
        QTest::newRow("chinese ironclad")
            << "chipChinese"
            << "pill_ironclad"
            << "" << QStringList{}
            << "还没有铁律词。把自家的品牌名、产品名设为铁律，AI "
               "复核就不会再劝你改掉它们——鼠标划过任意一行，点「设为铁律」。";
        QTest::newRow("email approved") << "chipEmail"
                                        << "pill_approved"
                                        << "" << QStringList{"team@example.org"} << "";
        // The address shows under the protection pill though the seed did not protect it, whereas
        // 奥维尔, added by the same call as a word, does not show there in the row "chinese
        // ironclad".
        QTest::newRow("email ironclad") << "chipEmail"
                                        << "pill_ironclad"
                                        << "" << QStringList{"team@example.org"} << "";
        // For the address list the hint tells how to write an address, even when the waiting pill
        // is the one chosen.
        QTest::newRow("email pending, none")
            << "chipEmail"
            << "pill_pending"
            << "" << QStringList{}
            << "还没有邮箱。点「新词」，写成 name@example.com，或写成「邮箱白名单 "
               "name@example.com」。";
        // The query matches inside a word and in either case: "BLA" is found in "Zorblat" after
        // "Zor".
        QTest::newRow("search any case") << "chipEnglish"
                                         << "pill_approved"
                                         << "BLA" << QStringList{"Zorblat"} << "";
        QTest::newRow("search nothing") << "chipEmail"
                                        << "pill_approved"
                                        << "zz" << QStringList{} << "这份词典里没有匹配的词。";
        // A space is a query like another: it is not trimmed to an empty one, which would list
        // Orvel and Zorblat. Neither holds a space, so nothing is listed.
        QTest::newRow("only spaces") << "chipEnglish"
                                     << "pill_approved"
                                     << " " << QStringList{} << "这份词典里没有匹配的词。";
        // 奥维尔 holds no "x". With a query typed, the hint speaks of the search and not of the
        // chosen pill.
        QTest::newRow("chinese pending empty")
            << "chipChinese"
            << "pill_manual"
            << "x" << QStringList{} << "这份词典里没有匹配的词。";
    }
    void filters() {
        QFETCH(QString, chip);
        QFETCH(QString, pill);
        QFETCH(QString, query);
        QFETCH(QStringList, listed);
        QFETCH(QString, empty);
        Screen s;
        s.click(chip);
        s.click(pill);
        if (!query.isEmpty()) {
            // The field is hidden until the button is clicked, and the next click clears it, so
            // the query goes in after this click.
            s.click("searchButton");
            s.find<QLineEdit>("searchField")->setText(query);
        }
        // This comparison comes first because listed() also runs the scheduler, which the checks
        // of the tiles and the hint rely on.
        QCOMPARE(s.listed(), listed);
        // One tile a term holds only because these lists are short enough to be in view whole; a
        // long list has far fewer tiles than terms.
        QCOMPARE(s.view->tiles().size(), listed.size());
        QCOMPARE(s.find<QLabel>("emptyText")->isVisibleTo(s.view.get()), listed.isEmpty());
        if (!empty.isEmpty()) QCOMPARE(s.text("emptyText"), empty);
        // The e-mail chip keeps the pill; no script chip is lit beside it.
        QCOMPARE(s.find<ChipButton>(pill)->isSelected(), true);
        if (chip == QLatin1String("chipEmail")) {
            QVERIFY(!s.find<ChipButton>("chipEnglish")->isSelected());
            QCOMPARE(s.text("sectionTitle"), QStringLiteral("邮箱白名单"));
        }
        // Hiding the search clears it.
        if (!query.isEmpty()) {
            // The second click on the same button hides the field. The view's query has to go with
            // it, or the list would stay narrowed by a text that is no longer on screen.
            s.click("searchButton");
            QCOMPARE(s.view->view().query, QString());
        }
    }

    // "新词" adds and switches to the term's list; an edit renames (the old name a deletion) and
    // applies the kind; "忽略" removes.
    void wordSheet() {
        Screen s;
        s.click("newWordButton");
        WordSheet* sheet = s.view->sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel*>("sheetTitle")->text(), QStringLiteral("新词"));
        // With no text typed there is nothing to save, so the button starts disabled.
        QVERIFY(!sheet->findChild<QAbstractButton*>("sheetSave")->isEnabled());
        // Typed while the English list is open. The Chinese characters decide where the word goes,
        // so the screen has to follow to the Chinese list for the new word to be seen.
        sheet->findChild<QLineEdit*>("sheetText")->setText(QStringLiteral("长江"));
        Screen::click(sheet, "sheetSave");
        QVERIFY(!s.view->sheet());
        QCOMPARE(s.text("sectionTitle"), QStringLiteral("中文词典"));
        QVERIFY(s.listed().contains(QStringLiteral("长江")));
        QCOMPARE(s.model.status(), QStringLiteral("已加入中文词典"));

        s.click("chipEnglish");
        KeywordTile* tile = s.view->tileFor(QStringLiteral("Zorblat"));
        QVERIFY(tile);
        Screen::click(tile, "tileEdit");
        // Fetched anew for each opening: after a save or cancel sheet() is null, and the earlier
        // pointer must not be used again.
        sheet = s.view->sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<QLabel*>("sheetTitle")->text(), QStringLiteral("修改"));
        QCOMPARE(sheet->findChild<QLineEdit*>("sheetText")->text(), QStringLiteral("Zorblat"));
        QCOMPARE(sheet->findChild<QAbstractButton*>("sheetSave")->text(), QStringLiteral("保存"));
        // The spaces around the word are dropped before it is stored: the list is then searched
        // for "Zorblatt" without them.
        sheet->findChild<QLineEdit*>("sheetText")->setText(QStringLiteral(" Zorblatt "));
        Screen::click(sheet, "sheetSave");
        QCOMPARE(s.model.status(), QStringLiteral("已移出邮箱：Zorblatt"));
        QVERIFY(s.listed().contains(QStringLiteral("Zorblatt")));
        QVERIFY(!s.listed().contains(QStringLiteral("Zorblat")));
        // A rename is a new term plus a deletion of the old one. The old name must stay in the
        // export marked as deleted, since a name that was simply gone would tell a sync nothing.
        bool tombstone = false;
        for (const LexiconTermRecord& r : s.model.lexicon().syncExport())
            tombstone |= r.term == QLatin1String("Zorblat") && r.deleted;
        QVERIFY(tombstone);

        // Ignoring a word says nothing in the status line, so the text of the edit before it must
        // still stand.
        const QString before = s.model.status();
        Screen::click(s.view->tileFor(QStringLiteral("Zorblatt")), "tileIgnore");
        QVERIFY(!s.listed().contains(QStringLiteral("Zorblatt")));
        QCOMPARE(s.model.status(), before);

        // From the e-mail list the sheet opens on "邮箱".
        s.click("chipEmail");
        s.click("newWordButton");
        sheet = s.view->sheet();
        QCOMPARE(sheet->findChild<QLabel*>("sheetTitle")->text(), QStringLiteral("邮箱白名单"));
        QVERIFY(sheet->findChild<QPushButton*>("kindEmail")->isChecked());
        Screen::click(sheet, "sheetCancel");
        QVERIFY(!s.view->sheet());
    }

    // The magnifier shows the search field ready to type into; a second click hides it and
    // clears the query.
    void theMagnifierFocusesTheSearch() {
        Screen s;
        // A widget has the keyboard focus only while its window is active, so the window is
        // activated and waited for before the focus is checked.
        QApplication::setActiveWindow(s.view.get());
        QVERIFY(QTest::qWaitForWindowActive(s.view.get()));
        auto* search = s.find<QLineEdit>("searchField");
        s.click("searchButton");
        QVERIFY(search->isVisible());
        // Polled, since the focus may arrive only after some turns of the event loop.
        QTRY_VERIFY(search->hasFocus());
        // Sent to whatever has the focus and not to the field itself, so the next check proves
        // that a user's typing would land there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Orv"));
        QCOMPARE(search->text(), QStringLiteral("Orv"));
        QCOMPARE(s.listed(), QStringList{"Orvel"});
        s.click("searchButton");
        QVERIFY(search->isHidden());
        QVERIFY(search->text().isEmpty());
    }

    // A full dictionary refuses a new word in the sheet: the sheet stays open with the text and
    // says why; nothing is added.
    void aFullDictionaryRefusesANewWordInTheSheet() {
        Screen s;
        SqliteDatabase& db = *s.model.lexicon().database();
        // Taken from the count in the database, not from a fixed number, so the fill still ends
        // exactly at the limit when the seed in Screen changes.
        const int room = DictionaryLimit::entries - DictionaryLimit::readCount(db);
        // One transaction for close to twenty thousand writes, far quicker than committing them
        // singly. The writes go straight to the database and the test asks for no refresh after
        // them. The first refused write stops the fill by returning false, so the check around the
        // call can catch a dictionary that is not really full.
        QVERIFY(db.transaction([&] {
            for (int i = 0; i < room; ++i) {
                if (!LexiconStore::writeManual(db, QStringLiteral("filler %1").arg(i),
                                               QStringLiteral("word"), Date{1}, false))
                    return false;
            }
            return true;
        }));
        s.click("newWordButton");
        WordSheet* sheet = s.view->sheet();
        auto* message = sheet->findChild<QLabel*>("sheetTooLong");
        sheet->findChild<QLineEdit*>("sheetText")->setText(QStringLiteral("Brandnew"));
        Screen::click(sheet, "sheetSave");
        // The same pointer proves that the sheet stayed open, rather than closed and opened again
        // without the typed text.
        QCOMPARE(s.view->sheet(), sheet);
        QVERIFY(message->isVisibleTo(sheet));
        QCOMPARE(message->text(), QStringLiteral("没有加进去：词库最多 20000 个词和别名"));
        // The sheet grows for the message: the hint keeps both its lines.
        QCoreApplication::processEvents();
        const QStringList faults =
            textFaults(sheet, saveScreen(sheet, QStringLiteral("dictionary-word-sheet-full.png")));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Still exactly at the limit: the refused word was not written, and no old entry was
        // dropped to make room.
        QCOMPARE(DictionaryLimit::readCount(db), DictionaryLimit::entries);
        // Typing takes the message away again. Orvel is among the seeded words, so saving it needs
        // no new place and succeeds even though the dictionary is full.
        sheet->findChild<QLineEdit*>("sheetText")->setText(QStringLiteral("Orvel"));
        QVERIFY(!message->isVisibleTo(sheet));
        Screen::click(sheet, "sheetSave");  // a word it holds goes through
        QVERIFY(!s.view->sheet());
    }

    // 20,000 terms: the list builds tiles for the rows in view only, binds them again as it
    // scrolls, and a change of the dictionary or of the aliases resets the list once and keeps
    // the same tiles; the pills and the search still choose right on the long list.
    void longListCostsTheRowsInView() {
        ModelRig rig;
        AppModel& model = rig.start();
        LexiconStore& lexicon = model.lexicon();
        // As near the dictionary's limit as leaves room for the edits below.
        lexicon.database()->transaction([&] {
            // Numbers are padded to five digits, so the terms run from word00000 to word19989 at a
            // limit of 20000 and have one length. With the three waiting words that makes 19993,
            // which leaves 7 places: enough for the one alias added below, as approving a word
            // takes none.
            for (int i = 0; i < DictionaryLimit::entries - 10; ++i)
                lexicon.upsert(QStringLiteral("word%1").arg(i, 5, 10, QLatin1Char('0')), 3,
                               QStringLiteral("docs"), true);
            for (const char* waiting : {"Quexa", "Quexb", "Quexc"})
                lexicon.upsert(QString::fromLatin1(waiting), 3, QStringLiteral("docs"), false);
            return true;
        });
        model.refreshLexicon();
        rig.scheduler.runUntilIdle();
        // Longer than one slice: the list is sifted over a few turns.
        QVERIFY(model.keywords().size() > KeywordListModel::sliceSize);
        // Declared before the view, so it is destroyed after it.
        test::ContentColumnHost host;
        DictionaryView view(model, &host);
        host.take(&view);
        QTRY_VERIFY(!view.findChild<KeywordListModel*>()->isSifting());
        KeywordListView* list = view.list();
        // The distance from the top of one row to the top of the next. Division by it gives the
        // whole rows that fit; the 2 is for rows cut at the top and the bottom edge. With a
        // viewport of 500 and a pitch of 48 that is 10 + 2 = 12, and the check below allows one
        // tile more, 13, for about 20,000 terms.
        const int pitch = list->rowHeight() + KeywordListView::spacing;
        const qsizetype screenful = list->viewport()->height() / pitch + 2;
        QVERIFY(view.visibleKeywords().size() >= 9000);
        // Kept as pointers for sameTiles below: later steps must show other words in these very
        // objects.
        const QList<KeywordTile*> built = view.findChildren<KeywordTile*>();
        QVERIFY2(built.size() <= screenful + 1, qPrintable(QString::number(built.size())));
        QVERIFY(!view.tiles().isEmpty());
        QCOMPARE(view.tiles().first()->keyword().term, view.visibleKeywords().first().term);
        // The alias card shows below the list, on the page without scrolling it.
        auto* page = view.findChild<QScrollArea*>("dictionaryPage");
        auto* aliasTitle = view.findChild<QLabel*>("aliasTitle");
        QVERIFY(page->viewport()->rect().contains(aliasTitle->mapTo(page->viewport(), QPoint())));

        QScrollBar* bar = list->verticalScrollBar();
        // At the very end the last tile must hold the last term and stand whole in the viewport,
        // which a wrong total height or a row off by one would break.
        bar->setValue(bar->maximum());
        QCOMPARE(view.tiles().last()->keyword().term, view.visibleKeywords().last().term);
        const QRect last(view.tiles().last()->mapTo(list->viewport(), QPoint()),
                         view.tiles().last()->size());
        QVERIFY(list->viewport()->rect().contains(last));

        // Attached after the first fill, so only resets caused by the edits below are counted.
        QSignalSpy resets(view.findChild<KeywordListModel*>(), &QAbstractItemModel::modelReset);
        // Tiles given up with deleteLater() stay children until their deletion is carried out, so
        // that is forced first. Comparing the pointers then fails on a tile that was replaced,
        // added or dropped, even if the screen looks the same.
        const auto sameTiles = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view.findChildren<KeywordTile*>() == built;
        };
        // The scheduler publishes the new dictionary, but the list needs turns of the event loop
        // to sift it. That is why it is still sifting right after the run, and why the reset is
        // waited for and not just read.
        model.dictionary().approveKeyword(QStringLiteral("Quexa"));
        rig.scheduler.runUntilIdle();
        // More keywords than one slice: sifted over a few turns of the event loop, one reset.
        QVERIFY(view.findChild<KeywordListModel*>()->isSifting());
        QTRY_COMPARE(resets.count(), 1);
        QVERIFY(sameTiles());
        // The alias is given to a word in view, so its tile has to change where it stands. The
        // reset count stays at 1: an alias alters the text of tiles, not which rows are listed.
        const QString shown = view.tiles().last()->keyword().term;
        model.dictionary().addManualAlias(QStringLiteral("wurd"), shown);
        rig.scheduler.runUntilIdle();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(view.tiles().last()->findChild<QLabel*>("tileRoots")->text(),
                 QStringLiteral("（wurd）"));
        QVERIFY(sameTiles());

        // Quexa was approved above, so two of the three waiting words are left.
        view.selectFilter(Filter::pending);
        QCOMPARE(listed(view), (QStringList{"Quexb", "Quexc"}));
        view.selectFilter(Filter::approved);
        view.toggleSearch();
        // "D1512" of "word15123": the ten terms "word1512…", in the model's order.
        const QString middle = model.keywords()[model.keywords().size() / 2].term;
        // The "d" ties the digits to the start of the number. "1512" alone would also find
        // word01512 and word11512; "D1512" leaves word15120 to word15129. The capital also tests
        // that case is disregarded on a long list.
        view.findChild<QLineEdit*>("searchField")->setText(middle.mid(3, 5).toUpper());
        QStringList expected;
        for (const Keyword& k : model.keywords()) {
            if (k.term.startsWith(middle.left(8))) expected << k.term;
        }
        QVERIFY(!expected.isEmpty());
        QCOMPARE(listed(view), expected);
        QCOMPARE(view.tiles().first()->keyword().term, expected.first());
        // tiles() holds those in use, so it shrinks with the result. The next check shows that the
        // others are kept for later and not deleted.
        QVERIFY(view.tiles().size() <= expected.size());
        QVERIFY(sameTiles());
    }

    // Tiles: state, kind and protection buttons that act, hover moving from tile to tile, the
    // context menu, the heard forms.
    void keywordTiles() {
        Screen s;
        KeywordTile* orvel = s.view->tileFor(QStringLiteral("Orvel"));
        // The sign tells where a word comes from or stands: a pencil for one added by hand, a
        // clock for one that waits, as Quillon shows below.
        QCOMPARE(orvel->findChild<QLabel*>("tileState")->property("symbol").toString(),
                 QStringLiteral("pencil"));
        // Both aliases are shown, also the suggested one that is still waiting for approval, and
        // it comes first.
        QCOMPARE(orvel->findChild<QLabel*>("tileRoots")->text(),
                 QStringLiteral("（欧薇尔、奥维）"));
        QVERIFY(orvel->findChild<QPushButton*>("tileApprove")->isHidden());
        QVERIFY(orvel->findChild<QLabel*>("tileLock")->isHidden());
        QVERIFY(orvel->findChild<QPushButton*>("tileKind")->isHidden());
        QStringList menu;
        // Made without a parent, so the test owns the menu and the unique_ptr deletes it. Orvel is
        // approved already, so its menu offers no approval.
        std::unique_ptr<QMenu> m(orvel->contextMenu(nullptr));
        for (QAction* a : m->actions()) menu << a->text();
        QCOMPARE(menu, (QStringList{"修改", "忽略"}));

        // Hover moves: the enter of the next tile may come before the leave of the last.
        KeywordTile* zorblat = s.view->tileFor(QStringLiteral("Zorblat"));
        // The signals are emitted directly, so the order is fixed and no real pointer is needed.
        // Each carries its term: the late leave names "Orvel" and so must not put out the hover
        // that Zorblat has taken over.
        emit orvel->entered(QStringLiteral("Orvel"));
        QVERIFY(orvel->isHovered());
        emit zorblat->entered(QStringLiteral("Zorblat"));
        emit orvel->left(QStringLiteral("Orvel"));
        QVERIFY(zorblat->isHovered());
        QVERIFY(!orvel->isHovered());
        QCOMPARE(zorblat->findChild<QPushButton*>("tileProtect")->text(),
                 QStringLiteral("设为铁律"));
        Screen::click(zorblat, "tileProtect");
        QCOMPARE(s.model.status(), QStringLiteral("已设为铁律词：Zorblat"));
        s.rig.scheduler.runUntilIdle();
        // Looked up again after the reload, since tiles are reused and the word may by then be in
        // another one. The hover belongs to the term, so it has to survive the reload too.
        zorblat = s.view->tileFor(QStringLiteral("Zorblat"));
        QVERIFY(!zorblat->findChild<QLabel*>("tileLock")->isHidden());
        QVERIFY(zorblat->isHovered());
        QCOMPARE(zorblat->findChild<QPushButton*>("tileProtect")->text(),
                 QStringLiteral("取消铁律"));

        // The kind is what the user says it is: Zorblat is no address by its form, yet it leaves
        // the English list and joins the addresses, where the same button then offers the way
        // back.
        Screen::click(zorblat, "tileKind");
        QCOMPARE(s.model.status(), QStringLiteral("已标成邮箱：Zorblat"));
        QVERIFY(!s.listed().contains(QStringLiteral("Zorblat")));
        s.click("chipEmail");
        QVERIFY(s.listed().contains(QStringLiteral("Zorblat")));
        QCOMPARE(
            s.view->tileFor(QStringLiteral("Zorblat"))->findChild<QPushButton*>("tileKind")->text(),
            QStringLiteral("移出邮箱"));

        s.click("chipEnglish");
        s.click("pill_pending");
        KeywordTile* quillon = s.view->tileFor(QStringLiteral("Quillon"));
        QCOMPARE(quillon->findChild<QLabel*>("tileState")->property("symbol").toString(),
                 QStringLiteral("clock"));
        // reset() deletes the first menu before the variable takes the new one. A waiting word has
        // the approval as its first entry.
        m.reset(quillon->contextMenu(nullptr));
        QCOMPARE(m->actions().value(0)->text(), QStringLiteral("批准"));
        Screen::click(quillon, "tileApprove");
        QCOMPARE(s.model.status(), QStringLiteral("已批准 Quillon"));
        // Once approved the word no longer fits the waiting pill, and Quillon was the only English
        // one there.
        QVERIFY(s.listed().isEmpty());
    }

    // The alias card approves, removes and adds; "加上" waits for both sides.
    void aliasSection() {
        Screen s;
        QCOMPARE(s.model.aliasList().size(), 2);
        QVERIFY(s.text("inboxNote").endsWith(s.model.dictionary().inboxFolder()));
        QList<AliasEntry*> entries = s.view->aliases()->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->property("wrong").toString(),
                 QStringLiteral("欧薇尔"));  // pending first
        QCOMPARE(entries[0]->findChild<QLabel*>("aliasProvenance")->text(),
                 QStringLiteral("notes · 原句：欧薇尔"));
        // Reads the entries again at each call. The line is drawn under an entry only when another
        // follows: of two entries the first has it and the last has none.
        const auto dividers = [&] {
            QList<AliasEntry*> shown;
            for (AliasEntry* e : s.view->aliases()->entries()) {
                if (e->findChild<QWidget*>("aliasDivider")->isVisibleTo(e)) shown << e;
            }
            return shown;
        };
        QCOMPARE(dividers(), QList<AliasEntry*>{entries[0]});
        // The store holds the approval at once, which the check straight after the click relies
        // on. The entries in the card change only after the scheduler has run, so they are fetched
        // again afterwards.
        Screen::click(entries[0], "approveAlias");
        QCOMPARE(s.model.status(), QStringLiteral("已启用：欧薇尔 → Orvel"));
        QVERIFY(s.model.aliases().storedAlias(QStringLiteral("欧薇尔"))->approved);
        s.rig.scheduler.runUntilIdle();  // the list is read again off the main thread

        entries = s.view->aliases()->entries();
        QWidget* first = entries.value(0);
        // Read before the click, because the entry may be gone after it. Taking the name from the
        // entry also spares the test an assumption about which alias comes first after the
        // approval.
        const QString wrong = first->property("wrong").toString();
        Screen::click(first, "deleteAlias");
        QVERIFY(!s.model.aliases().storedAlias(wrong));

        auto* add = s.find<QAbstractButton>("addAlias");
        s.find<QLineEdit>("aliasWrong")->setText(QStringLiteral("Orbel"));
        // Spaces and tabs count as nothing typed, so the button stays off with one side really
        // filled.
        s.find<QLineEdit>("aliasRight")->setText(QStringLiteral(" \t"));
        QVERIFY(!add->isEnabled());
        // Both sides are filled, so the button lights, but "Orbel" and "orBEL" differ in case only
        // and the model refuses them. The typed text must stay for the user to correct; only a
        // successful add clears it.
        s.find<QLineEdit>("aliasRight")->setText(QStringLiteral("orBEL"));
        QVERIFY(add->isEnabled());
        add->click();
        QCOMPARE(s.model.status(), QStringLiteral("别名没加成，检查是不是空的或两边一样"));
        QCOMPARE(s.find<QLineEdit>("aliasWrong")->text(), QStringLiteral("Orbel"));
        s.find<QLineEdit>("aliasRight")->setText(QStringLiteral("Orvel"));
        add->click();
        QCOMPARE(s.model.status(), QStringLiteral("已加别名：Orbel → Orvel"));
        QVERIFY(s.find<QLineEdit>("aliasWrong")->text().isEmpty());
    }

    // A word list through the fake chooser: words, aliases, skipped lines, protection.
    void importThroughPicker() {
        Screen s;
        const QString path = s.rig.dir.filePath(QStringLiteral("words.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One case a line: a comment, which is not counted at all; two words; an alias with a
        // comma; and a pair with a tab whose sides differ in case only, which is skipped. Hence 2
        // words, 1 alias and 1 skipped line in the report.
        f.write("# list\nFlurbo\n黄鹤楼\n佛了伯,Flurbo\nsame\tSAME\n");
        // Closing writes out the buffered text, which the import would otherwise not find in the
        // file.
        f.close();
        s.rig.filePicker.answer = path;
        s.find<QCheckBox>("importIronclad")->setChecked(true);
        // Attached before the click, so the signal cannot be missed however soon the import ends.
        QSignalSpy done(s.view->documents(), &DocumentsBlock::imported);
        s.click("importButton");
        QVERIFY(s.rig.settle([&] { return done.count() == 1; }));
        QCOMPARE(s.rig.filePicker.requests.last().acceptLabel, QStringLiteral("导入"));
        QCOMPARE(s.rig.filePicker.requests.last().extensions,
                 (QStringList{"txt", "tsv", "csv", "md"}));
        QCOMPARE(s.text("importReport"),
                 QStringLiteral("导入完成:2 个词、1 组别名、跳过 1 行(已设为铁律)"));
        // The English list is open, so only Flurbo shows; 黄鹤楼 came in with the same import but
        // belongs to the Chinese list.
        s.click("pill_ironclad");
        QCOMPARE(s.listed(), QStringList{"Flurbo"});

        // Cancelled: the report stays.
        s.rig.filePicker.answer.reset();
        s.click("importButton");
        QCOMPARE(s.text("importReport"),
                 QStringLiteral("导入完成:2 个词、1 组别名、跳过 1 行(已设为铁律)"));
    }

    // An import shows that it runs, with its count and a cancel, and keeps its button off;
    // however it ends (taken, cancelled, refused) the line under it says so and the controls
    // come back.
    void importShowsProgressAndOutcome_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("taken");
        QTest::newRow("imported") << QByteArray("Flurbo\nGlimmet\n") << false
                                  << QStringLiteral("导入完成:2 个词、0 组别名") << true;
        QTest::newRow("cancelled") << QByteArray("Flurbo\nGlimmet\n") << true
                                   << QStringLiteral("已取消导入，词典没有改动") << false;
        // The length is passed because the text holds a zero byte. Without it the array would end
        // there, and the file would be a plain list with one word.
        QTest::newRow("refused, binary") << QByteArray("Flurbo\n\0\x01\x02Glimmet\n", 16) << false
                                         << QStringLiteral("没有导入：这不是文本文件") << false;
    }
    void importShowsProgressAndOutcome() {
        QFETCH(QByteArray, file);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        QFETCH(bool, taken);
        Screen s;
        QCOMPARE(s.text("importLimit"), DictionaryOperations::wordListLimitText());
        const QString path = s.rig.dir.filePath(QStringLiteral("words.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        s.rig.filePicker.answer = path;
        // Holds the background work back, or so short a file could be finished before the running
        // state is looked at. It has to be set before the click and is let go below.
        s.rig.scheduler.holdOffMain = true;
        QSignalSpy done(s.view->documents(), &DocumentsBlock::imported);
        auto* button = s.find<QAbstractButton>("importButton");
        auto* progress = s.find<QWidget>("importProgress");
        QVERIFY(!progress->isVisibleTo(s.view.get()));
        button->click();
        QVERIFY(s.rig.settle([&] { return progress->isVisibleTo(s.view.get()); }));
        QVERIFY(!button->isEnabled());
        // While the work is held no line has been counted, so the text is the one for a total of
        // zero.
        QCOMPARE(s.text("importCount"), DocumentsBlock::progressText(0, 0));
        // The cancel stands where it was however long the count grows, and is offered once.
        auto* cancelButton = s.find<QAbstractButton>("cancelImportButton");
        QVERIFY(cancelButton->isEnabled());
        const QPoint at = cancelButton->mapTo(s.view.get(), QPoint());
        // Puts in a far longer text than the first one, the kind with the note on the limit.
        // activate() lays the row out at once, so the position compared next is the new one and
        // not one left from before.
        s.find<QLabel>("importCount")->setText(DocumentsBlock::progressText(233014, 233014));
        progress->layout()->activate();
        QCOMPARE(cancelButton->mapTo(s.view.get(), QPoint()), at);
        if (cancel) {
            // The work is still held, so the cancel is sure to come before the import could store
            // a word. The button goes off at once and cannot be pressed twice.
            s.click("cancelImportButton");
            QVERIFY(!cancelButton->isEnabled());
        }
        s.rig.scheduler.releaseOffMain();
        QVERIFY(s.rig.settle([&] { return done.count() == 1; }));
        QCOMPARE(s.text("importReport"), message);
        QVERIFY(s.find<QLabel>("importReport")->isVisibleTo(s.view.get()));
        QVERIFY(!progress->isVisibleTo(s.view.get()));
        QVERIFY(button->isEnabled());
        const QList<Keyword>& words = s.model.keywords();
        // Glimmet is in the file of each row, so its presence in the model tells whether the file
        // was taken. A cancelled import must leave out the whole list, not just its rest.
        QCOMPARE(std::any_of(words.cbegin(), words.cend(),
                             [](const Keyword& k) { return k.term == QLatin1String("Glimmet"); }),
                 taken);
    }

    // The three forms of the text: a total of 0 means the lines are not counted yet, a total
    // within the limit gives plain numbers, and a total above it, such as 233014 against 20000,
    // adds that lines without room are skipped. The call needs no view, being static.
    void progressText_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("lines not counted yet") << 0 << 0 << QStringLiteral("正在读取词表…");
        QTest::newRow("under way") << 1200 << 20000 << QStringLiteral("正在导入 1200 / 20000 行");
        QTest::newRow("more lines than the dictionary keeps")
            << 0 << 233014
            << QStringLiteral("正在导入 0 / 233014 行；词库最多 20000 个词和别名，放不下的行跳过");
    }
    void progressText() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, text);
        QCOMPARE(DocumentsBlock::progressText(done, total), text);
    }

    // A full dictionary at the dashboard's minimum size: a wheel turned over the word list or
    // the alias list scrolls the page, so that the import is reached in one go; at the page's
    // end the list under the pointer scrolls.
    void theWheelScrollsThePageBeforeItsLists() {
        ModelRig rig;
        AppModel& model = rig.start();
        LexiconStore& lexicon = model.lexicon();
        lexicon.database()->transaction([&] {
            // Stops 100 short of the limit, which leaves room for the 60 aliases added after it.
            for (int i = 0; i < DictionaryLimit::entries - 100; ++i) {
                lexicon.upsert(QStringLiteral("Term%1").arg(i), 3, QStringLiteral("docs"), true);
            }
            return true;
        });
        for (int i = 0; i < 60; ++i) {
            model.aliases().addManual(QStringLiteral("听成%1").arg(i),
                                      QStringLiteral("应是%1").arg(i));
        }
        model.refreshLexicon();
        model.dictionary().deleteAlias(QStringLiteral("nothing"));  // reloads the alias list
        rig.scheduler.runUntilIdle();
        test::ContentColumnHost host;
        DictionaryView view(model, &host);
        host.take(&view);
        QTRY_VERIFY(!view.findChild<KeywordListModel*>()->isSifting());
        auto* page = view.findChild<QScrollArea*>("dictionaryPage");
        QScrollBar* pageBar = page->verticalScrollBar();
        QScrollBar* wordsBar = view.findChild<KeywordListView*>()->verticalScrollBar();
        QScrollBar* aliasBar = view.aliases()->list()->verticalScrollBar();
        // Each of the three must have somewhere to scroll, or the checks that a list stood still
        // would hold without proving anything.
        QVERIFY(wordsBar->maximum() > 0 && aliasBar->maximum() > 0 && pageBar->maximum() > 0);
        QWidget* import = view.findChild<QAbstractButton*>("importButton");
        // True only when the whole button is in the page's viewport; one cut by the edge does not
        // count.
        const auto importInView = [&] {
            const QRect box(import->mapTo(page->viewport(), QPoint()), import->size());
            return page->viewport()->rect().contains(box);
        };
        // The pointer stays at the middle of the page, over whatever slides under it.
        const QPoint pointer = page->viewport()->rect().center();
        // A notch is 120 units, and a negative number of notches turns the wheel down. The widget
        // under the pointer is looked up anew at each turn because the page slides beneath it, and
        // the position is mapped again for each parent that gets the event. The walk ends at the
        // first widget that accepts it or at the window.
        const auto turn = [&](int notches) {
            QWidget* under = page->viewport()->childAt(pointer);
            // As a wheel from the mouse reaches widgets: the one under the pointer first, then
            // its parents until one takes it.
            for (QWidget* w = under ? under : page->viewport(); w; w = w->parentWidget()) {
                const QPointF at = w->mapFrom(page->viewport(), pointer);
                QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                if (QApplication::sendEvent(w, &wheel) && wheel.isAccepted()) break;
                if (w->isWindow()) break;
            }
            QCoreApplication::processEvents();
        };
        QVERIFY(!importInView());
        // Bounds the loops, so a wheel that moves nothing fails a check and does not hang the
        // test. The second loop counts on from here up to 120.
        int turns = 0;
        while (!importInView() && turns < 60) {
            turn(-1);
            ++turns;
        }
        QVERIFY2(importInView(), qPrintable(QString::number(turns)));
        QCOMPARE(wordsBar->value(), 0);
        QCOMPARE(aliasBar->value(), 0);
        // At the page's end, the list under the pointer takes the wheel.
        while (pageBar->value() < pageBar->maximum() && turns++ < 120) turn(-1);
        QCOMPARE(pageBar->value(), pageBar->maximum());
        // Which list lies under the pointer at the page's end depends on the layout, so it is
        // found by position. A scroll bar sits in a container inside its scroll area, hence the
        // two steps up to the parent. When neither list is there, under stays null and the checks
        // that need it are passed over.
        QScrollBar* under = nullptr;
        for (QScrollBar* bar : {wordsBar, aliasBar}) {
            QWidget* port = bar->parentWidget()->parentWidget();
            const auto* area = qobject_cast<QAbstractScrollArea*>(port);
            if (area && area->viewport()->rect().contains(
                            area->viewport()->mapFrom(page->viewport(), pointer))) {
                under = bar;
            }
        }
        if (under) {
            turn(-1);
            QVERIFY(under->value() > 0);
        }
        // Back up: the page first again.
        const int listAt = under ? under->value() : 0;
        turn(1);
        QVERIFY(pageBar->value() < pageBar->maximum());
        if (under) QCOMPARE(under->value(), listAt);
    }

    // 20,000 words at the dashboard's minimum size, light and dark: the top of the list, and
    // the import running below it; every text has its room and reads.
    void rendersLongListAndImport_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rendersLongListAndImport() {
        QFETCH(bool, dark);
        // Set before the view is built, so it comes up under that look from the start.
        setDesktopDark(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ModelRig rig;
        AppModel& model = rig.start();
        LexiconStore& lexicon = model.lexicon();
        // As near the dictionary's limit as leaves room for the edits below.
        lexicon.database()->transaction([&] {
            for (int i = 0; i < DictionaryLimit::entries - 10; ++i) {
                // The remainders mix the rows so that both scripts, both sources and both states
                // turn up. For example i = 21 gives 词21 from speech, approved, and i = 35 gives
                // 词35 from docs, waiting.
                lexicon.upsert(
                    i % 7 ? QStringLiteral("Term%1").arg(i) : QStringLiteral("词%1").arg(i), 3,
                    i % 3 ? QStringLiteral("docs") : QStringLiteral("speech"), i % 5 != 0);
            }
            return true;
        });
        model.refreshLexicon();
        rig.scheduler.runUntilIdle();
        test::ContentColumnHost host;
        DictionaryView view(model, &host);
        host.take(&view);
        QTRY_VERIFY(!view.findChild<KeywordListModel*>()->isSifting());
        // Pending layout and painting are done before the picture is taken. A failed check in here
        // leaves only the lambda, so the test goes on to its next state with the failure recorded.
        const auto render = [&](const QString& state) {
            QCoreApplication::processEvents();
            const QImage image =
                saveScreen(&host, QStringLiteral("dictionary-%1-%2.png").arg(state, look));
            QVERIFY(!isBlank(image));
            const QStringList faults = textFaults(&host, image);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        };
        // Puts the second tile under the hover, so that the picture also holds a row with its
        // buttons out.
        emit view.tiles().value(1)->entered(view.tiles().value(1)->keyword().term);
        render(QStringLiteral("long-list"));

        const QString path = rig.dir.filePath(QStringLiteral("words.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Flurbo\n");
        f.close();
        rig.filePicker.answer = path;
        // Keeps the import running for as long as the picture takes.
        rig.scheduler.holdOffMain = true;
        view.findChild<QAbstractButton*>("importButton")->click();
        auto* progress = view.findChild<QWidget*>("importProgress");
        QVERIFY(rig.settle([&] { return progress->isVisibleTo(&view); }));
        // Started below the fold of a long list, the progress row is scrolled into view.
        QWidget* port = view.findChild<QScrollArea*>("dictionaryPage")->viewport();
        QCoreApplication::processEvents();
        QVERIFY(port->rect().contains(QRect(progress->mapTo(port, QPoint()), progress->size())));
        render(QStringLiteral("importing"));
        // Late enough here: the work is held, so the signal cannot have been sent yet.
        QSignalSpy done(view.documents(), &DocumentsBlock::imported);
        // Ends the import and waits for its last signal, so that no background work is left when
        // the view and the rig are destroyed.
        view.findChild<QAbstractButton*>("cancelImportButton")->click();
        rig.scheduler.releaseOffMain();
        QVERIFY(rig.settle([&] { return done.count() == 1; }));
    }

    // The folder row: "清除" needs a folder or an approved term; the indicator while scanning.
    void folderRow() {
        // Built on an empty model and not on Screen, because the approved words seeded there would
        // already enable the clear button. The view is never shown, so the checks ask isHidden(),
        // which does not depend on a visible parent.
        ModelRig rig;
        AppModel& model = rig.start();
        DictionaryView view(model);
        auto* clear = view.findChild<QPushButton*>("clearFolderButton");
        auto* reindex = view.findChild<QPushButton*>("reindexButton");
        QVERIFY(!clear->isEnabled());
        QVERIFY(view.findChild<QLabel*>("folderLine")
                    ->text()
                    .startsWith(QStringLiteral("学习目录：未选择。")));
        // Set before the folder is picked, so the scan cannot end before its indicator is checked.
        rig.scheduler.holdOffMain = true;
        QDir().mkpath(rig.dir.filePath(QStringLiteral("notes")));
        rig.filePicker.answer = rig.dir.filePath(QStringLiteral("notes"));
        view.findChild<QPushButton*>("pickFolderButton")->click();
        QVERIFY(view.findChild<QLabel*>("folderLine")
                    ->text()
                    .startsWith(QStringLiteral("学习目录：notes。")));
        // During the scan the folder can already be cleared, but a second scan cannot be started;
        // that button comes back when the scan is over.
        QVERIFY(clear->isEnabled());
        QVERIFY(!reindex->isEnabled());
        QVERIFY(!view.findChild<QWidget*>("indexingIndicator")->isHidden());
        rig.scheduler.releaseOffMain();
        QVERIFY(rig.settle([&] { return reindex->isEnabled(); }));
        QVERIFY(view.findChild<QWidget*>("indexingIndicator")->isHidden());
        clear->click();
        QCOMPARE(model.status(), QStringLiteral("已清掉学习目录"));
        // The folder was empty and brought no approved term, so with the folder gone there is
        // nothing left to clear.
        QVERIFY(!clear->isEnabled());
    }

    // A term over the limit is refused where it is typed, with the limit said; nothing is
    // stored and the sheet keeps the text. The alias card holds both sides to it too.
    void overLongTermRefusedAtInput() {
        Screen s;
        const qsizetype before = s.model.keywords().size();
        s.click("newWordButton");
        WordSheet* sheet = s.view->sheet();
        auto* text = sheet->findChild<QLineEdit*>("sheetText");
        auto* save = sheet->findChild<QAbstractButton*>("sheetSave");
        auto* message = sheet->findChild<QLabel*>("sheetTooLong");
        QVERIFY(!message->isVisibleTo(sheet));
        text->setText(QString(3000, u'长'));
        QVERIFY(message->isVisibleTo(sheet));
        QCOMPARE(message->text(), QStringLiteral("词太长了，最多 50 个字。"));
        QVERIFY(!save->isEnabled());
        // The button is disabled, so the click must do nothing: same sheet, same number of words.
        save->click();
        QCOMPARE(s.view->sheet(), sheet);
        QCOMPARE(s.model.keywords().size(), before);
        // Exactly the limit is still allowed. The limit counts characters and not bytes: 长 takes
        // three bytes in UTF-8, yet 50 of them pass.
        text->setText(QString(DictionaryOperations::maxTermCharacters, u'长'));
        QVERIFY(!message->isVisibleTo(sheet));
        QVERIFY(save->isEnabled());
        Screen::click(sheet, "sheetCancel");

        auto* add = s.find<QAbstractButton>("addAlias");
        auto* aliasMessage = s.find<QLabel>("aliasTooLong");
        // One more than the 50 the message names, so the alias card is tested right at the edge.
        s.find<QLineEdit>("aliasWrong")->setText(QString(51, u'x'));
        s.find<QLineEdit>("aliasRight")->setText(QStringLiteral("Orvel"));
        QVERIFY(aliasMessage->isVisibleTo(s.view.get()));
        QCOMPARE(aliasMessage->text(), QStringLiteral("词太长了，最多 50 个字。"));
        QVERIFY(!add->isEnabled());
        s.find<QLineEdit>("aliasWrong")->setText(QStringLiteral("Orbel"));
        QVERIFY(!aliasMessage->isVisibleTo(s.view.get()));
        QVERIFY(add->isEnabled());
    }

    // A term longer than the row (one stored before the limit, or synced in) stays on one
    // line, cut with "…" and whole in the tooltip; the tile and its buttons stay on screen.
    void longTermTileStaysOneLine() {
        test::ContentColumnHost host;
        Screen s(&host);
        // Written straight to the store, since the sheet would refuse it: this is how such a term
        // gets in without passing the input check.
        const QString longTerm = QString(300, u'W');
        s.model.lexicon().addManual(longTerm, QStringLiteral("word"));
        s.model.refreshLexicon();
        s.rig.scheduler.runUntilIdle();
        host.take(s.view.get());
        // Found by the whole term, though the tile shows it cut.
        KeywordTile* tile = s.view->tileFor(longTerm);
        QVERIFY(tile);
        emit tile->entered(longTerm);
        QCoreApplication::processEvents();
        auto* viewport = s.view->list()->viewport();
        // Polled, as the row gets its width only once the host has laid out the view.
        QTRY_VERIFY(tile->width() > 0 && tile->width() <= viewport->width());
        auto* term = tile->findChild<QLabel*>("tileTerm");
        // The height of a single line of the font: a label that wrapped would be taller.
        QCOMPARE(term->height(), term->fontMetrics().height());
        QCOMPARE(term->toolTip(), longTerm);
        const QStringList faults =
            illegibleTexts(&host, saveScreen(&host, QStringLiteral("dictionary-long-term.png")));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // These stand in the same row as the term, so a label that claimed its full width would
        // push them out of the viewport.
        for (const char* name : {"tileStamp", "tileIgnore", "tileEdit"}) {
            auto* w = tile->findChild<QWidget*>(name);
            const QRect r(w->mapTo(viewport, QPoint()), w->size());
            QVERIFY2(viewport->rect().contains(r), name);
        }
    }

    // After an import the report line is scrolled whole into view.
    void importReportScrolledIntoView() {
        test::ContentColumnHost host;
        Screen s(&host);
        // Fills the list, so that the page is long and the report below it has to be scrolled to.
        for (int i = 0; i < 30; ++i)
            s.model.lexicon().addManual(QStringLiteral("Term%1").arg(i), QStringLiteral("word"));
        s.model.refreshLexicon();
        s.rig.scheduler.runUntilIdle();
        host.take(s.view.get());
        const QString path = s.rig.dir.filePath(QStringLiteral("words.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The second word has 60 letters, over the limit of 50. It counts once among the skipped
        // lines, and the report then gives the reason for it separately.
        f.write("Flurbo\n" + QByteArray(60, 'x') + "\n");
        f.close();
        s.rig.filePicker.answer = path;
        QSignalSpy done(s.view->documents(), &DocumentsBlock::imported);
        s.click("importButton");
        QVERIFY(s.rig.settle([&] { return done.count() == 1; }));
        QLabel* report = s.view->documents()->reportLabel();
        QCOMPARE(report->text(),
                 QStringLiteral(
                     "导入完成:1 个词、0 组别名、跳过 1 行；其中 1 行词太长了，最多 50 个字。"));
        auto* viewport = s.find<QScrollArea>("dictionaryPage")->viewport();
        // Lets the layout for the new report text and the scrolling that depends on it happen
        // before the position is measured.
        QCoreApplication::processEvents();
        const QRect r(report->mapTo(viewport, QPoint()), report->size());
        QVERIFY(viewport->rect().contains(r));
        saveScreen(&host, QStringLiteral("dictionary-import-report.png"));
    }

    // The e-mail list, a search and an empty list, on the dashboard at its minimum size, with
    // the desktop light and dark: every text reads.
    void rendersStates_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rendersStates() {
        QFETCH(bool, dark);
        setDesktopDark(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        test::ContentColumnHost host;
        Screen s(&host);
        host.take(s.view.get());
        const auto render = [&](const QString& state) {
            QCoreApplication::processEvents();
            // Carries out deletions that are still waiting, so widgets already replaced do not
            // show up in the picture or in the check of its texts.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QImage image =
                saveScreen(&host, QStringLiteral("dictionary-%1-%2.png").arg(state, look));
            QVERIFY(!isBlank(image));
            const QStringList faults = illegibleTexts(&host, image);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        };
        s.click("chipEmail");
        render(QStringLiteral("email"));
        s.click("chipEnglish");
        s.click("searchButton");
        // Finds both approved English words, as "or" is in Orvel and in Zorblat.
        s.find<QLineEdit>("searchField")->setText(QStringLiteral("or"));
        render(QStringLiteral("search"));
        s.find<QLineEdit>("searchField")->setText(QStringLiteral("nothing like it"));
        render(QStringLiteral("search-empty"));
        // Hides the search and so drops the query. Otherwise the next picture would show the
        // search's hint again and not the one for an empty protected list.
        s.click("searchButton");
        s.click("pill_ironclad");
        render(QStringLiteral("empty"));
        s.click("pill_approved");
        emit s.view->tileFor(QStringLiteral("Orvel"))->entered(QStringLiteral("Orvel"));
        render(QStringLiteral("min"));
        s.click("newWordButton");
        WordSheet* sheet = s.view->sheet();
        // Ten over the limit, so the sheet is pictured with its message and the disabled button.
        sheet->findChild<QLineEdit*>("sheetText")->setText(QString(60, u'长'));
        QCoreApplication::processEvents();
        const QImage image =
            saveScreen(sheet, QStringLiteral("dictionary-word-sheet-too-long-%1.png").arg(look));
        const QStringList faults = illegibleTexts(sheet, image);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        Screen::click(sheet, "sheetCancel");
    }

    // The dictionary with keywords, aliases and pending aliases, and the word sheet, light and
    // dark.
    void renders() {
        // Both looks in one test, each with a fresh Screen: it is built after the look is set and
        // gone before the next one.
        for (int dark = 0; dark < 2; ++dark) {
            setDesktopDark(dark);
            Screen s;
            s.view->resize(900, 1100);
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            emit s.view->tileFor(QStringLiteral("Orvel"))->entered(QStringLiteral("Orvel"));
            QVERIFY(
                !isBlank(saveScreen(s.view.get(), QStringLiteral("dictionary-%1.png").arg(look))));
            s.click("newWordButton");
            QVERIFY(!isBlank(saveScreen(s.view->sheet(),
                                        QStringLiteral("dictionary-word-sheet-%1.png").arg(look))));
            Screen::click(s.view->sheet(), "sheetCancel");
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The class is declared in a .cpp, so
// its moc output has to be included after it.
QTEST_MAIN(TestDictionaryView)
#include "TestDictionaryView.moc"

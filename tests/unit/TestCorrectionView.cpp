// The correction sheet on a real model with fakes: what Save offers and the labels, the
// rules and terms it teaches, the spell review, word-by-word playback, a failed save that
// keeps the edits, and renders in screens/.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "app/correction/CorrectionAnalysisJob.h"
#include "store/SqliteDatabase.h"
#include "ui/correction/CorrectionPresenter.h"
#include "ui/correction/CorrectionView.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Holds a running model, a host widget and the presenter that shows the correction sheet when a
// draft begins. Tests go through the sheet as a user would: open() starts a draft, type() edits
// and waits for the analysis, and clicks go to widgets found by object name. The presenter creates
// and removes the sheet, so view() has to be asked again after a save or a cancel and may then be
// null.
struct Sheet {
    // First among the members, because m refers to the model this rig starts and the host and
    // presenter below must go before it.
    ModelRig rig;
    AppModel& m;
    QWidget host;
    std::unique_ptr<CorrectionPresenter> presenter;

    // The comma expression writes the review switch before the model starts, so the model never
    // runs with the other value. The rig is already built at this point because it is declared
    // first.
    explicit Sheet(bool verify = false) : m((setVerify(verify), rig.start())) {
        presenter = std::make_unique<CorrectionPresenter>(m, &host);
    }
    ~Sheet() {
        // Ending the presenter can leave widgets scheduled for deletion. They are deleted here,
        // while the host and the model still exist, and not in some later test's event loop.
        presenter.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    int setVerify(bool on) {
        rig.settings.setValue(QStringLiteral("correctionVerifyEnabled"), on);
        return 0;
    }

    // Writes the row straight to the store and then refreshes the model's lists. Text and engine
    // are set here and overwrite whatever the extra texts carried. A row that could not be written
    // throws at value().
    Dictation add(const QString& text, ResultTexts extra = {}, std::optional<QString> audio = {},
                  std::optional<QString> words = {}) {
        extra.text = text;
        extra.engine = QStringLiteral("grok");
        const std::optional<Dictation> row = m.corpus().insertDictation(
            {extra, true, std::move(audio), QStringLiteral("ok"), words});
        m.refreshAfterHistoryWrite();
        return row.value();
    }
    // The presenter reacts to the new draft at once, so the sheet can be returned without waiting;
    // null means that none was opened.
    CorrectionView* open(const Dictation& row) {
        m.beginCorrection(row);
        return view();
    }
    CorrectionView* view() const { return presenter->sheet(); }
    // Takes the first child of that name, hidden or not, and gives null when there is no sheet. It
    // suits widgets that exist once, such as the editor and the Save button; for parts that are
    // rebuilt after an edit use shown(), text() or visible().
    template <typename T>
    T* find(const QString& name) const {
        return view() ? view()->findChild<T*>(name) : nullptr;
    }
    // Types into the editor and waits for the analysis of the new text.
    void type(const QString& text) {
        find<QPlainTextEdit>(QStringLiteral("correctionEditor"))->setPlainText(text);
        QVERIFY(rig.settle([&] { return view()->analysisJob().current().has_value(); }));
        // A new analysis rebuilds the rule and term sections, and the old ones wait for deletion.
        // Removing them now keeps later lookups by name from finding the previous widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T>
    T* shown(const QString& name) const {
        for (T* w : view()->findChildren<T*>(name)) {
            // Visibility is asked relative to the sheet, so a child counts as shown even if the
            // window itself is not on the screen.
            if (w->isVisibleTo(view())) return w;
        }
        return nullptr;
    }
    // The shown label of that name; sections built before it may still wait for deletion.
    QString text(const QString& name) const {
        for (QLabel* label : view()->findChildren<QLabel*>(name)) {
            if (label->isVisibleTo(view())) return label->text();
        }
        // A label that is hidden or absent reads as empty, so a test expecting "" is satisfied by
        // either.
        return {};
    }
    bool saveEnabled() const {
        return find<QAbstractButton>(QStringLiteral("correctionSave"))->isEnabled();
    }
    // The buttons of that name that are shown, in the order the sheet holds them. Tests rely on
    // it: first() is the rule for the Chinese words and last() the one for README.
    QList<QPushButton*> visible(const QString& name) const {
        QList<QPushButton*> list;
        for (QPushButton* b : view()->findChildren<QPushButton*>(name)) {
            if (b->isVisibleTo(view())) list.append(b);
        }
        return list;
    }
};

}  // namespace

// These cases cover what the sheet adds on top of saving: which rules and terms it offers for a
// text, what stays chosen across edits, and when Save is enabled. The analysis and the spell
// review both answer later than the edit that caused them, so most cases wait for a condition and
// do not look right after typing.
class TestCorrectionView : public QObject {
    Q_OBJECT

  private slots:
    void saveLabelsAndEditCount_data() {
        QTest::addColumn<bool>("correctedBefore");
        QTest::addColumn<QString>("typed");  // "-" types nothing
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QString>("count");
        QTest::newRow("just opened") << false << "-"
                                     << "识别结果" << false << "";
        QTest::newRow("edited") << false << "明天去北京开会"
                                << "识别结果" << true << "修改 2 个字符";
        // Texts are compared trimmed, so padding alone is no edit: Save stays off and no count is
        // shown.
        QTest::newRow("only padding differs") << false << "  明天去背景开会\n"
                                              << "识别结果" << false << "";
        QTest::newRow("emptied") << false << " \n "
                                 << "识别结果" << false << "";
        // A row corrected earlier can be saved again without an edit, and its label names the
        // first recognition. The count starts at 0 although the earlier correction had inserted
        // one character, 大.
        QTest::newRow("corrected before, just opened") << true << "-"
                                                       << "最初识别" << true << "修改 0 个字符";
    }
    void saveLabelsAndEditCount() {
        QFETCH(bool, correctedBefore);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QFETCH(bool, canSave);
        QFETCH(QString, count);
        Sheet s;
        Dictation row = s.add(QStringLiteral("明天去背景开会"));
        if (correctedBefore) {
            s.m.beginCorrection(row);
            s.m.corrections().save(*s.m.correctionDraft(), QStringLiteral("明天去背景开大会"), {},
                                   {});
            // The variable still holds the row as inserted. The draft has to begin from the
            // corrected row, so it is read again from the model.
            row = s.m.recents().first();
        }
        QVERIFY(s.open(row));
        if (typed != QLatin1String("-")) s.type(typed);
        // Nothing was typed in this row, so type() has not waited for the analysis, and the count
        // appears only once that is back.
        if (correctedBefore)
            QVERIFY(s.rig.settle([&] { return !s.text("correctionEditCount").isEmpty(); }));
        QCOMPARE(s.text("correctionRecognitionLabel"), label);
        QCOMPARE(s.saveEnabled(), canSave);
        QCOMPARE(s.text("correctionEditCount"), count);
        // The editor keeps what was typed, blank text included: the sheet does not put the old
        // text back when Save is off.
        QCOMPARE(s.find<QPlainTextEdit>("correctionEditor")->toPlainText().trimmed().isEmpty(),
                 typed.trimmed().isEmpty() && typed != QLatin1String("-"));
    }

    // A rule switched off stays off while it stays learnable; one that goes and comes back is
    // on again. Terms start English on, Chinese off, after every edit.
    void ruleSelectionSurvivesEdits() {
        Sheet s;
        QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会 read me"))));
        QVERIFY(s.visible("correctionRule").isEmpty());
        s.type(QStringLiteral("明天去北京开会 README"));
        // 背景开会 to 北京开会 is one rule and "read me" to README the other; both start switched on.
        QCOMPARE(s.visible("correctionRule").size(), 2);
        QCOMPARE(s.text("correctionRuleCount"), QStringLiteral("2/2"));
        s.visible("correctionRule").first()->click();
        QCOMPARE(s.text("correctionRuleCount"), QStringLiteral("1/2"));
        // The added "!" leaves both rules learnable, so the one switched off a moment ago must
        // still be off.
        s.type(QStringLiteral("明天去北京开会 README!"));
        QCOMPARE(s.text("correctionRuleCount"), QStringLiteral("1/2"));
        QVERIFY(!s.visible("correctionRule").first()->isChecked());
        // With 背景 back in the text only the README rule remains, on, hence 1/1. The sheet forgets
        // the choice for a rule that is gone, so the same rule is on when it returns.
        s.type(QStringLiteral("明天去背景开会 README!"));  // the Han rule goes
        QCOMPARE(s.text("correctionRuleCount"), QStringLiteral("1/1"));
        s.type(QStringLiteral("明天去北京开会 README!"));  // and comes back, on
        QCOMPARE(s.text("correctionRuleCount"), QStringLiteral("2/2"));

        // Terms: the English one on, the Chinese one off, whatever was chosen before.
        const QStringList selected = s.view()->state().sortedSelectedTerms();
        QCOMPARE(selected, QStringList{QStringLiteral("README")});
        QCOMPARE(s.view()->state().terms(KeywordScript::chinese), QStringList{"北京开会"});

        // Saving passes the chosen rules and terms.
        s.visible("correctionRule").last()->click();  // README off
        s.find<QAbstractButton>("correctionSave")->click();
        QVERIFY(!s.m.correctionDraft());
        // The draft ends with the click, but the sheet is removed through the event loop, so its
        // absence is waited for.
        QTRY_VERIFY(!s.view());
        QVERIFY(s.rig.settle([&] { return s.m.aliasList().size() == 1; }));
        QCOMPARE(s.m.aliasList().first().right, QStringLiteral("北京开会"));
    }

    // Save pressed before the edit's analysis is back: what is learned and stored with the
    // review is what the saved text teaches, not what the text before the edit taught.
    void saveRightAfterAnEdit_data() {
        QTest::addColumn<QString>("analysedFirst");  // typed and analysed before; "" none
        QTest::addColumn<QString>("saved");          // typed, then Save at once
        QTest::addColumn<QStringList>("rules");      // the learned rules' meant sides
        QTest::addColumn<QStringList>("terms");      // stored with the review and learned
        QTest::newRow("first edit") << ""
                                    << "明天去北京开会 README" << QStringList{"README", "北京开会"}
                                    << QStringList{"README"};
        // The earlier analysis offered README as a term and a rule; the saved text has neither.
        QTest::newRow("edit after an analysed edit")
            << "明天去北京开会 README"
            << "明天去北京开会 read me" << QStringList{"北京开会"} << QStringList{};
    }
    void saveRightAfterAnEdit() {
        QFETCH(QString, analysedFirst);
        QFETCH(QString, saved);
        QFETCH(QStringList, rules);
        QFETCH(QStringList, terms);
        Sheet s;
        const Dictation row = s.add(QStringLiteral("明天去背景开会 read me"));
        QVERIFY(s.open(row));
        if (!analysedFirst.isEmpty()) s.type(analysedFirst);
        // Set directly and not through type(), which would wait for the analysis. The click that
        // follows has to find it still under way.
        s.find<QPlainTextEdit>("correctionEditor")->setPlainText(saved);
        s.find<QAbstractButton>("correctionSave")->click();
        QVERIFY(!s.m.correctionDraft());

        QStringList learned;
        for (const TermAlias& alias : s.m.aliases().all()) learned.append(alias.right);
        // Sorted because the order in which aliases are listed is no part of the test; README then
        // comes before the Chinese word.
        learned.sort();
        QCOMPARE(learned, rules);
        // Read from the store, so this is what was written and not what the model keeps in memory.
        const std::optional<DictationReview> review = s.m.corpus().review(row.id);
        QVERIFY(review);
        QCOMPARE(review->correctedText, saved);
        QCOMPARE(review->correctedTerms, terms);
        bool readmeLearned = false;
        for (const Keyword& k : s.m.lexicon().preview(100, false))
            readmeLearned |= k.term == QLatin1String("README");
        // README must be learned exactly when the saved text teaches it. In the second row the
        // earlier analysis had offered it, and taking that result would store it.
        QCOMPARE(readmeLearned, terms.contains(QStringLiteral("README")));
        // The analysis still under way when Save was pressed changes nothing afterwards.
        QTRY_VERIFY(!s.view());
        // Checked again after the sheet has gone, when an analysis that finished late would have
        // had its chance to add rules.
        QCOMPARE(s.m.aliases().all().size(), rules.size());
    }

    // Organize and answer rows: no rules and no own-term note, terms still offered.
    void modesWithoutRules() {
        Sheet s;
        ResultTexts texts;
        // The mode belongs to the stored row, so the sheet knows from opening that this text
        // teaches no rules and says so in the subtitle before any edit.
        texts.outputMode = QStringLiteral("organize");
        QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会"), texts)));
        QCOMPARE(s.text("correctionSubtitle"),
                 QStringLiteral("保存到本机历史；整理或回答的整段差异不会自动学成识别规则。"));
        s.type(QStringLiteral("明天去北京开会"));
        QVERIFY(s.visible("correctionRule").isEmpty());
        // The one term offered is 北京开会. Learning a word stays possible, since it does not claim
        // that something was misheard.
        QCOMPARE(s.visible("correctionTerm").size(), 1);
    }

    // A heard form that is one of the user's own terms: no rule, the note instead.
    void ownTermsGetTheNote() {
        Sheet s;
        s.m.lexicon().addManual(QStringLiteral("背景开会"), QStringLiteral("word"));
        // The term was written to the store directly. The refresh comes before the sheet opens, so
        // its first analysis already has the term to compare with.
        s.m.refreshLexicon();
        QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会"))));
        s.type(QStringLiteral("明天去北京开会"));
        QVERIFY(s.visible("correctionRule").isEmpty());
        QVERIFY(s.shown<QWidget>("correctionOwnTerms"));
    }

    void wordByWordPlaysTheWord() {
        Sheet s;
        // Times are in seconds within the recording. The words need not cover the whole text; each
        // one given becomes a button.
        const QString words = QStringLiteral(
            R"([{"text":"明天","start":0.4,"end":0.8},{"text":"背景","start":1.1,"end":1.5}])");
        QVERIFY(s.open(s.add(QStringLiteral("明天背景"), {}, QStringLiteral("a.wav"), words)));
        auto* toggle = s.find<QPushButton>("correctionWordByWordToggle");
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), QStringLiteral("逐词听"));
        // The words are hidden until asked for, and the toggle's label changes with them.
        QVERIFY(s.visible("correctionWord").isEmpty());
        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("收起逐词"));
        QCOMPARE(s.visible("correctionWord").size(), 2);
        QCOMPARE(s.visible("correctionWord").at(1)->toolTip(), QStringLiteral("听这一段"));
        // The spy watches the sheet's own signal, so the test checks which stretch is asked for
        // without playing a sound.
        QSignalSpy played(s.view(), &CorrectionView::wordPressed);
        s.visible("correctionWord").at(1)->click();
        QCOMPARE(played.size(), 1);
        // The second button must carry the second word's own times, 1.1 to 1.5, and not those of
        // the word before it.
        const auto word = played.first().first().value<WordTiming>();
        QCOMPARE(word.text, QStringLiteral("背景"));
        QCOMPARE(word.start, 1.1);
        QCOMPARE(word.end, 1.5);
        toggle->click();
        QVERIFY(s.visible("correctionWord").isEmpty());
    }

    // Each row takes away one of the two things needed: the recording, or usable times. Broken
    // JSON and an empty array are treated alike.
    void noWordByWordWithoutRecordingOrTimes_data() {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("words");
        QTest::newRow("no recording") << ""
                                      << R"([{"text":"a","start":0,"end":1}])";
        QTest::newRow("invalid JSON") << "a.wav"
                                      << "[{";
        QTest::newRow("empty array") << "a.wav"
                                     << "[]";
    }
    void noWordByWordWithoutRecordingOrTimes() {
        QFETCH(QString, audio);
        QFETCH(QString, words);
        Sheet s;
        QVERIFY(s.open(s.add(QStringLiteral("明天"), {},
                             audio.isEmpty() ? std::nullopt : std::optional(audio), words)));
        // find() would return a hidden button as well, so null means that the toggle was not
        // created.
        QVERIFY(!s.find<QPushButton>("correctionWordByWordToggle"));
    }

    // The store refuses the review: the sheet stays open with the user's text.
    void failedSaveKeepsTheEdits() {
        Sheet s;
        QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会"))));
        // Set up after the dictation is stored. It blocks inserts into the review table and
        // nothing else, so opening and analysing work as usual and the failure comes at the save.
        QVERIFY(s.m.corpus().database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON dictation_reviews "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        s.type(QStringLiteral("明天去北京开会"));
        CorrectionView* view = s.view();
        s.find<QAbstractButton>("correctionSave")->click();
        // If the sheet had been scheduled for deletion it would be gone after this, so the
        // comparison that follows shows that the very same sheet stays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.view(), view);
        QVERIFY(view->isVisible());
        QCOMPARE(s.find<QPlainTextEdit>("correctionEditor")->toPlainText(),
                 QStringLiteral("明天去北京开会"));
        QCOMPARE(s.m.lastError(), std::optional<QString>(QStringLiteral("纠正没能写到本机")));
        QVERIFY(s.m.aliasList().isEmpty());
    }

    void closingDropsTheDraft() {
        Sheet s;
        QVERIFY(s.open(s.add(QStringLiteral("明天"))));
        // Cancel drops the draft at once; the sheet follows through the event loop.
        s.find<QAbstractButton>("correctionCancel")->click();
        QVERIFY(!s.m.correctionDraft());
        QTRY_VERIFY(!s.view());
    }

    void storageNote_data() {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("note");
        // The note must match what is really sent: with the review on, the corrected text leaves
        // the machine, and the note has to say so.
        QTest::newRow("review off")
            << false << "文字和词库只保存在本机；官方只收到字符数和修改量。";
        QTest::newRow("review on")
            << true
            << "文字和词库保存在本机；除了拼写复核，官方只收到字符数和修改量。"
               "拼写复核会把这条纠正发给识别服务检查。";
    }
    void storageNote() {
        QFETCH(bool, verify);
        QFETCH(QString, note);
        // The switch is set through the constructor, before the model starts and the sheet builds
        // its note.
        Sheet s(verify);
        QVERIFY(s.open(s.add(QStringLiteral("明天"))));
        QCOMPARE(s.text("correctionStorageNote"), note);
    }

    // The review waits 1.2 s after the last edit, shows what is still in the text, and
    // adopting a finding replaces it where it stands as a word.
    void spellReviewAfterAPause() {
        Sheet s(true);
        QVERIFY(s.open(s.add(QStringLiteral("this is interesting"))));
        // Queued before typing, so the answer is ready whenever the review asks. "gone" is not in
        // the text, so that finding has to be dropped, and one of the two remains.
        s.rig.cloud.server.enqueue({.body =
                                        R"({"issues":[{"wrong":"in","right":"on","why":"word"},)"
                                        R"({"wrong":"gone","right":"x"}]})"});
        s.type(QStringLiteral("this is in interesting"));
        // 1100 ms is just short of the 1.2 s pause, so nothing may have been sent yet.
        s.rig.wait(std::chrono::milliseconds(1100));
        QVERIFY(s.rig.cloud.server.requests().isEmpty());
        QVERIFY(s.rig.settle([&] { return s.view()->state().issues().size() == 1; }));
        QCOMPARE(s.rig.cloud.server.requests().size(), 1);
        QVERIFY(s.shown<QWidget>("correctionReviewBanner"));
        s.shown<QPushButton>("correctionReviewAdopt")->click();
        // "in" occurs twice, as a word and at the start of "interesting". Only the word is
        // replaced; a plain text replacement would also give "onteresting".
        QCOMPARE(s.find<QPlainTextEdit>("correctionEditor")->toPlainText(),
                 QStringLiteral("this is on interesting"));
        // The adopted finding is gone, since its wrong form no longer stands in the text.
        QVERIFY(s.view()->state().issues().isEmpty());
    }

    void noReviewWhileSwitchedOff() {
        Sheet s(false);
        QVERIFY(s.open(s.add(QStringLiteral("this is interesting"))));
        s.type(QStringLiteral("this is in interesting"));
        // Well past the 1.2 s after which a review would start, with a short real pause after it
        // so that a request on its way could still be recorded.
        s.rig.wait(std::chrono::milliseconds(3000));
        QTest::qWait(100);
        QVERIFY(s.rig.cloud.server.requests().isEmpty());
    }

    // The sheet is light whatever the desktop: on a dark one the editor's text, the rule rows
    // and the term chips still read against what is drawn behind them.
    void legibleOnADarkDesktop_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop") << false;
        QTest::newRow("dark desktop") << true;
    }
    void legibleOnADarkDesktop() {
        QFETCH(bool, dark);
        // Set before the sheet is built, so its widgets are created under that desktop colour; it
        // is set back at the end because it applies to the tests that follow too.
        setDesktopDark(dark);
        Sheet s;
        QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会 read me"))));
        s.type(QStringLiteral("明天去北京开会 README"));
        QVERIFY(!s.visible("correctionRule").isEmpty());
        QVERIFY(!s.visible("correctionTerm").isEmpty());
        auto* content = s.find<QWidget>("correctionContent");
        // The image is taken of the same widget that is passed to illegible(), so the positions of
        // the texts and of the pixels behind them agree.
        const QImage image = content->grab().toImage();
        QList<QWidget*> texts{s.find<QPlainTextEdit>("correctionEditor")};
        for (const QString& row :
             {QStringLiteral("correctionRule"), QStringLiteral("correctionTerm")}) {
            for (QPushButton* b : s.visible(row)) {
                for (QLabel* label : b->findChildren<QLabel*>())
                    if (!label->text().isEmpty()) texts << label;  // not a symbol
            }
        }
        // The editor plus the labels of two rules and two terms. Without this check a renamed or
        // missing label would leave the loop with little to test, and it would pass.
        QVERIFY(texts.size() >= 5);
        for (QWidget* text : texts) {
            const QString why = illegible(text, content, image);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        setDesktopDark(false);
    }

    // The bottom of the sheet with an edit to save, at the height the window's minimum allows.
    void rendersTheSaveBar() {
        for (const bool dark : {false, true}) {
            setDesktopDark(dark);
            Sheet s;
            QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会"))));
            s.type(QStringLiteral("明天去北京开会"));
            // The height is small enough that the sheet has to scroll, which is why the Save
            // button is scrolled into view before the picture is taken.
            s.view()->resize(640, 680);
            auto* save = s.find<QAbstractButton>("correctionSave");
            QVERIFY(save->isEnabled());
            s.view()->findChild<QScrollArea*>()->ensureWidgetVisible(save);
            const QImage image =
                saveScreen(s.view(), dark ? QStringLiteral("correction-save-bar-dark.png")
                                          : QStringLiteral("correction-save-bar-light.png"));
            QVERIFY(!isBlank(image));
            // The bar is the button's parent, with its corner mapped into the sheet's coordinates.
            // It must lie wholly inside the sheet, so a bar cut off at the bottom fails even if
            // the button itself still shows.
            const QRect bar(save->parentWidget()->mapTo(s.view(), QPoint()),
                            save->parentWidget()->size());
            QVERIFY(s.view()->rect().contains(bar));
            const QString why = illegible(s.find<QLabel>("correctionEditCount"), s.view(), image);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
        setDesktopDark(false);
    }

    void renders() {
        for (const bool dark : {false, true}) {
            setDesktopDark(dark);
            Sheet s(true);
            // Makes 背景开会 one of the user's own terms, so the picture has the own-term note in it
            // next to the rules for "read me" and "ppt".
            s.m.lexicon().addManual(QStringLiteral("背景开会"), QStringLiteral("word"));
            s.m.refreshLexicon();
            QVERIFY(s.open(s.add(QStringLiteral("明天去背景开会，把 read me 和 ppt 发给 Pomiq"), {},
                                 QStringLiteral("a.wav"),
                                 QStringLiteral(R"([{"text":"明天","start":0.4,"end":0.8}])"))));
            s.rig.cloud.server.enqueue(
                {.body = R"({"issues":[{"wrong":"Pomik","right":"Pomiq","why":"名字"}]})"});
            // The text holds "Pomik", so the queued finding still applies and the review banner is
            // in the picture. The wait below is needed because the review starts only after its
            // pause.
            s.type(QStringLiteral("明天去北经开会，把 README 和 PPT 发给 Pomik"));
            QVERIFY(s.rig.settle([&] { return !s.view()->state().issues().isEmpty(); }));
            s.view()->resize(640, 820);
            const QImage image =
                saveScreen(s.view(), dark ? QStringLiteral("correction-sheet-dark.png")
                                          : QStringLiteral("correction-sheet-light.png"));
            // The picture is meant for looking at; the test itself only checks that something was
            // drawn.
            QVERIFY(!isBlank(image));
        }
        setDesktopDark(false);
    }
};

// The sheet is made of widgets, so this needs the full application object, unlike the verifier's
// test, which runs without a GUI.
QTEST_MAIN(TestCorrectionView)
#include "TestCorrectionView.moc"

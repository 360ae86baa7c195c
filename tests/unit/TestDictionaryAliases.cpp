// The dictionary screen's alias card at scale, and an import's outcome on a screen built while
// it ran; renders in screens/.

#include <QSignalSpy>
#include <QTest>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

#include "ContentColumnHost.h"
#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "store/SqliteDatabase.h"
#include "ui/dictionary/AliasEntry.h"
#include "ui/dictionary/AliasListModel.h"
#include "ui/dictionary/AliasListView.h"
#include "ui/dictionary/AliasSection.h"
#include "ui/dictionary/DictionaryView.h"
#include "ui/dictionary/DocumentsBlock.h"
#include "ui/kit/OrvelColorScheme.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kAliases = 5000;

// 5,000 aliases: every fourth waiting from the inbox with where it came from, the rest typed
// in; a few applied, so that they show their use.
void addManyAliases(ModelRig& rig) {
    AppModel& model = *rig.model;
    AliasStore& aliases = model.aliases();
    aliases.database()->transaction([&] {
        for (int i = 0; i < kAliases; ++i) {
            const QString wrong = QStringLiteral("heard%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString right = QStringLiteral("Meant%1").arg(i);
            if (i % 4 == 0) {
                aliases.suggest(wrong, right, QStringLiteral("notes"),
                                QStringLiteral("原句：%1").arg(wrong));
            } else {
                aliases.addManual(wrong, right);
            }
        }
        return true;
    });
    aliases.apply(QStringLiteral("heard0001 heard0002"));
    model.dictionary().deleteAlias(QStringLiteral("nothing"));  // reloads the alias list
    rig.scheduler.runUntilIdle();                               // read off the main thread
}

bool wholeIn(QWidget* w, QWidget* port) {
    return port->rect().contains(QRect(w->mapTo(port, QPoint()), w->size()));
}

}  // namespace

class TestDictionaryAliases : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setDesktopDark(false); }

    // 5,000 aliases: the card builds entries for the aliases in view only and keeps them when
    // the list changes; it stays within the page, so its add row and the documents block below
    // are in reach; the entries in view act on the aliases they show, wherever the list is
    // scrolled, and only the last has no divider.
    void manyAliasesCostTheEntriesInView() {
        ModelRig rig;
        AppModel& model = rig.start();
        addManyAliases(rig);
        QCOMPARE(model.aliasList().size(), kAliases);
        test::ContentColumnHost host;
        DictionaryView view(model, &host);
        host.take(&view);
        AliasSection* card = view.aliases();
        AliasListView* list = card->list();
        const qsizetype screenful = list->viewport()->height() / list->shortestRow() + 2;
        const QList<AliasEntry*> built = card->findChildren<AliasEntry*>();
        QVERIFY2(built.size() <= screenful + 1, qPrintable(QString::number(built.size())));
        QVERIFY(card->entries().size() >= 3);
        QCOMPARE(card->entries().first()->alias().wrong, model.aliasList().first().wrong);

        // The card fits the page: scrolled to it, its add row and note show, and the page ends
        // soon after with the documents block.
        auto* page = view.findChild<QScrollArea*>("dictionaryPage");
        QVERIFY(card->height() <= page->viewport()->height());
        page->ensureWidgetVisible(card, 0, 0);
        QCoreApplication::processEvents();
        QVERIFY(wholeIn(view.findChild<QLineEdit*>("aliasWrong"), page->viewport()));
        QVERIFY(wholeIn(view.findChild<QAbstractButton*>("addAlias"), page->viewport()));
        QVERIFY(wholeIn(view.findChild<QLabel*>("aliasPrivacy"), page->viewport()));
        QVERIFY(page->widget()->height() < 3 * page->viewport()->height());
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QVERIFY(wholeIn(view.findChild<QAbstractButton*>("importButton"), page->viewport()));

        // A change of the aliases: one reset, the same entries. Shorter entries further down
        // may take a few more, never more than a screenful.
        QSignalSpy resets(card->findChild<AliasListModel*>(), &QAbstractItemModel::modelReset);
        const auto sameEntries = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QList<AliasEntry*> now = card->findChildren<AliasEntry*>();
            return now.mid(0, built.size()) == built && now.size() <= screenful + 1;
        };
        QVERIFY(
            model.dictionary().addManualAlias(QStringLiteral("Orbel"), QStringLiteral("Orvel")));
        rig.scheduler.runUntilIdle();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.aliasList().size(), kAliases + 1);
        QVERIFY(sameEntries());

        // Scrolled well down the waiting ones (a quarter of the list, first): approve the last
        // waiting alias in view.
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum() / 8);
        QVERIFY(card->entries().first()->alias().wrong != model.aliasList().first().wrong);
        AliasEntry* waiting = nullptr;
        for (AliasEntry* e : card->entries()) {
            if (!e->alias().approved) waiting = e;
        }
        QVERIFY(waiting);
        const QString approved = waiting->alias().wrong;
        const QString approvedRight = waiting->alias().right;
        QVERIFY(model.aliases().storedAlias(approved).has_value());
        QVERIFY(!model.aliases().storedAlias(approved)->approved);
        QVERIFY(waiting->findChild<QWidget*>("aliasHits")->isHidden());
        QTest::mouseClick(waiting->findChild<QAbstractButton*>("approveAlias"), Qt::LeftButton);
        rig.scheduler.runUntilIdle();
        QVERIFY(model.aliases().storedAlias(approved)->approved);
        QCOMPARE(model.status(), QStringLiteral("已启用：%1 → %2").arg(approved, approvedRight));

        // At the end: the last entry in view is the last alias, without a divider; delete it.
        bar->setValue(bar->maximum());
        const QList<AliasEntry*> atEnd = card->entries();
        AliasEntry* last = atEnd.last();
        QCOMPARE(last->alias().wrong, model.aliasList().last().wrong);
        QVERIFY(wholeIn(last, list->viewport()));
        QVERIFY(!last->findChild<QWidget*>("aliasDivider")->isVisibleTo(last));
        QVERIFY(atEnd[atEnd.size() - 2]
                    ->findChild<QWidget*>("aliasDivider")
                    ->isVisibleTo(atEnd[atEnd.size() - 2]));
        const QString deleted = last->alias().wrong;
        const QString kept = atEnd[atEnd.size() - 2]->alias().wrong;
        QTest::mouseClick(last->findChild<QAbstractButton*>("deleteAlias"), Qt::LeftButton);
        rig.scheduler.runUntilIdle();
        QVERIFY(!model.aliases().storedAlias(deleted).has_value());
        QVERIFY(model.aliases().storedAlias(kept).has_value());
        QCOMPARE(model.aliasList().size(), kAliases);
        QCOMPARE(card->entries().last()->alias().wrong, kept);
        QVERIFY(sameEntries());

        // An applied alias shows how often; one waiting never does.
        AliasEntry* used = card->entryFor(QStringLiteral("heard0001"));
        QVERIFY(used);
        QCOMPARE(used->findChild<QLabel*>("aliasHits")->text(), QStringLiteral("已用 1 次"));
        QVERIFY(!used->findChild<QWidget*>("aliasHits")->isHidden());
        QVERIFY(used->findChild<QWidget*>("approveAlias")->isHidden());
        QVERIFY(used->findChild<QWidget*>("aliasProvenance")->isHidden());
        AliasEntry* fromInbox = card->entryFor(QStringLiteral("heard0004"));
        QVERIFY(fromInbox);
        QCOMPARE(fromInbox->findChild<QLabel*>("aliasProvenance")->text(),
                 QStringLiteral("notes · 原句：heard0004"));
        QVERIFY(!fromInbox->findChild<QWidget*>("approveAlias")->isHidden());
        QVERIFY(wholeIn(fromInbox, list->viewport()));
    }

    // The dashboard builds a new screen whenever the section is shown: one built while an
    // import runs shows its progress and then how it ended; one built after it ended starts
    // without a report.
    void rebuiltScreenShowsTheOutcome_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("imported") << false << QStringLiteral("导入完成:2 个词、0 组别名");
        QTest::newRow("cancelled") << true << QStringLiteral("已取消导入，词典没有改动");
    }
    void rebuiltScreenShowsTheOutcome() {
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        ModelRig rig;
        AppModel& model = rig.start();
        const QString path = rig.dir.filePath(QStringLiteral("words.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Flurbo\nGlimmet\n");
        f.close();
        rig.filePicker.answer = path;
        rig.scheduler.holdOffMain = true;
        test::ContentColumnHost host;
        auto first = std::make_unique<DictionaryView>(model, &host);
        host.take(first.get());
        first->findChild<QAbstractButton*>("importButton")->click();
        QVERIFY(rig.settle([&] { return model.dictionary().isImporting(); }));
        first.reset();  // the user left the section

        DictionaryView again(model, &host);
        host.take(&again);
        auto* progress = again.findChild<QWidget*>("importProgress");
        QVERIFY(progress->isVisibleTo(&again));
        QSignalSpy done(again.documents(), &DocumentsBlock::imported);
        if (cancel) again.findChild<QAbstractButton*>("cancelImportButton")->click();
        rig.scheduler.releaseOffMain();
        QVERIFY(rig.settle([&] { return done.count() == 1; }));
        QCOMPARE(again.documents()->reportLabel()->text(), message);
        QVERIFY(again.documents()->reportLabel()->isVisibleTo(&again));
        QCOMPARE(again.documents()->importReport(), std::optional<QString>(message));
        QVERIFY(!progress->isVisibleTo(&again));

        DictionaryView later(model, nullptr);
        QVERIFY(!later.documents()->importReport());
        QVERIFY(later.documents()->reportLabel()->isHidden());
    }

    // The card with 5,000 aliases at the dashboard's minimum size, light and dark, scrolled to
    // it: every text reads.
    void rendersManyAliases_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void rendersManyAliases() {
        QFETCH(bool, dark);
        setDesktopDark(dark);
        ModelRig rig;
        AppModel& model = rig.start();
        addManyAliases(rig);
        test::ContentColumnHost host;
        DictionaryView view(model, &host);
        host.take(&view);
        auto* page = view.findChild<QScrollArea*>("dictionaryPage");
        page->ensureWidgetVisible(view.aliases(), 0, 0);
        QCoreApplication::processEvents();
        const QImage image = saveScreen(
            &host, QStringLiteral("dictionary-aliases-%1.png").arg(dark ? "dark" : "light"));
        QVERIFY(!isBlank(image));
        const QStringList faults = textFaults(&host, image);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(TestDictionaryAliases)
#include "TestDictionaryAliases.moc"

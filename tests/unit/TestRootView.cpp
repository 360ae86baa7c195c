// The dashboard's root on a real model: the first-run gate, the section routing that the
// model's navigation requests drive, and renders of the frame in light and dark.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "app/dictionary/DictionaryOperations.h"
#include "learn/AliasStore.h"
#include "ui/dashboard/RootView.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/StatusLine.h"
#include "ui/settings/SettingsHubView.h"

using namespace orvel;
using namespace orvel::test;

Q_DECLARE_METATYPE(orvel::AppSection)

namespace {

struct Dashboard {
    ModelRig rig;
    AppModel* m = nullptr;
    std::unique_ptr<RootView> root;

    explicit Dashboard(bool setupDone) {
        if (setupDone) rig.settings.setValue(QStringLiteral("setupCompleted"), true);
        m = &rig.start();
        root = std::make_unique<RootView>(*m, rig.scheduler);
    }
    ~Dashboard() {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString title() const {
        QWidget* screen = root->sectionScreen();
        // The settings section names the page its hub shows.
        if (auto* hub = qobject_cast<SettingsHubView*>(screen)) {
            return SettingsPanes::title(hub->pane());
        }
        auto* label = screen ? screen->findChild<QLabel*>(QStringLiteral("sectionTitle")) : nullptr;
        return label ? label->text() : QString();
    }
    Dictation addRow(const QString& text) {
        const std::optional<Dictation> row =
            m->corpus().insertDictation({{text, QStringLiteral("grok")}, true});
        m->refreshAfterHistoryWrite();
        return row.value();
    }
    // The hot-key test of the setup: one press and release.
    void passHotkeyTest() {
        m->setIsSetupHotkeyTest(true);
        rig.alt(true);
        rig.alt(false);
        m->setIsSetupHotkeyTest(false);
    }
};

}  // namespace

class TestRootView : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setDesktopDark(false); }

    // Before the setup is done only the light setup screen shows, requests move nothing, and
    // a refused completion keeps it; a completed setup opens the main content, where a
    // request made during the gate takes effect.
    void setupGate() {
        setDesktopDark(true);
        Dashboard d(false);
        RootView& root = *d.root;
        QWidget* setup = root.findChild<QWidget*>(QStringLiteral("setupScreen"));
        QVERIFY(setup);
        QVERIFY(!root.sidebarColumn());
        QVERIFY(!root.sectionScreen());
        QVERIFY(!OrvelColorScheme::isDark(setup->palette()));
        QCOMPARE(root.minimumSize(), QSize(1040, 680));
        QCOMPARE(root.font().pixelSize(), 15);

        d.m->setSettingsDeepLink(SettingsDeepLink::permissions);
        d.m->setWantsDictionary(true);
        QCOMPARE(root.section(), AppSection::home);
        QVERIFY(d.m->wantsDictionary());

        root.continueSetup();  // the hot-key test was never passed
        QCOMPARE(d.m->status(), QStringLiteral("请先完成权限、麦克风和快捷键测试"));
        QVERIFY(!d.m->setupCompleted());
        QVERIFY(!root.sidebarColumn());

        d.passHotkeyTest();
        root.continueSetup();
        QVERIFY(d.m->setupCompleted());
        QCOMPARE(d.rig.settings.value(QStringLiteral("setupCompleted")).toString(),
                 QStringLiteral("true"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!root.findChild<QWidget*>(QStringLiteral("setupScreen")));
        QVERIFY(root.sidebarColumn());
        QCOMPARE(root.sidebarColumn()->width(), 220);
        QCOMPARE(root.section(), AppSection::dictionary);
        QVERIFY(!d.m->wantsDictionary());
    }

    // What the setup held back opens once the main content appears: the dictionary request
    // first, else the settings page asked for, else Home.
    void requestsMadeDuringTheSetup_data() {
        QTest::addColumn<std::optional<SettingsDeepLink>>("link");
        QTest::addColumn<bool>("dictionary");
        QTest::addColumn<AppSection>("section");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << std::optional<SettingsDeepLink>() << false << AppSection::home
                              << "说话，不要打字";
        QTest::newRow("sign-in link")
            << std::optional(SettingsDeepLink::signIn) << false << AppSection::settings << "账号";
        QTest::newRow("permissions link") << std::optional(SettingsDeepLink::permissions) << false
                                          << AppSection::settings << "权限";
        QTest::newRow("dictionary")
            << std::optional<SettingsDeepLink>() << true << AppSection::dictionary << "英文词典";
    }
    void requestsMadeDuringTheSetup() {
        QFETCH(std::optional<SettingsDeepLink>, link);
        QFETCH(bool, dictionary);
        Dashboard d(false);
        d.m->setSettingsDeepLink(link);
        d.m->setWantsDictionary(dictionary);
        d.passHotkeyTest();
        d.root->continueSetup();
        QVERIFY(d.m->setupCompleted());
        QTEST(d.root->section(), "section");
        QTEST(d.title(), "title");
        QVERIFY(!d.m->wantsDictionary());
        QSignalSpy changed(d.root.get(), &RootView::sectionChanged);
        d.root->setSection(AppSection::home);
        QCOMPARE(changed.count(), dictionary || link ? 1 : 0);
    }

    // A deep link opens the settings section; a new page builds a fresh settings screen, the
    // same page again keeps it, and leaving the section clears the link.
    void settingsDeepLink() {
        Dashboard d(true);
        RootView& root = *d.root;
        d.m->setSettingsDeepLink(SettingsDeepLink::permissions);
        QCOMPARE(root.section(), AppSection::settings);
        QCOMPARE(root.settingsIdentity(), QStringLiteral("permissions"));
        QCOMPARE(d.title(), QStringLiteral("权限"));

        root.setSection(AppSection::history);
        QVERIFY(!d.m->settingsDeepLink());
        root.setSection(AppSection::settings);
        QCOMPARE(root.settingsIdentity(), QStringLiteral("settings"));
        QWidget* plain = root.sectionScreen();

        d.m->setSettingsDeepLink(SettingsDeepLink::signIn);
        QCOMPARE(root.section(), AppSection::settings);
        QCOMPARE(root.settingsIdentity(), QStringLiteral("signIn"));
        QWidget* signIn = root.sectionScreen();
        QVERIFY(signIn != plain);

        d.m->setSettingsDeepLink(SettingsDeepLink::signIn);
        QCOMPARE(root.sectionScreen(), signIn);

        d.m->setWantsDictionary(true);
        QCOMPARE(root.section(), AppSection::dictionary);
        QVERIFY(!d.m->settingsDeepLink());
    }

    // A new correction opens History; another dictation's correction while there changes
    // nothing, nor does clearing the draft.
    void correctionOpensHistory() {
        Dashboard d(true);
        RootView& root = *d.root;
        const Dictation older = d.addRow(QStringLiteral("第一条"));
        const Dictation latest = d.addRow(QStringLiteral("第二条"));
        d.m->beginCorrectionForLatest();
        QCOMPARE(d.m->correctionDraft()->item.id, latest.id);
        QCOMPARE(root.section(), AppSection::history);
        QWidget* history = root.sectionScreen();

        d.m->beginCorrection(older);
        QCOMPARE(root.section(), AppSection::history);
        QCOMPARE(root.sectionScreen(), history);
        d.m->setCorrectionDraft(std::nullopt);
        QCOMPARE(root.section(), AppSection::history);

        root.setSection(AppSection::home);
        d.m->beginCorrection(older);
        QCOMPARE(root.section(), AppSection::history);

        // A dictation corrected before is corrected again from its first recognition.
        QVERIFY(d.m->corpus().applyCorrection(older, QStringLiteral("第一条改过"), 2, {}));
        d.m->refreshAfterHistoryWrite();
        d.m->refreshReviews();
        d.m->beginCorrection(d.m->recents().last());
        QCOMPARE(d.m->correctionDraft()->item.text, QStringLiteral("第一条改过"));
        QCOMPARE(d.m->correctionDraft()->originalText, QStringLiteral("第一条"));
    }

    // Each request for the dictionary is served once and the flag is handed back.
    void dictionaryRequests() {
        Dashboard d(true);
        RootView& root = *d.root;
        for (int i = 0; i < 2; ++i) {
            d.m->setWantsDictionary(true);
            QCOMPARE(root.section(), AppSection::dictionary);
            QVERIFY(!d.m->wantsDictionary());
            root.setSection(AppSection::home);
        }
    }

    void settingsContinue_data() {
        QTest::addColumn<bool>("hotkeyTested");
        QTest::newRow("hot key tested in this run") << true;
        QTest::newRow("setup done in an earlier run") << false;
    }
    // Back to Home; a setup done stays done, whether or not this run saw the hot-key test, and
    // nothing asks for it again.
    void settingsContinue() {
        QFETCH(bool, hotkeyTested);
        Dashboard d(true);
        if (hotkeyTested) d.passHotkeyTest();
        root(d).setSection(AppSection::settings);
        const QString before = d.m->status();
        root(d).continueSettings();
        QCOMPARE(root(d).section(), AppSection::home);
        QVERIFY(d.m->setupCompleted());
        QCOMPARE(d.m->status(), before);
    }

    void sections_data() {
        QTest::addColumn<AppSection>("section");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::newRow("home") << AppSection::home << "home"
                              << "说话，不要打字";
        QTest::newRow("history") << AppSection::history << "history"
                                 << "历史记录";
        QTest::newRow("dictionary") << AppSection::dictionary << "dictionary"
                                    << "英文词典";
        QTest::newRow("requests") << AppSection::requests << "requests"
                                  << "AI 提需求";
        QTest::newRow("settings") << AppSection::settings << "settings"
                                  << "权限";
    }
    // Each section shows its own screen; choosing the shown one again changes nothing.
    void sections() {
        QFETCH(AppSection, section);
        QFETCH(QString, raw);
        QCOMPARE(rawValue(section), raw);
        QCOMPARE(fromRaw<AppSection>(raw), section);
        QVERIFY(!fromRaw<AppSection>(raw.toUpper()));
        Dashboard d(true);
        RootView& root = *d.root;
        QSignalSpy changed(&root, &RootView::sectionChanged);
        root.setSection(section);
        QTEST(d.title(), "title");
        QWidget* screen = root.sectionScreen();
        root.setSection(section);
        QCOMPARE(root.sectionScreen(), screen);
        QCOMPARE(changed.count(), section == AppSection::home ? 0 : 1);
    }

    // The request sheet follows the model's flag, over the setup screen too, and its own
    // dismissal hands the flag back.
    void requestSheet() {
        Dashboard d(false);
        RootView& root = *d.root;
        root.show();
        QVERIFY(!root.requestSheet());
        d.m->openRequestSheet();
        QDialog* sheet = root.requestSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->parentWidget(), &root);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(root.findChild<QWidget*>(QStringLiteral("setupScreen"))->isVisible());

        sheet->reject();
        QVERIFY(!d.m->requestSheetOpen());
        QVERIFY(!root.requestSheet());

        d.m->openRequestSheet();
        QVERIFY(root.requestSheet()->isVisible());
        d.m->requestOperations().setSheetOpen(false);
        QVERIFY(!root.requestSheet());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!root.findChild<QDialog*>());
    }

    // Under the section the model's outcomes are said: a status at once, gone a few seconds
    // later; an error for as long as it takes, until a newer one replaces it or the user closes
    // it, which clears it in the model.
    void statusLine() {
        Dashboard d(true);
        RootView& root = *d.root;
        root.resize(root.minimumSize());
        root.show();
        StatusLine* line = root.statusLine();
        QVERIFY(line);
        QCOMPARE(line->objectName(), QStringLiteral("statusLine"));
        QVERIFY(root.sectionScreen()->parentWidget()->isAncestorOf(line));
        QVERIFY(!line->isVisible());
        auto* status = line->findChild<QLabel*>(QStringLiteral("statusText"));
        auto* error = line->findChild<QLabel*>(QStringLiteral("errorText"));

        const Dictation row = d.addRow(QStringLiteral("你好"));
        d.m->historyOperations().copyText(row);
        QVERIFY(line->isVisible() && status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("已拷贝"));
        // Over the bottom of the section, whose screen keeps the whole column.
        QWidget* area = root.sectionScreen()->parentWidget();
        QCOMPARE(root.sectionScreen()->height(), area->height());
        QCOMPARE(line->mapTo(area, QPoint(0, line->height())).y(), area->height());
        d.rig.wait(StatusLine::holdTime - 100ms);
        QVERIFY(status->isVisible());
        d.rig.wait(100ms + StatusLine::fadeTime + 100ms);
        QVERIFY(!line->isVisible());
        // The same status again is said again.
        d.m->historyOperations().copyText(row);
        QVERIFY(line->isVisible() && status->isVisible());
        d.rig.wait(StatusLine::holdTime + StatusLine::fadeTime + 100ms);
        QVERIFY(!line->isVisible());

        // Dictations refused for a missing permission: each error stays until the next.
        d.rig.permissions.trusted = false;
        d.rig.alt(true);
        d.rig.alt(false);
        QCOMPARE(error->text(), QStringLiteral("新机设置未完成：辅助功能还不能用于听写。"));
        d.rig.wait(30s);
        QVERIFY(error->isVisible());
        d.rig.permissions.trusted = true;
        d.rig.devices.list.clear();
        d.rig.alt(true);
        d.rig.alt(false);
        QCOMPARE(error->text(), QStringLiteral("新机设置未完成：麦克风还不能用于听写。"));
        QVERIFY(error->isVisible());

        d.m->historyOperations().copyText(row);
        QVERIFY(status->isVisible());
        QCoreApplication::processEvents();
        // Both lines over the bottom of the section, the screen keeping the whole column.
        QCOMPARE(root.sectionScreen()->height(), area->height());
        QCOMPARE(line->mapTo(area, QPoint(0, line->height())).y(), area->height());
        QVERIFY(line->height() < 120);
        saveScreen(&root, QStringLiteral("dashboard-status-light.png"));
        QTest::mouseClick(line->findChild<QToolButton*>(QStringLiteral("dismissError")),
                          Qt::LeftButton);
        QVERIFY(!d.m->lastError());
        d.rig.wait(StatusLine::holdTime + StatusLine::fadeTime + 100ms);
        QVERIFY(!line->isVisible());
    }

    // A status said and dismissed over the dictionary, scrolled to its alias list at the
    // bottom: the row under the pointer stays where it was, and a click there lands on it.
    void aStatusLineMovesNothingUnderThePointer() {
        Dashboard d(true);
        for (int i = 0; i < 40; ++i) {
            d.m->aliases().addManual(QStringLiteral("听成%1").arg(i),
                                     QStringLiteral("应是%1").arg(i));
        }
        d.m->dictionary().deleteAlias(QStringLiteral("nothing"));  // reloads the alias list
        d.rig.scheduler.runUntilIdle();
        RootView& root = *d.root;
        root.resize(root.minimumSize());
        root.setSection(AppSection::dictionary);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto* page = root.findChild<QScrollArea*>(QStringLiteral("dictionaryPage"));
        QVERIFY(page);
        QTRY_VERIFY(page->verticalScrollBar()->maximum() > 0);
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();

        // The 删除 of the entry lowest in the page's view, above where a status line comes.
        const QRect port(page->viewport()->mapTo(&root, QPoint()), page->viewport()->size());
        QAbstractButton* aimed = nullptr;
        QPoint spot;
        for (auto* b : root.findChildren<QAbstractButton*>(QStringLiteral("deleteAlias"))) {
            // Shown whole, not clipped by the alias list it scrolls in.
            if (!b->isVisible() || b->visibleRegion() != QRegion(b->rect())) continue;
            const QPoint centre = b->mapTo(&root, b->rect().center());
            if (port.contains(centre) && centre.y() < port.bottom() - 140 &&
                (!aimed || centre.y() > spot.y())) {
                aimed = b;
                spot = centre;
            }
        }
        QVERIFY(aimed);
        const auto underPointer = [&] {
            QCoreApplication::processEvents();
            return root.childAt(spot);
        };
        QCOMPARE(underPointer(), aimed);

        const Dictation row = d.addRow(QStringLiteral("你好"));
        d.m->historyOperations().copyText(row);  // a status
        QVERIFY(root.statusLine()->isVisible());
        QCOMPARE(aimed->mapTo(&root, aimed->rect().center()), spot);
        QCOMPARE(underPointer(), aimed);
        // A dictation whose microphone will not open: an error that stays.
        d.rig.mic.failNextStart({MicrophoneError::Kind::openFailed, QStringLiteral("设备忙")});
        d.rig.alt(true);
        QVERIFY(d.rig.settle([&] { return d.m->lastError() && !d.m->isListening(); }));
        d.rig.alt(false);
        QCOMPARE(root.section(), AppSection::dictionary);
        QVERIFY(root.statusLine()->showsError());
        QCOMPARE(aimed->mapTo(&root, aimed->rect().center()), spot);
        QCOMPARE(underPointer(), aimed);
        // Drawn over the page, light and dark: its lines have their room and read.
        for (const bool dark : {false, true}) {
            setDesktopDark(dark);
            QCoreApplication::processEvents();
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            QVERIFY(!isBlank(
                saveScreen(&root, QStringLiteral("dashboard-status-over-page-%1.png").arg(look))));
            QWidget* band = root.statusLine()->parentWidget();
            const QStringList faults = textFaults(
                band, saveScreen(band, QStringLiteral("dashboard-status-band-%1.png").arg(look)));
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
            QCOMPARE(aimed->mapTo(&root, aimed->rect().center()), spot);
        }

        // Gone, by itself and by its ✕: nothing moved either.
        d.rig.wait(StatusLine::holdTime + StatusLine::fadeTime + 100ms);
        QTest::mouseClick(
            root.statusLine()->findChild<QToolButton*>(QStringLiteral("dismissError")),
            Qt::LeftButton);
        QVERIFY(!root.statusLine()->isVisible());
        QCOMPARE(aimed->mapTo(&root, aimed->rect().center()), spot);
        QCOMPARE(underPointer(), aimed);
        // The click there deletes that entry's alias and no other.
        QWidget* entry = aimed;
        while (entry && entry->objectName() != QLatin1String("aliasEntry")) {
            entry = entry->parentWidget();
        }
        QVERIFY(entry);
        const QString wrong = entry->property("wrong").toString();
        QVERIFY(!wrong.isEmpty());
        const qsizetype before = d.m->aliasList().size();
        QTest::mouseClick(underPointer(), Qt::LeftButton, {}, underPointer()->mapFrom(&root, spot));
        d.rig.scheduler.runUntilIdle();
        QCOMPARE(d.m->aliasList().size(), before - 1);
        bool still = false;
        for (const TermAlias& a : d.m->aliasList()) still = still || a.wrong == wrong;
        QVERIFY2(!still, qPrintable(wrong));
    }

    // A failed dictation's error and its bare "失败" are one line with one ✕, which closes
    // both; a failure's status that says more keeps what it adds.
    void aFailureIsSaidOnceWithOneClose_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bare") << "失败"
                              << "";
        QTest::newRow("with what was kept") << "失败 · 语音已存进历史"
                                            << "语音已存进历史";
        QTest::newRow("of its own") << "本机存档失败"
                                    << "本机存档失败";
    }
    void aFailureIsSaidOnceWithOneClose() {
        QFETCH(QString, status);
        QFETCH(QString, shown);
        ModelRig rig;
        StatusLine line(rig.scheduler);
        line.resize(600, 200);
        line.show();
        QSignalSpy errorClosed(&line, &StatusLine::errorDismissed);
        QSignalSpy statusClosed(&line, &StatusLine::statusDismissed);
        line.showError(QStringLiteral("录音太短，再说长一点"));
        line.showStatus(status, true);
        auto* text = line.findChild<QLabel*>(QStringLiteral("statusText"));
        QCOMPARE(line.showsStatus(), !shown.isEmpty());
        if (!shown.isEmpty()) QCOMPARE(text->text(), shown);
        QVERIFY(line.findChild<QToolButton*>(QStringLiteral("dismissError"))->isVisible());
        QVERIFY(!line.findChild<QToolButton*>(QStringLiteral("dismissStatus"))->isVisible());
        QTest::mouseClick(line.findChild<QToolButton*>(QStringLiteral("dismissError")),
                          Qt::LeftButton);
        QCOMPARE(errorClosed.count(), 1);
        QCOMPARE(statusClosed.count(), 1);
        QVERIFY(!line.isVisible());

        // Alone, a failure's status says all of itself and has its own ✕.
        line.showStatus(status, true);
        QVERIFY(line.showsStatus());
        QCOMPARE(text->text(), status);
        QVERIFY(line.findChild<QToolButton*>(QStringLiteral("dismissStatus"))->isVisible());
    }

    // Appearing refreshes the permissions.
    void appearingRefreshesPermissions() {
        Dashboard d(true);
        const auto reads = [&] {
            return d.rig.log.lines.count(QStringLiteral("permissions.read"));
        };
        const qsizetype before = reads();
        d.root->show();
        QCOMPARE(reads(), before + 1);
    }

    // The frame in light and dark: the sidebar column follows the appearance, the section
    // screen stays light.
    void renders() {
        Dashboard d(true);
        RootView& root = *d.root;
        root.resize(root.minimumSize());
        QImage images[2];
        for (int dark = 0; dark < 2; ++dark) {
            setDesktopDark(dark);
            images[dark] = saveScreen(&root, dark ? QStringLiteral("dashboard-dark.png")
                                                  : QStringLiteral("dashboard-light.png"));
            QCOMPARE(images[dark].size() / images[dark].devicePixelRatio(), QSize(1040, 680));
            QVERIFY(!isBlank(images[dark]));
            const QPoint inSection = root.sectionScreen()->mapTo(&root, QPoint(600, 600));
            QCOMPARE(QColor(images[dark].pixel(inSection)), QColor(Qt::white));
        }
        const QPoint inSidebar(100, 600);
        QVERIFY(QColor(images[0].pixel(inSidebar)).lightness() > 128);
        QVERIFY(QColor(images[1].pixel(inSidebar)).lightness() < 128);

        // Between the columns a faint hairline, not a solid black rule.
        auto* divider = root.findChild<Hairline*>();
        QVERIFY(divider);
        QCOMPARE(divider->width(), 1);
        QCOMPARE(divider->x(), 220);
        const QColor line(images[0].pixel(220, 600));
        QVERIFY2(line.lightness() > 180 && line.lightness() < 250, qPrintable(line.name()));
        const QColor darkLine(images[1].pixel(220, 600));
        QVERIFY2(darkLine.lightness() > QColor(images[1].pixel(inSidebar)).lightness(),
                 qPrintable(darkLine.name()));
    }

  private:
    static RootView& root(Dashboard& d) { return *d.root; }
};

QTEST_MAIN(TestRootView)
#include "TestRootView.moc"

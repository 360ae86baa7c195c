// The home screen on a real model: one usage refresh per appearance, the figures, heatmap and
// learning card of a year of use, the hot-key card (its menu, its warning while the hot key is
// not armed), the empty-terms hint, and renders in the light and dark desktop schemes. In the
// dashboard window from its smallest size up: every text whole, what is taller scrolls, the
// figures reflow, the rail's lines break between words, and the key cap legible on a dark
// desktop.

#include <sqlite3.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <cstring>
#include <memory>

#include "ModelRig.h"
#include "ScreenCheck.h"
#include "Screens.h"
#include "learn/AliasStore.h"
#include "store/SqliteDatabase.h"
#include "ui/dashboard/RootView.h"
#include "ui/home/HeatmapGrid.h"
#include "ui/home/HomeCard.h"
#include "ui/home/HomeView.h"
#include "ui/shell/DashboardWindow.h"

using namespace orvel;
using namespace orvel::test;

namespace {

// Counts the usage statistics' reads of the history, as the database runs them.
int traceUsageReads(unsigned, void* context, void*, void* sql) {
    const char* text = static_cast<const char*>(sql);
    if (text && std::strstr(text, "COALESCE(char_count") && text[0] != '-')
        ++*static_cast<int*>(context);
    return 0;
}

struct Home {
    ModelRig rig;
    AppModel* m = nullptr;
    std::unique_ptr<HomeView> view;
    int usageReads = 0;

    explicit Home(bool armed = true) {
        rig.keys.startSucceeds = armed;
        m = &rig.start();
        sqlite3_trace_v2(m->corpus().database()->handle(), SQLITE_TRACE_STMT, &traceUsageReads,
                         &usageReads);
        view = std::make_unique<HomeView>(*m);
        view->resize(820, 680);
    }
    ~Home() {
        sqlite3_trace_v2(m->corpus().database()->handle(), 0, nullptr, nullptr);
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename T = QLabel>
    T* find(const QString& name) const {
        return view->findChild<T*>(name);
    }
    QString text(const QString& name) const {
        auto* l = find(name);
        return l ? l->text() : QStringLiteral("<none: %1>").arg(name);
    }
    bool shows(const QString& name) const {
        QWidget* w = view->findChild<QWidget*>(name);
        return w && w->isVisibleTo(view.get());
    }
    // A dictation written by the store at local noon, `daysAgo` days before today.
    void dictate(const QString& text, int daysAgo) {
        SqliteStatement s = m->corpus().database()->prepare(
            "INSERT INTO dictations (text, created_at, engine) VALUES (?, ?, 'grok');");
        const QDateTime at(QDate::currentDate().addDays(-daysAgo), QTime(12, 0));
        s.bindText(1, text).bindDouble(2, double(at.toSecsSinceEpoch()));
        QVERIFY(s.run());
    }
};

// A year of use in the dashboard window, home showing: a dictation every third day, and every
// day of the last ten.
struct Dashboard {
    ModelRig rig;
    AppModel* m = nullptr;
    DashboardWindow* window = nullptr;
    HomeView* home = nullptr;

    explicit Dashboard(bool armed = true) {
        rig.keys.startSucceeds = armed;
        rig.settings.setValue(QStringLiteral("setupCompleted"), true);
        m = &rig.start();
        auto* db = m->corpus().database();
        db->transaction([&] {
            for (int d = 0; d < 365; ++d) {
                if (d >= 10 && d % 3 != 0) continue;
                SqliteStatement s = db->prepare(
                    "INSERT INTO dictations (text, created_at, engine) VALUES (?, ?, 'grok');");
                const QDateTime at(QDate::currentDate().addDays(-d), QTime(12, 0));
                s.bindText(1, QString(20 + (d * 37) % 400, u'字'))
                    .bindDouble(2, double(at.toSecsSinceEpoch()));
                s.run();
            }
            return true;
        });
        (void)m->aliases().addManual(QStringLiteral("group"), QStringLiteral("Grok"));
        (void)m->aliases().apply(QStringLiteral("group"));
        window = new DashboardWindow(*m);
        window->setContent(new RootView(*m, rig.scheduler));
    }
    ~Dashboard() {
        window->closeForGood();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void show(QSize size) {
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* root = qobject_cast<RootView*>(window->centralWidget());
        home = qobject_cast<HomeView*>(root->sectionScreen());
        QVERIFY(home);
        QVERIFY(window->size() == size);
    }
};

// Why a visible text does not show whole, or nothing when it does: a wrapped text must fit its
// height, a single line its width (or be elided with the whole text as its tooltip), and no
// column it sits in may cut it off, except a scrolling one at its top or bottom.
QString clipped(QWidget* w, QWidget* screen) {
    const QFontMetrics metrics(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty()) return {};
        if (l->wordWrap()) {
            if (l->heightForWidth(l->width()) > l->height())
                return QStringLiteral("wraps to %1 px in %2")
                    .arg(l->heightForWidth(l->width()))
                    .arg(l->height());
        } else {
            int needs = 0;
            for (const QString& line : l->text().split(u'\n'))
                needs = std::max(needs, metrics.horizontalAdvance(line));
            const int room = l->contentsRect().width() - 2 * l->margin();
            if (needs > room) return QStringLiteral("needs %1 px, has %2").arg(needs).arg(room);
            if (l->height() < l->minimumSizeHint().height())
                return QStringLiteral("%1 px high of %2")
                    .arg(l->height())
                    .arg(l->minimumSizeHint().height());
            if (l->text().contains(QChar(0x2026)) && l->toolTip().isEmpty())
                return QStringLiteral("elided without its whole text as a tooltip");
        }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QStringList lines = b->text().split(u'\n');
        int needs = 0;
        for (const QString& line : lines) needs = std::max(needs, metrics.horizontalAdvance(line));
        const QRect room = b->contentsRect();
        if (needs > room.width())
            return QStringLiteral("needs %1 px, has %2").arg(needs).arg(room.width());
        if (int(lines.size()) * metrics.lineSpacing() > room.height() + metrics.leading())
            return QStringLiteral("%1 lines in %2 px").arg(lines.size()).arg(room.height());
    }
    // Once inside a scrolling column, what lies above or below the window is scrolled to.
    bool scrolled = false;
    for (QWidget* p = w->parentWidget(); p && p != screen->parentWidget(); p = p->parentWidget()) {
        const QRect r(w->mapTo(p, QPoint(0, 0)), w->size());
        if (r.left() < 0 || r.right() >= p->width())
            return QStringLiteral("cut at the side by %1").arg(p->objectName());
        auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
        scrolled = scrolled || (area && area->viewport() == p);
        if (!scrolled && (r.top() < 0 || r.bottom() >= p->height()))
            return QStringLiteral("cut at the top or bottom by %1").arg(p->objectName());
    }
    return {};
}

// The lines a wrapped label shows its text in, as its text layout breaks them.
QStringList shownLines(QLabel* label) {
    QString text = label->text();
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width() - 2 * label->margin());
        lines.append(
            text.mid(line.textStart(), line.textLength()).trimmed().remove(QChar::LineSeparator));
    }
    layout.endLayout();
    return lines;
}

}  // namespace

class TestHomeView : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { setDesktopDark(false); }

    // Each appearance reads the statistics once; what was written meanwhile then shows.
    void oneRefreshPerShow() {
        Home h;
        QCOMPARE(h.usageReads, 0);
        QCOMPARE(h.text("dictationsValue"), QString("0"));
        h.view->show();
        QCOMPARE(h.usageReads, 1);
        h.dictate(QStringLiteral("你好👋"), 0);
        QCOMPARE(h.text("dictationsValue"), QString("0"));
        h.view->hide();
        QCOMPARE(h.usageReads, 1);
        h.view->show();
        QCOMPARE(h.usageReads, 2);
        QCOMPARE(h.text("dictationsValue"), QString("1"));
        QCOMPARE(h.text("charactersValue"), QString("3 字"));
        QCOMPARE(h.text("activeDaysValue"), QString("1"));
    }

    void emptyHistory() {
        Home h;
        h.view->show();
        QCOMPARE(h.text("dictationTimeValue"), QString("0 min"));
        QCOMPARE(h.text("charactersValue"), QString("0 字"));
        QCOMPARE(h.text("timeSavedValue"), QString("0 min"));
        QCOMPARE(h.text("dictationsValue"), QString("0"));
        QCOMPARE(h.text("countLine"),
                 QString("还没有成功听写。说完一句，这里会记下后来有没有再改。"));
        QVERIFY(!h.shows("insertLine"));
        QCOMPARE(h.text("currentStreakValue"), QString("0"));
        QCOMPARE(h.view->findChild<HeatmapGrid*>()->cells().size(), 119);
        QCOMPARE(h.text("dictionaryLine").simplified(), QString("英文 0 · 中文 0 用于识别后纠正"));
        // True also for a signed-in user, whose history syncs.
        QVERIFY(!h.text("homePrivacy").contains(QStringLiteral("只在本机")));
    }

    // The hint names the button as the history row shows it.
    void emptyTermsHint() {
        Home h;
        h.view->show();
        QVERIFY(h.shows("termsHint"));
        QCOMPARE(h.text("termsHint"),
                 QString("还没有替换过常错词。在历史里点「纠正」，保存后这里会记下听成了什么。"));
        QVERIFY(!h.find("termsHeading"));

        QVERIFY(h.m->aliases().addManual(QStringLiteral("group"), QStringLiteral("Grok")));
        (void)h.m->aliases().apply(QStringLiteral("group and group"));
        h.m->refreshUsage();
        QVERIFY(!h.find("termsHint"));
        QCOMPARE(h.text("termsHeading"), QString("已经替换过的常错词"));
        const QList<QWidget*> rows = h.view->findChildren<QWidget*>(QStringLiteral("termRow"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->property("heard").toString(), QString("group"));
        QCOMPARE(rows[0]->findChild<QLabel*>(QStringLiteral("termCanonical"))->text(),
                 QString("Grok"));
        QVERIFY(rows[0]
                    ->findChild<QLabel*>(QStringLiteral("termHits"))
                    ->text()
                    .startsWith(QStringLiteral("已替换 ")));
    }

    void learningLines() {
        Home h;
        for (const char* text : {"一", "二", "三"}) {
            const auto row = h.m->corpus().insertDictation(
                {{QString::fromUtf8(text), QStringLiteral("grok")}, true});
            QVERIFY(row);
            h.m->corpus().recordInsert(row->id, QStringLiteral("verified_success"));
        }
        h.view->show();
        QCOMPARE(h.text("countLine"), QString("最近 3 条成功听写里，3 条后来没有再纠正。"));
        QVERIFY(h.shows("insertLine"));
        QCOMPARE(h.text("insertLine"),
                 QString("记下插入的 3 条里，3 条确认写进了光标，0 条是你点了「已出现」，0 "
                         "条已打字但无法验证，0 条没有写进去。"));
    }

    // The warning shows only while the hot key is not armed, and leads to the permissions.
    void hotkeyWarning() {
        Home h(false);
        h.view->show();
        QVERIFY(h.shows("hotkeyWarning"));
        QCOMPARE(h.find<QPushButton>("hotkeyWarning")->text().remove(u'\n'),
                 QString("快捷键还没挂上，到设置开权限"));

        h.rig.hud().showConverting(QStringLiteral("转写中"), 3);
        QVERIFY(h.rig.hud().pill() != Overlay::Pill::hidden);
        QTest::mouseClick(h.find<QPushButton>("hotkeyWarning"), Qt::LeftButton);
        QCOMPARE(h.m->settingsDeepLink(), std::optional(SettingsDeepLink::permissions));
        QCOMPARE(h.rig.hud().pill(), Overlay::Pill::hidden);

        h.rig.keys.startSucceeds = true;
        h.m->armHotkey();
        QVERIFY(h.m->hotkeyArmed());
        QVERIFY(!h.shows("hotkeyWarning"));
    }

    // The card opens the key menu; a choice sets the hot key, and the check mark, the key cap
    // and the hint follow at once.
    void keyMenu() {
        Home h;
        h.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
        auto* menu = h.find<QMenu>("hotkeyMenu");
        QCOMPARE(h.text("hotkeyCap"), QString("右侧 Alt"));
        QVERIFY(menu->findChild<QAction*>("rightOption")->isChecked());
        QTest::mouseClick(h.find<HomeCard>("hotkeyCard"), Qt::LeftButton, {}, QPoint(30, 20));
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 10000);
        menu->findChild<QAction*>("leftOption")->trigger();
        menu->hide();
        QCOMPARE(h.m->hotkeyChoice(), HotkeyChoice::leftAlt);
        QCOMPARE(h.rig.settings.value(QStringLiteral("hotkey")).toString(), QString("leftOption"));
        QCOMPARE(h.text("hotkeyCap"), QString("左侧 Alt"));
        QCOMPARE(h.text("hotkeyHint").remove(u'\n'),
                 QString("按住左侧 Alt 说话，松开出字。点一下开始、再点一下或点对勾也可以。"));
        QVERIFY(menu->findChild<QAction*>("leftOption")->isChecked());
        QVERIFY(!menu->findChild<QAction*>("rightOption")->isChecked());
    }

    // The figures stand two by two while two of the widest fit side by side, else one above
    // the other; either way every figure shows whole.
    void figuresReflow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("the dashboard's section") << 819 << 2;
        QTest::newRow("narrower") << 640 << 1;
    }

    void figuresReflow() {
        QFETCH(int, width);
        QFETCH(int, columns);
        Home h;
        h.dictate(QString(28000, u'字'), 0);
        h.view->resize(width, 680);
        h.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
        QCOMPARE(h.text("dictationTimeValue"), QString("2 hr 36 min"));
        auto* first = h.find<QWidget>("dictationTimeCard");
        auto* second = h.find<QWidget>("charactersCard");
        QStringList faults;
        auto check = [&] {
            faults.clear();
            for (const char* name : {"dictationTimeValue", "charactersValue", "timeSavedValue",
                                     "dictationsValue", "dictationTimeLabel"}) {
                const QString why = clipped(h.find(QString::fromLatin1(name)), h.view.get());
                if (!why.isEmpty()) faults.append(QString::fromLatin1(name) + ": " + why);
            }
            const bool beside = second->y() == first->y() && second->x() > first->x();
            return faults.isEmpty() && beside == (columns == 2);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(check(), qPrintable(faults.join(QStringLiteral("; "))), 10000);
        if (columns == 1) QVERIFY(second->y() > first->y());
        saveScreen(h.view.get(), QStringLiteral("home-figures-%1.png").arg(width));
    }

    // Lower than its cards, the rail scrolls; its scroll bar comes beside it, so its texts keep
    // their width.
    void railScrolls() {
        Home h(false);
        h.view->resize(819, 400);
        h.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(h.view.get()));
        auto* rail = h.find<QScrollArea>("homeRailScroll");
        QVERIFY(rail);
        QScrollBar* bar = rail->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && rail->viewport()->width() == 260, 10000);
        QCOMPARE(bar->maximum(), rail->widget()->height() - rail->viewport()->height());
        for (const char* name : {"hotkeyCap", "hotkeyHint", "hotkeyWarning", "dictionaryLine",
                                 "websiteHost", "websiteNote"}) {
            auto* w = h.find<QWidget>(QString::fromLatin1(name));
            QVERIFY2(clipped(w, h.view.get()).isEmpty(), name);
        }
        saveScreen(h.view.get(), QStringLiteral("home-low-light.png"));
    }

    // A year of use inside the dashboard, in both desktop schemes.
    void yearOfUse() {
        Dashboard d;
        d.show(d.window->minimumSizeHint());
        auto text = [&d](const char* name) {
            return d.home->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(text("dictationsValue"), QString("128"));
        QCOMPARE(text("activeDaysValue"), QString("128"));
        QCOMPARE(text("currentStreakValue"), QString("10"));
        QCOMPARE(text("longestStreakValue"), QString("10"));
        // The whole scrolling column too, down to the heatmap.
        auto* column = d.home->findChild<QWidget*>(QStringLiteral("homeMainColumn"));
        // The learned-word rows arrive with the data: drawn once their layout has settled.
        QCoreApplication::processEvents();
        QVERIFY(!isBlank(saveScreen(d.window, QStringLiteral("home-year-light.png"))));
        QVERIFY(!isBlank(saveScreen(column, QStringLiteral("home-year-column-light.png"))));
        setDesktopDark(true);
        QVERIFY(!isBlank(saveScreen(d.window, QStringLiteral("home-year-dark.png"))));
        QVERIFY(!isBlank(saveScreen(column, QStringLiteral("home-year-column-dark.png"))));
    }

    // From the window's smallest size up, in either desktop scheme, with the longest rail (the
    // hot-key warning) and a long learned word: every text shows whole (wrapped, or elided with
    // the whole text as its tooltip), nothing sticks out of the column it sits in, and what is
    // taller than the window scrolls.
    void fitsTheWindow_data() {
        QTest::addColumn<QSize>("size");  // empty: the window's minimum
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<QString>("render");
        QTest::newRow("minimum, light") << QSize() << false << true << "home-min-light.png";
        QTest::newRow("minimum, dark") << QSize() << true << true << "home-min-dark.png";
        QTest::newRow("minimum, hot key not armed")
            << QSize() << false << false << "home-min-unarmed-light.png";
        QTest::newRow("large, dark") << QSize(1600, 1000) << true << false << "";
    }

    void fitsTheWindow() {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(bool, armed);
        QFETCH(QString, render);
        setDesktopDark(dark);
        Dashboard d(armed);
        QVERIFY(d.m->aliases().addManual(
            QStringLiteral("the quarterly infrastructure migration retrospective notes"),
            QStringLiteral("Quarterly Infrastructure Migration Retrospective Notes")));
        (void)d.m->aliases().apply(
            QStringLiteral("the quarterly infrastructure migration "
                           "retrospective notes"));
        d.show(size.isEmpty() ? d.window->minimumSizeHint() : size);
        QTRY_VERIFY_WITH_TIMEOUT(d.home->findChild<QWidget*>(QStringLiteral("termRow")), 10000);

        // Once the layout has settled.
        QStringList faults;
        int texts = 0;
        auto check = [&] {
            faults.clear();
            texts = 0;
            for (QWidget* w : d.home->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w)) continue;
                ++texts;
                const QString why = clipped(w, d.home);
                if (!why.isEmpty()) faults.append(w->objectName() + QStringLiteral(": ") + why);
            }
            return faults.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(check(), qPrintable(faults.join(QStringLiteral("; "))), 10000);
        QVERIFY(texts > 30);
        if (!render.isEmpty()) saveScreen(d.window, render);

        // The main column is taller than the window at its smallest; it scrolls to its end.
        for (auto* area : d.home->findChildren<QScrollArea*>()) {
            const int over = area->widget()->height() - area->viewport()->height();
            QVERIFY(area->widget()->width() <= area->viewport()->width());
            if (over > 0) {
                QVERIFY2(area->verticalScrollBar()->isVisible(), qPrintable(area->objectName()));
                QCOMPARE(area->verticalScrollBar()->maximum(), over);
            }
        }
        if (size.isEmpty()) {
            auto* main = d.home->findChild<QScrollArea*>(QStringLiteral("homeScroll"));
            QVERIFY(main->verticalScrollBar()->maximum() > 0);
        }
    }

    // The key cap and the warning are drawn in the screen's own colours, legible whatever the
    // desktop's scheme was when the window was made.
    void keyCapLegible_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light desktop") << false;
        QTest::newRow("dark desktop") << true;
    }

    void keyCapLegible() {
        QFETCH(bool, dark);
        setDesktopDark(dark);
        Dashboard d(false);
        d.show(d.window->minimumSizeHint());
        const QImage image = d.window->grab().toImage();
        for (const char* name : {"hotkeyCap", "hotkeyWarning", "hotkeyHint"}) {
            auto* w = d.home->findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY(w && w->isVisible());
            const QString why = illegible(w, d.window, image);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

    // The dictionary line breaks, when it must, between its two parts: never inside a word.
    void dictionaryLineKeepsWords_data() {
        QTest::addColumn<int>("english");
        QTest::addColumn<int>("chinese");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("some") << 12 << 30;
        QTest::newRow("more") << 123 << 456;
    }

    void dictionaryLineKeepsWords() {
        QFETCH(int, english);
        QFETCH(int, chinese);
        Dashboard d;
        for (int i = 0; i < english; ++i)
            d.m->lexicon().addManual(QStringLiteral("Term%1").arg(i), QStringLiteral("word"));
        for (int i = 0; i < chinese; ++i)
            d.m->lexicon().addManual(QStringLiteral("词条%1").arg(i), QStringLiteral("word"));
        d.m->refreshLexicon();
        d.rig.scheduler.runUntilIdle();  // the dictionary is read off the main thread
        d.show(d.window->minimumSizeHint());
        auto* line = d.home->findChild<QLabel*>(QStringLiteral("dictionaryLine"));
        const QString words =
            QStringLiteral("英文 %1 · 中文 %2 用于识别后纠正").arg(english).arg(chinese);
        QCOMPARE(line->text().simplified(), words);
        const QStringList lines = shownLines(line);
        QVERIFY2(lines.size() <= 2, qPrintable(lines.join(u'|')));
        QVERIFY2(lines.last().endsWith(QStringLiteral("用于识别后纠正")),
                 qPrintable(lines.join(u'|')));
        QVERIFY2(
            lines.first().startsWith(QStringLiteral("英文 %1 · 中文 %2").arg(english).arg(chinese)),
            qPrintable(lines.join(u'|')));
    }
};

QTEST_MAIN(TestHomeView)
#include "TestHomeView.moc"

// The home screen on a real model: one usage refresh per appearance, the figures, heatmap and
// learning card of a year of use, the hot-key card (its menu, its warning while the hot key is
// not armed), the empty-terms hint, and renders in the light and dark desktop schemes.

#include <sqlite3.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <memory>

#include "ModelRig.h"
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
        QCOMPARE(h.text("dictionaryLine"), QString("英文 0 · 中文 0 用于识别后纠正"));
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
        QCOMPARE(h.find<QPushButton>("hotkeyWarning")->text(),
                 QString("快捷键还没挂上，到设置开权限"));

        h.m->hud().showConverting(QStringLiteral("转写中"), 3);
        QVERIFY(h.m->hud().pill() != Overlay::Pill::hidden);
        QTest::mouseClick(h.find<QPushButton>("hotkeyWarning"), Qt::LeftButton);
        QCOMPARE(h.m->settingsDeepLink(), std::optional(SettingsDeepLink::permissions));
        QCOMPARE(h.m->hud().pill(), Overlay::Pill::hidden);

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
        QCOMPARE(h.text("hotkeyHint"),
                 QString("按住左侧 Alt 说话，松开出字。点一下开始、再点一下或点对勾也可以。"));
        QVERIFY(menu->findChild<QAction*>("leftOption")->isChecked());
        QVERIFY(!menu->findChild<QAction*>("rightOption")->isChecked());
    }

    // A year of use inside the dashboard, in both desktop schemes.
    void yearOfUse() {
        ModelRig rig;
        rig.settings.setValue(QStringLiteral("setupCompleted"), true);
        AppModel& m = rig.start();
        auto* db = m.corpus().database();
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
        QVERIFY(m.aliases().addManual(QStringLiteral("group"), QStringLiteral("Grok")));
        (void)m.aliases().apply(QStringLiteral("group"));

        auto* window = new DashboardWindow(m);
        auto* root = new RootView(m);
        window->setContent(root);
        window->resize(root->minimumSize());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* home = qobject_cast<HomeView*>(root->sectionScreen());
        QVERIFY(home);
        auto text = [home](const char* name) {
            return home->findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        QCOMPARE(text("dictationsValue"), QString("128"));
        QCOMPARE(text("activeDaysValue"), QString("128"));
        QCOMPARE(text("currentStreakValue"), QString("10"));
        QCOMPARE(text("longestStreakValue"), QString("10"));
        // The whole scrolling column too, down to the heatmap.
        auto* column = home->findChild<QWidget*>(QStringLiteral("homeMainColumn"));
        QVERIFY(!isBlank(saveScreen(window, QStringLiteral("home-year-light.png"))));
        QVERIFY(!isBlank(saveScreen(column, QStringLiteral("home-year-column-light.png"))));
        setDesktopDark(true);
        QVERIFY(!isBlank(saveScreen(window, QStringLiteral("home-year-dark.png"))));
        QVERIFY(!isBlank(saveScreen(column, QStringLiteral("home-year-column-dark.png"))));
        window->closeForGood();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestHomeView)
#include "TestHomeView.moc"

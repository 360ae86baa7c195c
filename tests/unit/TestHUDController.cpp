// The overlay on the offscreen platform and virtual time: level bins and bars, the converting
// fill, toasts and their actions, the stage lines, click routing and the window settings that
// keep it from taking the focus. Also writes PNGs of its states into the build's screens/.

#include <QTest>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSignalSpy>

#include <cmath>
#include <thread>

#include "platform/fake/FakeCompositor.h"
#include "platform/fake/VirtualScheduler.h"
#include "ui/overlay/CircleHitView.h"
#include "ui/overlay/FirstMouseView.h"
#include "ui/overlay/HUDController.h"
#include "ui/overlay/LevelBarsView.h"
#include "ui/overlay/NeedKeyHitView.h"
#include "ui/overlay/OverlayPanel.h"
#include "ui/overlay/PassThroughTextField.h"
#include "ui/overlay/PillHitView.h"
#include "ui/overlay/StageBoard.h"

using namespace orvel;
using Bins = HUDController::Bins;
using Pill = HUDController::Pill;

// QtTest stores table values by meta type, so addColumn and QFETCH need Bins declared. The macro
// specialises a Qt template and has to stay outside any namespace.
Q_DECLARE_METATYPE(HUDController::Bins)

namespace {

// One overlay with its own clock and compositor. The order of the members matters: hud is built
// from references to the other two, so they must be constructed before it and destroyed after it.
struct Fixture {
    VirtualScheduler scheduler;
    FakeCompositor compositor{true};
    HUDController hud{scheduler, compositor};

    // Looks a child up by object name and type. A null panel or a name that does not match gives
    // nullptr, and the tests use the result unchecked, so renaming an object in the overlay
    // crashes them here.
    template <typename T>
    T* find(OverlayPanel* panel, const char* name) {
        return panel ? panel->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    // A press where a user would click: through the window, so the widget under the point
    // gets it as on a desktop.
    void click(OverlayPanel* panel, QPoint at) {
        // windowHandle() is null until the panel has a native window, so a panel must have been
        // shown before it is clicked.
        QTest::mousePress(panel->windowHandle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(panel->windowHandle(), Qt::LeftButton, {}, at);
    }
    // Clicks the middle of a view, converted to window coordinates. The static_cast holds just for
    // views that live inside an OverlayPanel.
    void click(QWidget* view) {
        click(static_cast<OverlayPanel*>(view->window()),
              view->mapTo(view->window(), view->rect().center()));
    }
    // What the label displays, which can be a shortened form; hud.toastText() gives the full
    // message.
    QString toastText() { return find<QLabel>(hud.toastPanel(), "hudToastText")->text(); }
};

// Packs samples as 16-bit little-endian bytes whatever the host's byte order. For example -1000 is
// 0xFC18 and becomes 18 FC.
QByteArray pcm(const QList<qint16>& samples) {
    QByteArray out;
    for (qint16 s : samples) {
        out.append(char(s & 0xff));
        out.append(char((s >> 8) & 0xff));
    }
    return out;
}

// Renders the widget itself, so nothing has to be visible on a real screen. A failed QVERIFY
// leaves this helper but not its caller: the test is marked failed and still runs on.
void savePng(QWidget* w, const QString& name) {
    const QString dir = QStringLiteral(ORVEL_SCREENS_DIR);
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(QDir(dir).filePath(name)));
}

}  // namespace

// Slots with a _data partner run once per table row. Those that test static functions need no
// window; the others build a Fixture of their own, so no timer, toast or level carries over
// between tests.
class TestHUDController : public QObject {
    Q_OBJECT

  private slots:
    void bins_data() {
        QTest::addColumn<QList<qint16>>("samples");
        QTest::addColumn<Bins>("bins");
        // Bins without samples stay at zero. The other rows show the scale: a magnitude of 1000
        // gives 8 * 1000 / 32767, about 0.244, and full scale is capped at 1 instead of reaching
        // 8.
        QTest::newRow("no samples") << QList<qint16>{} << Bins{};
        // With fewer samples than bins a chunk is one sample long, so four samples land in bins 0
        // to 3 and the other five stay zero. The sign is dropped: -1000 and 1000 give the same
        // level.
        QTest::newRow("four samples fill four bins")
            << QList<qint16>{32767, 0, -1000, 1000} << Bins{1, 0, 8000 / 32767.0, 8000 / 32767.0};
        QList<qint16> square;
        for (int i = 0; i < 18; ++i) square << (i % 2 ? -32767 : 32767);
        QTest::newRow("full-scale square wave saturates")
            << square << Bins{1, 1, 1, 1, 1, 1, 1, 1, 1};
        // 20 samples: chunks of 2, the last two are not used.
        QList<qint16> tail(20, 0);
        // Opposite signs in one chunk must not cancel: a plain average of these two would be 0.
        // The full-scale pair at the end would push a bin to 1 if it were counted.
        tail[0] = 1000;
        tail[1] = -1000;
        tail[18] = 32767;
        tail[19] = 32767;
        QTest::newRow("samples past nine chunks ignored") << tail << Bins{8000 / 32767.0};
    }
    void bins() {
        QFETCH(QList<qint16>, samples);
        QFETCH(Bins, bins);
        const Bins got = HUDController::bins(samples.constData(), samples.size());
        // The levels are computed fractions, hence the tolerance. The message carries the index of
        // the bin that differs.
        for (size_t i = 0; i < 9; ++i)
            QVERIFY2(std::abs(got[i] - bins[i]) < 1e-9, qPrintable(QString::number(i)));
    }

    // pulse() runs on the audio thread; every buffer moves each level 45 % of the way.
    void pulseSmoothsFromAnotherThread() {
        Fixture f;
        QList<qint16> loud;
        for (int i = 0; i < 18; ++i) loud << (i % 2 ? -32767 : 32767);
        // join() below makes both pulses finish before the levels are read, so the expected values
        // do not depend on thread timing.
        std::thread audio([&] {
            f.hud.pulse(pcm(loud));
            f.hud.pulse(pcm({32767, 0, 0}));  // three samples: bins 0 to 2
        });
        audio.join();
        // Levels rest at 0.16, so one full-scale buffer gives 0.45 + 0.088 = 0.538. The second
        // buffer has sound in bin 0 alone: that level rises to about 0.746, while the silent bins
        // fall to about 0.296.
        const double once = 0.45 + 0.55 * 0.16;
        const Bins levels = f.hud.levels();
        QVERIFY(std::abs(levels[0] - (0.45 + 0.55 * once)) < 1e-9);
        QVERIFY(std::abs(levels[1] - 0.55 * once) < 1e-9);
        QVERIFY(std::abs(levels[8] - 0.55 * once) < 1e-9);
        // A buffer without a whole sample is silence: every level decays.
        f.hud.pulse(QByteArray(1, '\x7f'));
        for (size_t i = 0; i < 9; ++i)
            QVERIFY(std::abs(f.hud.levels()[i] - 0.55 * levels[i]) < 1e-9);
    }

    // The bars are 9.5 apart, so bar 4 starts at 78.25 + 4 * 9.5 = 116.25. The heights fit 7 + 18
    // * level: 9.88 at 0.16 and 25 at 1. The lifted middle bar has the height that a level of 0.14
    // would give.
    void barGeometry_data() {
        QTest::addColumn<int>("i");
        QTest::addColumn<double>("level");
        QTest::addColumn<QRectF>("bar");
        // Centred in the band above the mode pill: at y = 15 in a pill 52 high.
        QTest::newRow("resting level") << 0 << 0.16 << QRectF(78.25, 15 - 4.94, 3.5, 9.88);
        QTest::newRow("idle lifts the middle bar")
            << 4 << 0.0 << QRectF(116.25, 15 - 4.76, 3.5, 9.52);
        QTest::newRow("full level") << 8 << 1.0 << QRectF(154.25, 2.5, 3.5, 25);
    }
    void barGeometry() {
        QFETCH(int, i);
        QFETCH(double, level);
        QFETCH(QRectF, bar);
        // The width is compared exactly because 3.5 has an exact binary form; the other values are
        // computed and get a tolerance.
        const QRectF r = LevelBarsView::barRect(i, level, 52);
        QVERIFY2(std::abs(r.x() - bar.x()) < 1e-9 && std::abs(r.y() - bar.y()) < 1e-9 &&
                     std::abs(r.height() - bar.height()) < 1e-9 && r.width() == 3.5,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(r.x()).arg(r.y()).arg(r.height())));
    }

    // The fill depends on elapsed / estimate until the estimate is reached. 6.25 / 25 is 0.25 and
    // fills 0.5; 15.625 / 25 is 0.625, halfway from 0.25 to 1, and fills 0.75, halfway from 0.5 to
    // 1.
    void convertingProgress_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("estimate");
        QTest::addColumn<double>("progress");
        QTest::newRow("start") << 0.0 << 25.0 << 0.0;
        QTest::newRow("a quarter of the time fills half") << 6.25 << 25.0 << 0.5;
        QTest::newRow("then more slowly") << 15.625 << 25.0 << 0.75;
        // Past the estimate the value follows elapsed time alone, with 2.2 in the sine per unit:
        // 25 gives 55 and 30 gives 66. The sine term moves the result between 0.92 and 0.96, so
        // the bar keeps stirring without looking finished.
        QTest::newRow("estimate reached: wobble below 0.96")
            << 25.0 << 25.0 << std::max(0.96 - 0.04 * (0.5 + 0.5 * std::sin(55.0)), 0.9);
        QTest::newRow("never below 0.9")
            << 30.0 << 0.001 << std::max(0.96 - 0.04 * (0.5 + 0.5 * std::sin(66.0)), 0.9);
    }
    void convertingProgress() {
        QFETCH(double, elapsed);
        QFETCH(double, estimate);
        QFETCH(double, progress);
        QVERIFY(std::abs(HUDController::convertingProgress(elapsed, estimate) - progress) < 1e-9);
    }

    void convertingPillFillsAndSaysItIsStillWorking() {
        Fixture f;
        // With an estimate of 0 the time is already used up at the first tick, so 100 ms later the
        // progress is expected in its final range.
        f.hud.showConverting(QStringLiteral("转化中"), 0);
        OverlayPanel* pill = f.hud.pillPanel();
        QCOMPARE(pill->size(), QSize(148, 32));
        QVERIFY(!f.find<CircleHitView>(pill, "hudConfirm")->isVisible());
        QVERIFY(f.find<CircleHitView>(pill, "hudCancel")->isVisible());
        QCOMPARE(f.find<CircleHitView>(pill, "hudCancel")->geometry(), QRect(6, 4, 24, 24));
        QVERIFY(!f.find<PillHitView>(pill, "hudMode")->isVisible());
        f.scheduler.advance(Duration(100));
        QVERIFY(f.hud.progress() >= 0.9 && f.hud.progress() <= 0.96);
        // The painted fill has to follow progress() in proportion to the pill's width, here 148.
        QCOMPARE(pill->findChild<FirstMouseView*>()->fillWidth(), 148 * f.hud.progress());
        // This pointer is used across a second showConverting() and a hidePill(), so the pill has
        // to keep its label and change the text rather than rebuild its children.
        auto* label = f.find<QLabel>(pill, "hudThinking");
        QCOMPARE(label->text(), QStringLiteral("转化中"));
        // 8100 ms after showing, the default text has given way to the "still working" one; at 100
        // ms it had not.
        f.scheduler.advance(Duration(8000));
        QCOMPARE(label->text(), QStringLiteral("还在转"));
        savePng(pill, QStringLiteral("overlay-converting.png"));

        // A caller's own message is never replaced; hiding resets the text.
        f.hud.showConverting(QStringLiteral("正在识别"), 25);
        f.scheduler.advance(Duration(9000));
        QCOMPARE(label->text(), QStringLiteral("正在识别"));
        f.hud.hidePill();
        QVERIFY(!pill->isVisible());
        QCOMPARE(label->text(), QStringLiteral("转化中"));
        // Hiding must also cancel the animation timer, or the hidden pill would go on ticking.
        QCOMPARE(f.scheduler.pendingTimers(), size_t(0));
    }

    // Follows the listening pill from show to hide: its title, its geometry, its place on the
    // screen and its single timer.
    void listeningPillShowsLevelsAndMode() {
        Fixture f;
        QSignalSpy hidden(&f.hud, &HUDController::onToastHidden);
        f.hud.showListening(QString(), QStringLiteral("整理"));
        QCOMPARE(hidden.count(), 1);  // any toast ends, shown or not
        OverlayPanel* pill = f.hud.pillPanel();
        QVERIFY(pill->isVisible());
        QCOMPARE(pill->size(), QSize(236, 52));
        QCOMPARE(f.find<PillHitView>(pill, "hudMode")->title(), QStringLiteral("整理"));
        // With a listen mode set, the title becomes both labels joined by " · "; above, with an
        // empty one, it was the output label alone, without a separator.
        f.hud.setListenMode(QStringLiteral("在线"));
        f.hud.setOutputModeLabel(QStringLiteral("原话"));
        f.hud.refreshModeLabel();
        QCOMPARE(f.find<PillHitView>(pill, "hudMode")->title(), QStringLiteral("在线 · 原话"));
        QCOMPARE(f.find<CircleHitView>(pill, "hudCancel")->geometry(), QRect(10, 10, 32, 32));
        QCOMPARE(f.find<CircleHitView>(pill, "hudConfirm")->geometry(), QRect(194, 10, 32, 32));
        // However loud, no bar reaches the mode pill or a circle.
        for (int i = 0; i < LevelBarsView::count; ++i) {
            const QRectF loudest = LevelBarsView::barRect(i, 1.0, pill->height());
            for (const char* name : {"hudMode", "hudCancel", "hudConfirm"}) {
                const QRectF other = pill->findChild<QWidget*>(QLatin1String(name))->geometry();
                QVERIFY2(!loudest.intersects(other), name);
            }
        }

        const QRect area = pill->screen()->availableGeometry();
        QCOMPARE(pill->geometry().center().x(), area.center().x());
        // QRect::bottom() is one less than the real edge, hence the + 1 on both sides. In an area
        // that ends at y = 800 the pill would end at 720.
        QCOMPARE(pill->geometry().bottom() + 1, area.bottom() + 1 - 80);

        QList<qint16> voice;
        // 900 samples make nine chunks of 100, and the integer division i / 100 raises the
        // amplitude by 400 from chunk to chunk, from 400 to 3600. The picture therefore shows bars
        // of different heights.
        for (int i = 0; i < 900; ++i) voice << qint16(std::sin(i * 0.3) * 400 * (1 + i / 100));
        // Four equal buffers bring a level about 91 % of the way to its target, as 0.55 to the
        // fourth power is about 0.09.
        for (int i = 0; i < 4; ++i) f.hud.pulse(pcm(voice));
        f.scheduler.advance(Duration(40));
        savePng(pill, QStringLiteral("overlay-listening.png"));
        QVERIFY(f.scheduler.pendingTimers() == 1);
        f.hud.hidePill();
        // Hiding puts the levels back to rest, so the next dictation does not open with the last
        // one's bars.
        QCOMPARE(f.hud.levels()[0], 0.16);
        QCOMPARE(f.scheduler.pendingTimers(), size_t(0));
    }

    // Compact wins over the action flag and gives the narrowest toast. The label starts at x 38
    // and, with one button, ends where the button begins: 38 + 244 = 282 = 360 - 78. Without a
    // button it stops 12 before the edge: 38 + 230 = 268.
    void toastLayout_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("action");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("labelWidth");
        QTest::newRow("compact") << true << true << false << 176 << 60;
        QTest::newRow("two actions") << false << true << true << 410 << 140;
        QTest::newRow("one action") << false << true << false << 360 << 244;
        QTest::newRow("no action") << false << false << false << 280 << 230;
    }
    void toastLayout() {
        QFETCH(bool, compact);
        QFETCH(bool, action);
        QFETCH(bool, secondary);
        QFETCH(int, width);
        QFETCH(int, labelWidth);
        const auto l = HUDController::toastLayout(compact, action, secondary);
        QCOMPARE(l.width, width);
        QCOMPARE(l.label, QRect(38, 13, labelWidth, 18));
        // Both button rectangles are computed even for toasts that do not show them, and may then
        // overlap the label or start at a negative x: 176 - 218 is -42. Whoever applies the layout
        // must hide the unused buttons.
        QCOMPARE(l.action, QRect(width - 78, 8, 66, 28));
        QCOMPARE(l.secondary, QRect(width - 218, 8, 132, 28));
    }

    // The signal columns hold names that must match the strings given to watch() in the test. An
    // empty secondary title means that the second button is hidden.
    void fixedToasts_data() {
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("autoHideMs");  // 0: stays
        QTest::addColumn<QString>("actionSignal");
        QTest::addColumn<QString>("secondarySignal");
        QTest::newRow("unverified, quiet") << "quiet"
                                           << "已输入"
                                           << "复制"
                                           << "" << 176 << 500 << "onCopyUnverified"
                                           << "";
        QTest::newRow("unverified, confirm allowed")
            << "confirm"
            << "字出现了吗？"
            << "已出现"
            << "没出现，复制" << 410 << 0 << "onConfirmUnverified"
            << "onCopyUnverified";
        QTest::newRow("unverified") << "unverified"
                                    << "已尝试输入，无法验证"
                                    << "复制"
                                    << "" << 360 << 0 << "onCopyUnverified"
                                    << "";
        QTest::newRow("cancelled") << "cancelled"
                                   << "转录已取消"
                                   << "撤销"
                                   << "" << 360 << 0 << "onUndo"
                                   << "";
        QTest::newRow("inserted") << "inserted"
                                  << "已插入"
                                  << "听错了"
                                  << "" << 360 << 6000 << "onHeardWrong"
                                  << "";
        QTest::newRow("update") << "update"
                                << "有新版本，可安装更新"
                                << "安装"
                                << "" << 360 << 0 << "onInstallUpdate"
                                << "";
    }
    void fixedToasts() {
        QFETCH(QString, toast);
        QFETCH(QString, text);
        QFETCH(QString, action);
        QFETCH(QString, secondary);
        QFETCH(int, width);
        QFETCH(int, autoHideMs);
        QFETCH(QString, actionSignal);
        QFETCH(QString, secondarySignal);
        Fixture f;
        // Kept as a lambda because a toast closes on a click or a timeout, and the test needs the
        // same one again for its next step.
        const auto show = [&] {
            if (toast == "quiet") f.hud.showUnverifiedToast(true, true);  // quiet wins
            if (toast == "confirm") f.hud.showUnverifiedToast(false, true);
            if (toast == "unverified") f.hud.showUnverifiedToast(false, false);
            if (toast == "cancelled") f.hud.showCanceledToast();
            if (toast == "inserted") f.hud.showInsertedHeardWrongToast();
            if (toast == "update") f.hud.showUpdateAvailableToast();
        };
        // Counts emissions by signal name. Comparing the whole map checks two things at once: the
        // expected signal came exactly once, and no other watched signal came with it.
        QMap<QString, int> counts;
        const auto watch = [&](const char* name, auto signal) {
            connect(&f.hud, signal, this, [&counts, name] { counts[QString::fromLatin1(name)]++; });
        };
        watch("onCopyUnverified", &HUDController::onCopyUnverified);
        watch("onConfirmUnverified", &HUDController::onConfirmUnverified);
        watch("onUndo", &HUDController::onUndo);
        watch("onHeardWrong", &HUDController::onHeardWrong);
        watch("onInstallUpdate", &HUDController::onInstallUpdate);
        // No row expects this one. It is watched so that a toast button that also cancels the
        // dictation would fail the comparison.
        watch("onCancel", &HUDController::onCancel);

        show();
        OverlayPanel* panel = f.hud.toastPanel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->width(), width);
        QCOMPARE(f.toastText(), text);
        auto* first = f.find<PillHitView>(panel, "hudToastAction");
        auto* second = f.find<PillHitView>(panel, "hudToastSecondary");
        QCOMPARE(first->title(), action);
        QCOMPARE(second->isVisible(), !secondary.isEmpty());
        if (!secondary.isEmpty()) {
            QCOMPARE(second->title(), secondary);
            savePng(panel, QStringLiteral("overlay-toast-two-actions.png"));
        }
        if (autoHideMs) {
            // Tests both sides of the limit: one millisecond early the toast is still there, and
            // at the exact time it is gone. It is then shown again for the click below.
            f.scheduler.advance(Duration(autoHideMs - 1));
            QVERIFY(panel->isVisible());
            f.scheduler.advance(Duration(1));
            QVERIFY(!panel->isVisible());
            show();
        } else {
            // A toast without a time limit has to outlast a full minute of virtual time.
            f.scheduler.advance(Duration(60000));
            QVERIFY(panel->isVisible());
        }

        f.click(first);
        QVERIFY(!panel->isVisible());
        QCOMPARE(counts, (QMap<QString, int>{{actionSignal, 1}}));
        if (!secondary.isEmpty()) {
            counts.clear();
            // The first click closed the toast and was counted, so the second button needs a fresh
            // toast and an empty map.
            show();
            f.click(second);
            QCOMPARE(counts, (QMap<QString, int>{{secondarySignal, 1}}));
        }
    }

    // Fixes the order on a click: the toast hides, onToastHidden is emitted, and then the callback
    // runs. The callback records what it sees, since checking after the click could not tell the
    // order.
    void toastActionRunsAfterTheToastHid() {
        Fixture f;
        QSignalSpy hidden(&f.hud, &HUDController::onToastHidden);
        int ran = 0;
        bool visibleWhenRun = true;
        // -1 cannot be a signal count, so it shows that the callback has not run yet.
        qsizetype hiddenWhenRun = -1;
        // The last argument is the callback of the hudToastAction button. The markup in the
        // message must appear literally, which is why the label's format is checked next.
        f.hud.showToast(QStringLiteral("<b>x</b>"), QStringLiteral("好"), {}, false, std::nullopt,
                        {}, [&] {
                            ++ran;
                            visibleWhenRun = f.hud.isToastVisible();
                            hiddenWhenRun = hidden.count();
                        });
        QCOMPARE(f.find<QLabel>(f.hud.toastPanel(), "hudToastText")->textFormat(), Qt::PlainText);
        // The text and the icon take no click.
        f.click(f.hud.toastPanel(), QPoint(45, 22));
        // x = 20 lies left of the label, which starts at 38, and x = 45 lies inside it.
        f.click(f.hud.toastPanel(), QPoint(20, 22));
        QCOMPARE(ran, 0);
        QVERIFY(f.hud.isToastVisible());
        f.click(f.find<PillHitView>(f.hud.toastPanel(), "hudToastAction"));
        QCOMPARE(ran, 1);
        QVERIFY(!visibleWhenRun);
        QCOMPARE(hiddenWhenRun, 1);
    }

    void aHiddenActionLetsTheClickThrough() {
        Fixture f;
        int ran = 0;
        // An empty title hides a button even though a callback was passed. Both callbacks raise
        // the same counter, so either one running would be noticed.
        f.hud.showToast(
            QStringLiteral("提示"), QString(), QString(), false, std::nullopt, [&] { ++ran; },
            [&] { ++ran; });
        OverlayPanel* panel = f.hud.toastPanel();
        QCOMPARE(panel->width(), 280);
        auto* action = f.find<PillHitView>(panel, "hudToastAction");
        QVERIFY(!action->isVisible());
        // geometry() still gives the rectangle of a hidden widget, so this aims at the spot where
        // the button would be.
        const QPoint where = action->geometry().center();
        // The hit test has to skip hidden views, or an invisible button would take the click.
        QCOMPARE(OverlayPanel::clickableView(panel, where), nullptr);
        f.click(panel, where);
        QCOMPARE(ran, 0);
        QVERIFY(panel->isVisible());
    }

    void pillActionsEmitOnceAndDisabledCirclesSwallow() {
        Fixture f;
        QSignalSpy cancel(&f.hud, &HUDController::onCancel);
        QSignalSpy confirm(&f.hud, &HUDController::onConfirm);
        QSignalSpy mode(&f.hud, &HUDController::onOutputMode);
        QSignalSpy needKey(&f.hud, &HUDController::onNeedKey);
        f.hud.showListening(QStringLiteral("在线"), QStringLiteral("整理"));
        OverlayPanel* pill = f.hud.pillPanel();
        f.click(f.find<CircleHitView>(pill, "hudCancel"));
        f.click(f.find<CircleHitView>(pill, "hudConfirm"));
        f.click(f.find<PillHitView>(pill, "hudMode"));
        // x = 60 lies between the cancel circle, which ends at 42, and the first bar at 78.25.
        f.click(pill, QPoint(60, 10));  // background: nothing
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(confirm.count(), 1);
        QCOMPARE(mode.count(), 1);
        QCOMPARE(needKey.count(), 0);

        f.hud.setNeedKeyShown(true);
        // The same point as the first cancel click now reaches the need-key view, so that view has
        // to lie over the circle while it is shown. The cancel count stays at 1.
        f.click(f.find<CircleHitView>(pill, "hudCancel"));
        QCOMPARE(needKey.count(), 1);
        QCOMPARE(cancel.count(), 1);
        f.hud.setNeedKeyShown(false);

        // A disabled circle over another button takes the click and reports nothing.
        auto* circle = f.find<CircleHitView>(pill, "hudCancel");
        // The parent widget owns this view. It gets the circle's exact geometry, and the circle is
        // raised after it is shown, so the circle is on top and a click that fell through would be
        // counted below.
        auto* under = new NeedKeyHitView(circle->parentWidget());
        under->setGeometry(circle->geometry());
        under->show();
        circle->raise();
        QSignalSpy underClicks(under, &NeedKeyHitView::clicked);
        circle->setClickEnabled(false);
        f.click(circle);
        QCOMPARE(cancel.count(), 1);
        QCOMPARE(underClicks.count(), 0);
        // The hit test returns the circle although it is disabled: being disabled stops the
        // signal, not the hit.
        QCOMPARE(OverlayPanel::clickableView(pill, circle->geometry().center()), circle);
    }

    // A toast during a dictation puts the pill aside only while it shows.
    void aToastDuringListeningGivesThePillBack() {
        Fixture f;
        QSignalSpy hidden(&f.hud, &HUDController::onToastHidden);
        f.hud.showListening(QString(), QStringLiteral("整理"));
        // showListening() itself reports a hidden toast, which would spoil the counts below.
        hidden.clear();
        int continued = 0;
        f.hud.showKeepGoingToast(5, [&] { ++continued; });
        QCOMPARE(f.toastText(), QStringLiteral("已经说了 5 分钟，还要继续吗"));
        QVERIFY(!f.hud.pillPanel()->isVisible());
        // No timer is left at all: the bars stopped with the pill, and this toast has no time
        // limit of its own.
        QCOMPARE(f.scheduler.pendingTimers(), size_t(0));
        f.click(f.find<PillHitView>(f.hud.toastPanel(), "hudToastAction"));
        QCOMPARE(continued, 1);
        QVERIFY(f.hud.pillPanel()->isVisible());
        QCOMPARE(f.hud.pill(), Pill::listening);
        QCOMPARE(hidden.count(), 1);
        // The signal carries the pill state that applies once the toast is gone, so a receiver can
        // tell whether a dictation is still on display.
        QCOMPARE(hidden.first().first().value<Pill>(), Pill::listening);
        // The bars run again.
        QCOMPARE(f.scheduler.pendingTimers(), size_t(1));

        // A warning that closes by itself does the same; a pill hidden meanwhile stays hidden.
        f.hud.showToast(QStringLiteral("实时保存失败"), {}, {}, false, 2.0, {}, {});
        f.scheduler.advance(Duration(2000));
        QVERIFY(f.hud.pillPanel()->isVisible());
        f.hud.showCanceledToast();
        // Called while the toast covers the pill, this changes the state the toast would return
        // to. hideToast() then has nothing to bring back and reports Pill::hidden.
        f.hud.hidePill();
        f.hud.hideToast();
        QVERIFY(!f.hud.pillPanel()->isVisible());
        QCOMPARE(hidden.last().first().value<Pill>(), Pill::hidden);
    }

    // A line takes 18 and the margins 16 together: 18 + 16 = 34 for one line and 3 * 18 + 16 = 70
    // for three. An empty list keeps the height of one line.
    void stageLines_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("height");
        QTest::newRow("none keeps one line") << QStringList{} << 34;
        QTest::newRow("three stages")
            << StageTiming::formattedLines(StageBoard::stages, {}, {}) << 70;
    }
    void stageLines() {
        QFETCH(QStringList, lines);
        QFETCH(int, height);
        Fixture f;
        f.hud.showStageLines(lines);
        OverlayPanel* panel = f.hud.stagePanel();
        QCOMPARE(panel->size(), QSize(280, height));
        QCOMPARE(f.find<QLabel>(panel, "hudStageText")->text(), lines.join('\n'));
        QCOMPARE(f.find<QLabel>(panel, "hudStageText")->geometry(), QRect(14, 8, 252, height - 16));
        const QRect area = panel->screen()->availableGeometry();
        // The stage panel ends 124 above the bottom of the available area, measured to the real
        // edge as for the pill.
        QCOMPARE(panel->geometry().bottom() + 1, area.bottom() + 1 - 124);
        // The same lines while shown leave it where it is.
        panel->move(panel->pos() + QPoint(5, 0));
        const QPoint moved = panel->pos();
        f.hud.showStageLines(lines);
        QCOMPARE(panel->pos(), moved);
        // In the row without lines this adds the first one and the height stays 34, yet the panel
        // must move back. It is the text that decides about a new placement, not the size.
        f.hud.showStageLines(lines + QStringList{QStringLiteral("x")});
        QVERIFY(panel->pos() != moved);
    }

    // While a stage runs, its line counts up every 0.1 s; the refresh ends with the stage.
    void stageBoardRefreshesWhileAStageRuns() {
        Fixture f;
        StageBoard board(f.scheduler, f.hud);
        StageTiming timing;
        timing.captureMs = 2300;
        timing.running = StageTiming::Stage::stt;
        // Taken from the virtual clock, since elapsed time is measured against the same scheduler.
        timing.runningSince = f.scheduler.now();
        // The board gets a function, not a copy, and asks it again at each refresh. The changes
        // made to timing below reach it that way.
        board.show([&] { return timing; });
        auto* label = f.find<QLabel>(f.hud.stagePanel(), "hudStageText");
        QCOMPARE(label->text(), QStringLiteral("语音获取  2.3 秒\n语音转文字  …\n整理  没走"));
        // The refreshes fall on multiples of 100 ms, so the last one came at 1200 ms and the line
        // reads 1.2, although 1250 ms have passed.
        f.scheduler.advance(Duration(1250));
        QCOMPARE(label->text(), QStringLiteral("语音获取  2.3 秒\n语音转文字  1.2 秒\n整理  没走"));
        savePng(f.hud.stagePanel(), QStringLiteral("overlay-stage-board.png"));
        // Sealing needs the running stage and its start time, so it has to come before the two
        // resets. In the other order the 1250 ms would be lost.
        timing.sealRunning(f.scheduler.now());
        timing.running.reset();
        timing.runningSince.reset();
        // The next refresh falls within these 100 ms, finds no running stage, writes the sealed
        // time and ends the refreshing.
        f.scheduler.advance(Duration(100));
        QVERIFY(!board.isRefreshing());
        QCOMPARE(label->text(), QStringLiteral("语音获取  2.3 秒\n语音转文字  ") +
                                    StageTiming::format(1250) + QStringLiteral("\n整理  没走"));
        // The panel outlives the refresh, so the finished times stay readable until stop() hides
        // it.
        board.stop();
        QVERIFY(!f.hud.stagePanel()->isVisible());
    }

    // A line longer than the layout's label widens the toast; past the widest toast it ends in
    // an ellipsis; a compact toast keeps its size.
    void longLinesWidenTheToast() {
        Fixture f;
        const QString line = QStringLiteral("识别没成功。本机没有听写语言，可到系统设置下载");
        f.hud.showToast(line, {}, {}, false, std::nullopt, {}, {});
        OverlayPanel* panel = f.hud.toastPanel();
        auto* label = f.find<QLabel>(panel, "hudToastText");
        QVERIFY(panel->width() > 280);
        // Measured with the label's own font, so the test holds whatever font the machine has.
        QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->width());
        // The label grows with the toast and keeps the same distance of 12 to the right edge as in
        // the fixed layout.
        QCOMPARE(label->geometry().right() + 1, panel->width() - 12);

        const QString endless = line.repeated(6);
        f.hud.showToast(endless, QStringLiteral("复制"), {}, false, std::nullopt, {}, {});
        QCOMPARE(panel->width(), HUDController::kToastMaxWidth);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        // Shortening touches just the label; the controller keeps the whole message.
        QCOMPARE(f.hud.toastText(), endless);

        f.hud.showToast(line, QStringLiteral("复制"), {}, true, std::nullopt, {}, {});
        QCOMPARE(panel->width(), 176);
    }

    // Checks the window settings of all three panels, then how their shape follows the compositor.
    void windowsNeverTakeTheFocus() {
        Fixture f;
        // Set before anything is shown, since the panels take their shape from the compositor's
        // state at that time.
        f.compositor.running = false;
        f.hud.showListening(QString(), QStringLiteral("整理"));
        f.hud.showStageLines({QStringLiteral("x")});
        f.hud.showCanceledToast();
        for (OverlayPanel* panel : {f.hud.pillPanel(), f.hud.toastPanel(), f.hud.stagePanel()}) {
            const Qt::WindowFlags flags = panel->windowFlags();
            QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
            QVERIFY(flags.testFlag(Qt::X11BypassWindowManagerHint));
            QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
            QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
            QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
            // The children are checked too, because a click goes to the child under the pointer
            // and its own policy would decide about the focus.
            for (QWidget* w : panel->findChildren<QWidget*>())
                QCOMPARE(w->focusPolicy(), Qt::NoFocus);
            // Without a compositing manager the window is cut to its shape.
            QVERIFY(panel->isShaped());
            // The corner pixel must be cut away and the centre kept, which rules out an empty mask
            // as well as a full rectangle.
            QVERIFY(!panel->mask().contains(QPoint(0, 0)));
            QVERIFY(panel->mask().contains(panel->rect().center()));
        }
        // The stage panel has nothing to click and lets input pass to the window below; the toast
        // has buttons and must receive it.
        QVERIFY(f.hud.stagePanel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(!f.hud.toastPanel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(QApplication::focusWidget() == nullptr);

        // The change is picked up when the pill is shown again: the old mask must be removed, not
        // just left unused, or the pill would stay cut.
        f.compositor.running = true;
        f.hud.hidePill();
        f.hud.showConverting(QStringLiteral("转化中"), 3);
        QVERIFY(!f.hud.pillPanel()->isShaped());
        QVERIFY(f.hud.pillPanel()->mask().isEmpty());
    }
};

// This main creates the application object that widgets need before any of them is constructed.
QTEST_MAIN(TestHUDController)
#include "TestHUDController.moc"

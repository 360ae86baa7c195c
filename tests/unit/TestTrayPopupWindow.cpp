// The tray popup opens beside the tray item, on screen, and is a window that never takes the
// keyboard, yet closes as a menu does; the tray item's label turns red while a dictation listens
// and otherwise follows the appearance.

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "ModelRig.h"
#include "platform/linux/QtAppShell.h"
#include "ui/tray/TrayItem.h"
#include "ui/tray/TrayPopupWindow.h"

using namespace orvel;
using namespace orvel::test;

namespace {

bool hasRed(const QIcon& icon) {
    const QImage image = icon.pixmap(22, 22).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.red() > 200 && c.green() < 120 && c.blue() < 120) return true;
        }
    }
    return false;
}

// The colour of the label's fully covered pixels: the glyph's own ink, not its smoothed edge.
QColor inkOf(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) return c;
        }
    }
    return {};
}

QPalette withInk(const QColor& ink) {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::WindowText, ink);
    return p;
}

}  // namespace

class TestTrayPopupWindow : public QObject {
    Q_OBJECT

  private slots:
    void placement_data() {
        QTest::addColumn<QRect>("item");
        QTest::addColumn<QPoint>("expected");
        // A 320 x 200 popup on a 1280 x 800 screen.
        QTest::newRow("top right: under the item, right edges aligned")
            << QRect(1200, 0, 22, 22) << QPoint(1222 - 320, 26);
        QTest::newRow("top, at the screen's right edge: kept on screen")
            << QRect(1270, 0, 22, 22) << QPoint(1280 - 320, 26);
        QTest::newRow("top left: kept on screen") << QRect(10, 0, 22, 22) << QPoint(0, 26);
        QTest::newRow("bottom: above the item")
            << QRect(600, 778, 22, 22) << QPoint(622 - 320, 778 - 4 - 200);
    }
    void placement() {
        QFETCH(QRect, item);
        QFETCH(QPoint, expected);
        QCOMPARE(TrayPopupWindow::placement(item, QSize(320, 200), QRect(0, 0, 1280, 800)),
                 expected);
    }

    void neverTakesTheKeyboard() {
        TrayPopupWindow popup;
        auto* content = new QWidget;
        content->setFixedSize(320, 200);
        popup.setContent(content);
        QSignalSpy shown(&popup, &TrayPopupWindow::shown);
        popup.toggleAt(QRect(100, 0, 22, 22));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(popup.pos(), QPoint(0, 26));
        QVERIFY(popup.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        // A popup-type window would grab the keyboard and the pointer.
        QCOMPARE(popup.windowType(), Qt::Tool);
        QVERIFY(popup.testAttribute(Qt::WA_ShowWithoutActivating));
        popup.toggleAt(QRect(100, 0, 22, 22));
        QVERIFY(!popup.isVisible());
    }

    // The content is made right before the first showing, once, and that showing is already
    // sized and placed by it.
    void contentIsMadeWhenFirstShown() {
        TrayPopupWindow popup;
        int made = 0;
        popup.setContentWhenShown([&made] {
            ++made;
            auto* content = new QWidget;
            content->setFixedSize(320, 200);
            return content;
        });
        QCOMPARE(made, 0);
        QVERIFY(!popup.content());
        const QRect bottomItem(600, 778, 22, 22);
        popup.showAt(bottomItem);
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(made, 1);
        QCOMPARE(popup.size(), QSize(320, 200));
        QCOMPARE(popup.pos(), TrayPopupWindow::placement(bottomItem, QSize(320, 200),
                                                         popup.screen()->availableGeometry()));
        popup.toggleAt(bottomItem);
        popup.toggleAt(bottomItem);
        QCOMPARE(made, 1);
    }

    // Content that grows or shrinks while the popup is open (a status coming and going) resizes
    // the popup, which stays at its item: above a bottom item its lower edge stays put.
    void followsItsContentWhileOpen() {
        TrayPopupWindow popup;
        auto* content = new QWidget;
        content->setFixedSize(320, 200);
        popup.setContent(content);
        const QRect bottomItem(600, 778, 22, 22);
        popup.showAt(bottomItem);
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const int bottom = popup.geometry().bottom();
        for (int height : {260, 180}) {
            content->setFixedHeight(height);
            QTRY_COMPARE(popup.height(), height);
            QCOMPARE(popup.geometry().bottom(), bottom);
            QCOMPARE(popup.pos(), TrayPopupWindow::placement(bottomItem, QSize(320, height),
                                                             popup.screen()->availableGeometry()));
        }
    }

    // Escape anywhere, a click outside it, another window activated or a dictation starting
    // closes the popup; a click in it or on its item, a wheel step or another key leaves it.
    void closesWhenDismissed_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("a click in another window") << "click outside" << true;
        QTest::newRow("another window activated") << "activation" << true;
        QTest::newRow("a dictation starts") << "dictation" << true;
        QTest::newRow("a click in it") << "click inside" << false;
        QTest::newRow("a click on its item") << "click item" << false;
        QTest::newRow("a wheel step elsewhere") << "wheel outside" << false;
        QTest::newRow("another key") << "other key" << false;
    }
    void closesWhenDismissed() {
        QFETCH(QString, event);
        QFETCH(bool, closes);
        ModelRig rig;
        AppModel& model = rig.start();
        TrayPopupWindow popup;
        auto* content = new QWidget;
        content->setFixedSize(320, 200);
        popup.setContent(content);
        popup.closeWhenDismissed(model, rig.workspace);
        const QRect item(100, 0, 22, 22);
        popup.showAt(item);
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QPoint outside = popup.frameGeometry().bottomRight() + QPoint(100, 100);
        // The desktop reports a press without a position: the pointer is where it happened.
        const auto press = [&](QPoint at, int button) {
            QCursor::setPos(at);
            rig.keys.send({KeyEdge::Key::button, true, false, false, button});
        };
        if (event == QLatin1String("escape")) {
            rig.escape();
        } else if (event == QLatin1String("click outside")) {
            press(outside, 1);
        } else if (event == QLatin1String("activation")) {
            rig.workspace.bringToFront({.pid = 7, .bundleId = QStringLiteral("editor")});
        } else if (event == QLatin1String("dictation")) {
            rig.alt(true);
            QVERIFY(rig.settle([&] { return model.isListening(); }));
        } else if (event == QLatin1String("click inside")) {
            press(popup.frameGeometry().center(), 1);
        } else if (event == QLatin1String("click item")) {
            press(item.center(), 1);
        } else if (event == QLatin1String("wheel outside")) {
            press(outside, 4);
        } else {
            rig.otherKey();
        }
        QCoreApplication::processEvents();
        QCOMPARE(popup.isVisible(), !closes);
        if (model.isListening()) {
            rig.escape();
            QVERIFY(rig.settle([&] { return !model.isListening(); }));
        }
    }

    void theLabelIsRedWhileListening() {
        QVERIFY(hasRed(TrayItem::label(true)));
        QVERIFY(!hasRed(TrayItem::label(false)));
        ModelRig rig;
        AppModel& model = rig.start();
        TrayItem item(model);
        QVERIFY(!item.listeningLook());
        rig.alt(true);
        QVERIFY(rig.settle([&] { return model.isListening(); }));
        QVERIFY(item.listeningLook());
        rig.escape();
        QVERIFY(rig.settle([&] { return !model.isListening(); }));
        QVERIFY(!item.listeningLook());
        QCOMPARE(item.menu().actions().last()->text(), QStringLiteral("退出 Orvel"));
    }

    // The idle label is redrawn in the new text colour when the appearance setting or the
    // desktop's light/dark switch replaces the palette, without waiting for a dictation.
    void theIdleLabelFollowsTheAppearance_data() {
        QTest::addColumn<QColor>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QColor>("expected");
        const QColor black(Qt::black);
        const QColor white(Qt::white);
        QTest::newRow("setting: dark") << black << "dark" << white;
        QTest::newRow("setting: light") << white << "light" << black;
        QTest::newRow("desktop switches to dark") << black << "desktop" << white;
        QTest::newRow("desktop switches to light") << white << "desktop" << black;
    }
    void theIdleLabelFollowsTheAppearance() {
        QFETCH(QColor, before);
        QFETCH(QString, change);
        QFETCH(QColor, expected);
        QApplication::setPalette(withInk(before));
        ModelRig rig;
        AppModel& model = rig.start();
        TrayItem item(model);
        QCOMPARE(inkOf(item.icon()), before);
        if (change == QLatin1String("desktop")) {
            QApplication::setPalette(withInk(expected));
        } else {
            QtAppShell shell;
            shell.applyAppearance(change);
        }
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), expected);
        QCOMPARE(inkOf(item.icon()), expected);
        QVERIFY(!item.listeningLook());
        QApplication::setPalette(QPalette());
    }
};

QTEST_MAIN(TestTrayPopupWindow)
#include "TestTrayPopupWindow.moc"

// The two capsule buttons: drawn more transparent while pressed, unchanged when disabled, and
// clickable on the whole capsule but not outside it.

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OutlinePillButtonStyle.h"

using namespace orvel;

Q_DECLARE_METATYPE(orvel::PaletteRole)

namespace {

// A grey backdrop shows how transparent the button is drawn.
constexpr int backdrop = 128;

struct Stage {
    QWidget host;
    CapsuleButton* button = nullptr;

    explicit Stage(bool allow) {
        QPalette p = host.palette();
        p.setColor(QPalette::Window, QColor(backdrop, backdrop, backdrop));
        host.setPalette(p);
        host.setAutoFillBackground(true);
        if (allow) {
            button = new AllowButtonStyle(QStringLiteral("继续"), &host);
        } else {
            button = new OutlinePillButtonStyle(QStringLiteral("取消"), &host);
        }
        button->resize(button->sizeHint() + QSize(40, 0));  // room beside the label
        button->move(10, 10);
        host.resize(button->width() + 20, button->height() + 20);
    }

    // Inside the capsule, level with its top padding and clear of the label and outline.
    QPoint capsulePoint() const { return {button->width() / 2, 4}; }
    int greyAt(QPoint inButton) {
        const QImage image = host.grab().toImage();
        return qGray(image.pixel(button->mapTo(&host, inButton)));
    }
};

}  // namespace

class TestButtonStyles : public QObject {
    Q_OBJECT

  private slots:
    void drawing_data() {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("grey");
        // Black capsule: 80 % over the backdrop while pressed.
        QTest::newRow("allow released") << true << false << true << 0;
        QTest::newRow("allow pressed") << true << true << true << int(0.2 * backdrop);
        QTest::newRow("allow disabled") << true << false << false << 0;
        // White capsule: 75 % over the backdrop while pressed.
        QTest::newRow("outline released") << false << false << true << 255;
        QTest::newRow("outline pressed")
            << false << true << true << int(0.75 * 255 + 0.25 * backdrop);
        QTest::newRow("outline disabled") << false << false << false << 255;
    }
    void drawing() {
        QFETCH(bool, allow);
        QFETCH(bool, down);
        QFETCH(bool, enabled);
        QFETCH(int, grey);
        Stage stage(allow);
        stage.button->setEnabled(enabled);
        stage.button->setDown(down);
        QVERIFY2(qAbs(stage.greyAt(stage.capsulePoint()) - grey) <= 3,
                 qPrintable(QString::number(stage.greyAt(stage.capsulePoint()))));
    }

    // The secondary capsule is outlined in black on its white fill.
    void outline() {
        Stage stage(false);
        const int middle = stage.button->height() / 2;
        QVERIFY(std::min(stage.greyAt(QPoint(0, middle)), stage.greyAt(QPoint(1, middle))) < 100);
        QCOMPARE(stage.greyAt(stage.capsulePoint()), 255);
    }

    void scheme_data() {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<PaletteRole>("fill");
        QTest::addColumn<PaletteRole>("ink");
        QTest::newRow("allow, light")
            << true << false << PaletteRole::inverse << PaletteRole::onInverse;
        QTest::newRow("allow, dark")
            << true << true << PaletteRole::inverse << PaletteRole::onInverse;
        QTest::newRow("outline, light")
            << false << false << PaletteRole::window << PaletteRole::ink;
        QTest::newRow("outline, dark") << false << true << PaletteRole::window << PaletteRole::ink;
    }
    // The capsule and its text take the colours of the scheme the button is drawn in: on a
    // dark screen the primary action is a light capsule with dark text, and the secondary one
    // keeps its text legible on its fill.
    void scheme() {
        QFETCH(bool, allow);
        QFETCH(bool, dark);
        QFETCH(PaletteRole, fill);
        QFETCH(PaletteRole, ink);
        Stage stage(allow);
        stage.host.setPalette(dark ? OrvelColorScheme::dark() : OrvelColorScheme::light());
        const OrvelPalette& scheme = dark ? OrvelPalette::dark() : OrvelPalette::light();
        const QImage image = stage.button->grab().toImage();
        const QColor capsule = image.pixelColor(stage.capsulePoint() * image.devicePixelRatio());
        QCOMPARE(capsule.rgb(), scheme.color(fill).rgb());
        // The label's fully covered pixels are in the ink.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x) {
                inked = image.pixelColor(x, y).rgb() == scheme.color(ink).rgb();
            }
        }
        QVERIFY(inked);
    }

    void hitArea_data() {
        QTest::addColumn<bool>("allow");
        QTest::newRow("allow") << true;
        QTest::newRow("outline") << false;
    }
    void hitArea() {
        QFETCH(bool, allow);
        Stage stage(allow);
        stage.host.show();
        QSignalSpy clicked(stage.button, &QAbstractButton::clicked);
        CapsuleButton* b = stage.button;
        // Outside the label's text, but on the capsule.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->height() / 2, b->height() / 2));
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 6, b->height() / 2));
        QCOMPARE(clicked.count(), 2);
        // The corners of the box lie outside the capsule.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 2, b->height() - 2));
        QCOMPARE(clicked.count(), 2);
        // A disabled button looks the same but takes no click.
        b->setEnabled(false);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        QCOMPARE(clicked.count(), 2);
    }
};

QTEST_MAIN(TestButtonStyles)
#include "TestButtonStyles.moc"

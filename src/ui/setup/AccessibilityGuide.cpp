/*
 * Draws a still picture of a settings entry out of labels and hand-painted shapes. The constructor
 * stacks the words to look for, one entry card and an explanatory note from top to bottom, and
 * Qt's parent links own them all. The card and its switch paint their own shapes, while the guide
 * paints the rounded panel behind them. Colours for those shapes are looked up in the palette at
 * each paint, so no colour is stored here.
 */
#include "AccessibilityGuide.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/AppIcon.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/setup/MicTestView.h"

namespace orvel {

namespace {

// The entry's switch, always drawn off.
class OffSwitch : public QWidget {
  public:
    explicit OffSwitch(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("guideSwitch"));
        // The painting below uses the same 36 by 22 in literal numbers, so the size and the
        // drawing must change together.
        setFixedSize(36, 22);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const OrvelPalette& scheme = OrvelPalette::of(this);
        p.setBrush(scheme.color(PaletteRole::strongFill));
        // A radius of 11 is half the height of 22, which makes both ends full semicircles.
        p.drawRoundedRect(QRectF(0, 0, 36, 22), 11, 11);
        p.setBrush(scheme.color(PaletteRole::field));
        // The 18 pixel knob keeps 2 pixels free above, below and to the left (2 + 18 + 2 = 22).
        // Sitting at the left end is what reads as off; the on position would start at x = 16.
        p.drawEllipse(QRectF(2, 2, 18, 18));
    }
};

// The white card of the entry.
class Entry : public QWidget {
  public:
    explicit Entry(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setPixmap(AppIcon::rounded(24));
        row->addWidget(icon);
        row->addWidget(MicTestView::wrappedLabel(QStringLiteral("Orvel"),
                                                 OrvelTypography::bodyEmphasis(), this, false));
        // The stretch takes all spare width, which keeps the switch at the right edge however wide
        // the card gets.
        row->addStretch(1);
        row->addWidget(new OffSwitch(this));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(OrvelPalette::of(this).color(PaletteRole::window));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

}  // namespace

AccessibilityGuide::AccessibilityGuide(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accessibilityGuide"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(MicTestView::wrappedLabel(QStringLiteral("系统设置"),
                                                OrvelTypography::metadataSemibold(), this, true));
    layout->addWidget(MicTestView::wrappedLabel(QStringLiteral("辅助功能 → 辅助技术"),
                                                OrvelTypography::bodyEmphasis(), this, false));
    layout->addWidget(MicTestView::wrappedLabel(QStringLiteral("允许辅助技术读取应用的输入框"),
                                                OrvelTypography::supporting(), this, true));
    layout->addWidget(new Entry(this));
    // On this desktop "允许" turns the switch on itself; what it cannot do is reach into
    // applications that were already running.
    QLabel* note = MicTestView::wrappedLabel(
        QStringLiteral("点「允许」，Orvel 会直接打开这个开关。打开之前启动的应用要重新启动，"
                       "Orvel 才能读到它们的输入框。"),
        OrvelTypography::supporting(), this, true);
    note->setObjectName(QStringLiteral("guideNote"));
    layout->addWidget(note);
}

void AccessibilityGuide::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelPalette& scheme = OrvelPalette::of(this);
    p.setBrush(scheme.color(PaletteRole::fill));
    p.setPen(QPen(scheme.color(PaletteRole::cardStroke), 1));
    // A 1 pixel pen is centred on the outline, so the rectangle is pulled in by half a pixel on
    // each side. At a width of 300 the outline runs from 0.5 to 299.5 and the stroke covers 0 to
    // 300; without this its outer half would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace orvel

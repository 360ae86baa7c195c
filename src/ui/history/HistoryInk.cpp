/*
 * Colours a widget's text by palette role and keeps it so. set() finds or creates one Keeper per
 * widget, which writes the colour into the palette and, as an event filter, writes it again when
 * that palette changes.
 */
#include "HistoryInk.h"

#include <QEvent>
#include <QWidget>

namespace orvel::HistoryInk {

namespace {

// Kept as a child of the widget it colours; applies the role again after a palette change.
class Keeper : public QObject {
  public:
    Keeper(QWidget* widget, PaletteRole role, double alpha)
        : QObject(widget), widget_(widget), role_(role), alpha_(alpha) {
        setObjectName(QStringLiteral("historyInk"));
        widget->installEventFilter(this);
    }
    void take(PaletteRole role, double alpha) {
        role_ = role;
        alpha_ = alpha;
        apply();
    }
    void apply() {
        // setPalette() below can send a palette change straight back to the filter; the flag stops
        // that from recursing.
        if (applying_) return;
        applying_ = true;
        QPalette p = widget_->palette();
        const QColor ink = of(widget_, role_, alpha_);
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            p.setColor(r, ink);
        widget_->setPalette(p);
        applying_ = false;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::PaletteChange) apply();
        // Never consumes the event, so the widget still reacts to it.
        return false;
    }

  private:
    QWidget* widget_;
    PaletteRole role_;
    double alpha_;
    bool applying_ = false;
};

}  // namespace

QColor of(const QWidget* widget, PaletteRole role, double alpha) {
    QColor c = OrvelPalette::of(widget).color(role);
    // Scales the role's own opacity: 0.8 at alpha 0.5 gives 0.4.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

void set(QWidget* widget, PaletteRole role, double alpha) {
    // Only a keeper carries this name.
    auto* keeper = static_cast<Keeper*>(
        widget->findChild<QObject*>(QStringLiteral("historyInk"), Qt::FindDirectChildrenOnly));
    if (!keeper) keeper = new Keeper(widget, role, alpha);
    keeper->take(role, alpha);
}

}  // namespace orvel::HistoryInk

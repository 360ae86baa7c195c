#pragma once

// What a person sees of a window's texts, measured on the real widgets and the rendered pixels:
// whether each visible text has the room it needs (or wraps, or elides with its whole text in
// the tool tip), whether it lies wholly where it can be seen or scrolled to, and whether its ink
// stands out from what is drawn behind it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace orvel::test {

// WCAG relative luminance of an sRGB colour.
inline double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// WCAG contrast ratio of two colours, 1 to 21.
inline double contrastRatio(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text's ink against its background within `area` of a render: the
// background is the area's most common colour, the ink what stands out most from it. A few of
// the strongest pixels are passed over, so that a stray pixel (the tip of an outline, a speck of
// anti-aliasing at a border) cannot stand in for a whole text; a glyph's strokes give far more.
// Nothing when the area is too small to hold a line of text.
inline std::optional<double> inkContrast(const QImage& render, const QRect& area) {
    const QRect box = area & render.rect();
    if (box.width() < 4 || box.height() < 6) return std::nullopt;
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(render.constScanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) ++counts[line[x] | 0xff000000u];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    std::vector<double> ratios;
    ratios.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(it.key(), background);
        for (int i = 0; i < it.value(); ++i) ratios.push_back(ratio);
    }
    const auto passedOver =
        std::min<size_t>(ratios.size() - 1, std::clamp<size_t>(ratios.size() / 300, 3, 40));
    std::nth_element(ratios.begin(), ratios.begin() + passedOver, ratios.end(), std::greater<>());
    return ratios[passedOver];
}

// One visible text of a window: its widget, the text a person reads, why it lacks room (empty
// when it has room) and where its ink is drawn, in the widget's coordinates.
struct ShownText {
    QWidget* widget = nullptr;
    QString text;
    QString lacksRoom;
    QRect inkArea;
};

namespace screen_check_detail {

// Pixels a text may overhang its box before it counts as cut: the side bearings of a glyph.
constexpr int kSlack = 1;

inline QString lineOf(const QString& text) {
    QString line = text;
    line.replace(u'\n', u' ');
    return line.size() > 60 ? line.left(57) + QStringLiteral("...") : line;
}

inline QString tooSmall(QSize need, QSize room) {
    QStringList out;
    if (need.width() > room.width() + kSlack)
        out << QStringLiteral("needs %1 px of width, has %2").arg(need.width()).arg(room.width());
    if (need.height() > room.height() + kSlack)
        out << QStringLiteral("needs %1 px of height, has %2")
                   .arg(need.height())
                   .arg(room.height());
    return out.join(QStringLiteral(", "));
}

// The size of a text drawn in one or more lines without wrapping.
inline QSize linesSize(const QFontMetrics& fm, const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
    int width = 0;
    const QStringList lines = shown.split(u'\n');
    for (const QString& line : lines) width = std::max(width, fm.horizontalAdvance(line));
    return {width, fm.height() * int(lines.size())};
}

inline ShownText label(QLabel* l) {
    ShownText t{l, l->text(), {}, {}};
    if (t.text.isEmpty()) return t;
    const int m = l->margin();
    const QRect box = l->contentsRect().adjusted(m, m, -m, -m);
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(t.text));
    if (l->wordWrap()) {
        // Wrapped: the height it needs at its width, and no unbreakable run wider than it.
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(l->font());
        // As the label breaks its lines: between words, never inside one.
        QTextOption breaks;
        breaks.setWrapMode(QTextOption::WordWrap);
        doc.setDefaultTextOption(breaks);
        if (rich) {
            doc.setHtml(t.text);
        } else {
            doc.setPlainText(t.text);
        }
        doc.setTextWidth(box.width());
        const int wide = int(std::ceil(doc.idealWidth()));
        const int tall = l->heightForWidth(l->width());
        if (wide > box.width() + kSlack) {
            t.lacksRoom =
                QStringLiteral("a word needs %1 px of width, has %2").arg(wide).arg(box.width());
        } else if (tall > l->height() + kSlack) {
            t.lacksRoom =
                QStringLiteral("wrapped, needs %1 px of height, has %2").arg(tall).arg(l->height());
        }
        t.inkArea = box;
        return t;
    }
    t.lacksRoom = tooSmall(l->sizeHint(), l->size());
    // Cut to its width with an ellipsis, the whole text in its tool tip.
    if (!t.lacksRoom.isEmpty() && !rich && l->toolTip() == t.text &&
        l->sizeHint().height() <= l->height() + kSlack)
        t.lacksRoom.clear();
    t.inkArea = rich ? box
                     : l->style()->itemTextRect(l->fontMetrics(), box, int(l->alignment()),
                                                l->isEnabled(), t.text) &
                           box;
    return t;
}

inline ShownText button(QAbstractButton* b) {
    ShownText t{b, b->text(), {}, {}};
    if (t.text.isEmpty()) return t;
    if (auto* tool = qobject_cast<QToolButton*>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) {
            t.text.clear();  // the text is only its name
            return t;
        }
    }
    QSize need = linesSize(b->fontMetrics(), t.text);
    if (!b->icon().isNull()) need.rwidth() += b->iconSize().width() + 4;
    QSize room = b->size();
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        const bool check = qobject_cast<QCheckBox*>(b);
        room.rwidth() -= b->style()->pixelMetric(check ? QStyle::PM_IndicatorWidth
                                                       : QStyle::PM_ExclusiveIndicatorWidth) +
                         b->style()->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing
                                                       : QStyle::PM_RadioButtonLabelSpacing);
    }
    t.lacksRoom = tooSmall(need, room);
    // Clear of an outline or the round ends of a capsule.
    const int h = b->height();
    const int inset = std::min(h / 2, b->width() / 4);
    t.inkArea = b->rect().adjusted(inset, 2, -inset, -2);
    return t;
}

inline ShownText lineEdit(QLineEdit* e) {
    const bool placeholder = e->text().isEmpty();
    ShownText t{e, placeholder ? e->placeholderText() : e->displayText(), {}, {}};
    if (t.text.isEmpty() || e->echoMode() != QLineEdit::Normal) return t;
    const QMargins margins = e->textMargins();
    const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // The line edit keeps two pixels either side of its text.
    const QRect box =
        e->contentsRect().marginsRemoved(margins).adjusted(frame + 2, frame, -frame - 2, -frame);
    t.lacksRoom = tooSmall(QSize(e->fontMetrics().horizontalAdvance(t.text),
                                 e->fontMetrics().ascent() + e->fontMetrics().descent() - 2),
                           box.size());
    // A placeholder may be faint on purpose; its contrast is not measured. The ink is measured
    // over the text's own width: a short text in a wide field has too few strokes to stand out
    // from the whole field's worth of passed-over pixels.
    if (placeholder) return t;
    const QSize ink(std::min(box.width(), e->fontMetrics().horizontalAdvance(t.text) + 4),
                    box.height());
    t.inkArea = QStyle::alignedRect(e->layoutDirection(), e->alignment() & Qt::AlignHorizontal_Mask,
                                    ink, box);
    return t;
}

inline ShownText comboBox(QComboBox* c) {
    ShownText t{c, c->currentText(), {}, {}};
    if (t.text.isEmpty() || c->isEditable()) return t;  // an editable one is a line edit
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = false;
    option.frame = c->hasFrame();
    option.currentText = t.text;
    option.subControls = QStyle::SC_All;
    const QRect box =
        c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    t.lacksRoom = tooSmall(linesSize(c->fontMetrics(), t.text), box.size());
    t.inkArea = box;
    return t;
}

// A text editor scrolls, unless it was told never to.
template <typename Edit>
ShownText textEditor(Edit* e) {
    ShownText t{e, e->toPlainText(), {}, {}};
    if (t.text.isEmpty()) return t;
    QScrollBar* bar = e->verticalScrollBar();
    if (e->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && bar->maximum() > 0)
        t.lacksRoom = QStringLiteral("its text runs below its bottom and it cannot scroll");
    const QWidget* port = e->viewport();
    t.inkArea = QRect(port->mapTo(e, QPoint(0, 0)), port->size()).adjusted(2, 2, -2, -2);
    return t;
}

// Whether a scroll area can bring the part of `box` outside its viewport into view.
inline bool scrollsTo(const QAbstractScrollArea* area, const QRect& port, const QRect& box) {
    const bool sideways = box.left() < port.left() || box.right() > port.right();
    const bool upDown = box.top() < port.top() || box.bottom() > port.bottom();
    if (sideways && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) return false;
    if (upDown && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) return false;
    return true;
}

}  // namespace screen_check_detail

// The text a widget shows, with how it fits; an empty text for a widget that shows none.
inline ShownText shownText(QWidget* w) {
    using namespace screen_check_detail;
    if (auto* l = qobject_cast<QLabel*>(w)) return label(l);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return button(b);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return lineEdit(e);
    if (auto* c = qobject_cast<QComboBox*>(w)) return comboBox(c);
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return textEditor(p);
    if (auto* e = qobject_cast<QTextEdit*>(w)) return textEditor(e);
    return {w, {}, {}, {}};
}

// The part of a widget's text its window shows, in the window's coordinates, and the ancestor
// that cuts it where no scroll area can bring the rest into view (null when none does).
struct Visibility {
    QRect shown;
    QWidget* cutBy = nullptr;
};

inline Visibility visibilityOf(QWidget* w, const QRect& area, QWidget* window) {
    Visibility v;
    v.shown = QRect(w->mapTo(window, area.topLeft()), area.size());
    for (QWidget* a = w->parentWidget(); a && v.shown.isValid(); a = a->parentWidget()) {
        const QRect box =
            a == window ? a->rect() : QRect(a->mapTo(window, QPoint(0, 0)), a->size());
        if (!box.contains(v.shown) && !v.cutBy) {
            auto* scroll = qobject_cast<QAbstractScrollArea*>(a->parentWidget());
            const bool viewport = scroll && scroll->viewport() == a;
            if (!viewport || !screen_check_detail::scrollsTo(scroll, box, v.shown)) v.cutBy = a;
        }
        v.shown &= box;
        if (a == window) break;
    }
    return v;
}

inline QString nameOf(const QWidget* w) {
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->objectName().isEmpty() ? cls : cls + u'#' + w->objectName();
}

// The start of a fault's line: the widget and the text it shows.
inline QString whoShows(const QWidget* w, const QString& text) {
    return nameOf(w) + QStringLiteral(" \"") + screen_check_detail::lineOf(text) +
           QStringLiteral("\": ");
}

// Enough of a text in view to measure its contrast: not scrolled mostly out of it.
inline bool measurable(const QWidget* w, const QRect& area, const QRect& shown) {
    return shown.height() >= std::min(area.height(), w->fontMetrics().height()) / 2;
}

// The least contrast a text needs: 3:1, and an inactive control's text (dimmed to say it does
// nothing now) 1.5:1, so that it still shows.
constexpr double kLegible = 3.0;
constexpr double kInactiveVisible = 1.5;

// The pixels of a render (`ratio` pixels to a coordinate) that show `area`.
inline QRect pixelsOf(const QRect& area, qreal ratio) {
    return {QPointF(area.topLeft() * ratio).toPoint(), QSizeF(area.size() * ratio).toSize()};
}

// What is wrong with the contrast of one widget's text, measured over `shown` (where the window
// shows its ink) in `render` (RGB32, `ratio` pixels to a window coordinate); empty when it reads.
inline QString contrastFault(QWidget* w, const QRect& shown, const QImage& render, qreal ratio) {
    const std::optional<double> contrast = inkContrast(render, pixelsOf(shown, ratio));
    const double needed = w->isEnabled() ? kLegible : kInactiveVisible;
    if (!contrast || *contrast >= needed) return {};
    return QStringLiteral("contrast %1:1 against its background, needs %2:1%3")
        .arg(*contrast, 0, 'f', 2)
        .arg(needed)
        .arg(w->isEnabled() ? QString() : QStringLiteral(" (inactive)"));
}

// The faults of one widget's visible text, one line each: no room for it, cut by an ancestor it
// cannot be scrolled into, or ink below the contrast it needs against its background in
// `render` (the window's render, in RGB32, `ratio` pixels to a window coordinate).
inline QStringList faultsOf(QWidget* w, QWidget* window, const QImage& render, qreal ratio = 1) {
    QStringList faults;
    const ShownText t = shownText(w);
    if (t.text.trimmed().isEmpty()) return faults;
    const QString who = whoShows(w, t.text);
    if (!t.lacksRoom.isEmpty()) faults << who + t.lacksRoom;
    const QRect area = t.inkArea.isValid() ? t.inkArea : w->rect();
    const Visibility v = visibilityOf(w, area, window);
    if (v.cutBy) faults << who + QStringLiteral("cut off by ") + nameOf(v.cutBy);
    if (!t.inkArea.isValid()) return faults;
    if (!measurable(w, area, v.shown)) return faults;
    const QString contrast = contrastFault(w, v.shown, render, ratio);
    if (!contrast.isEmpty()) faults << who + contrast;
    return faults;
}

// The contrast of what one widget shows in `render`, a render of `window` (the widget itself or
// an ancestor): over its text's ink (see shownText), or over the whole of a widget that shows
// no text of its own (a row of labels, a symbol). Nothing when too little of it is in view.
inline std::optional<double> textContrast(QWidget* w, QWidget* window, const QImage& render) {
    const ShownText t = shownText(w);
    const QRect area = t.inkArea.isValid() ? t.inkArea : w->rect();
    const QRect shown = w == window ? area : visibilityOf(w, area, window).shown;
    return inkContrast(render.convertToFormat(QImage::Format_RGB32),
                       pixelsOf(shown, render.devicePixelRatio()));
}

// Empty when what `w` shows reads at least 3:1 in `render` of `window` (see textContrast); else
// a line that says what and how much, for a failure message.
inline QString illegible(QWidget* w, QWidget* window, const QImage& render) {
    const std::optional<double> contrast = textContrast(w, window, render);
    if (contrast && *contrast >= kLegible) return {};
    return whoShows(w, shownText(w).text) +
           (contrast ? QStringLiteral("contrast %1:1, needs 3:1").arg(*contrast, 0, 'f', 2)
                     : QStringLiteral("too little of it in view to measure"));
}

// The texts under `root` whose ink falls below the contrast it needs against its background in
// `render`, a render of root; one line each.
inline QStringList illegibleTexts(QWidget* root, const QImage& render) {
    QStringList faults;
    const QImage image = render.convertToFormat(QImage::Format_RGB32);
    const qreal ratio = render.devicePixelRatio();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->window() != root->window() || !w->isVisibleTo(root)) continue;
        const ShownText t = shownText(w);
        if (t.text.trimmed().isEmpty() || !t.inkArea.isValid()) continue;
        const QRect shown = visibilityOf(w, t.inkArea, root).shown;
        if (!measurable(w, t.inkArea, shown)) continue;
        const QString fault = contrastFault(w, shown, image, ratio);
        if (!fault.isEmpty()) faults << whoShows(w, t.text) + fault;
    }
    return faults;
}

// Every fault of the window's visible texts (see faultsOf); `render` is the window's render.
inline QStringList textFaults(QWidget* window, const QImage& render) {
    QStringList faults;
    const QImage image = render.convertToFormat(QImage::Format_RGB32);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible()) continue;
        faults << faultsOf(w, window, image, render.devicePixelRatio());
    }
    return faults;
}

}  // namespace orvel::test

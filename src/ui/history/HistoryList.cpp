#include "HistoryList.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "app/AppModel.h"
#include "ui/history/HistoryDateFilter.h"
#include "ui/history/HistoryRow.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

namespace {

constexpr int titleTopPadding = 8;
// At most this many layout passes per placing: each pass builds the rows that came into view
// when the measured heights moved the list.
constexpr int maxPasses = 6;

int titleHeight() {
    return titleTopPadding + QFontMetrics(OrvelTypography::sectionTitle()).height();
}

// Rows are built this far beyond the viewport, and dropped only when twice as far: a small
// scroll neither builds nor drops a row.
int buildMargin(const QRect& view) {
    return std::max(240, view.height() / 2);
}

}  // namespace

HistoryList::HistoryList(AppModel& model, HistoryViewState& state, QScrollArea& scroll,
                         QWidget* parent)
    : QWidget(parent), model_(model), state_(state), scroll_(scroll) {
    setObjectName(QStringLiteral("historyList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    scroll_.viewport()->installEventFilter(this);
    connect(scroll_.verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryList::place);
}

void HistoryList::setRows(const QList<Dictation>& rows) {
    const std::optional<Anchor> kept = anchor();
    rows_.clear();
    entries_.clear();
    entryOf_.clear();
    const Date now = model_.historyOperations().now();
    const int title = titleHeight();
    for (const HistoryDates::DayGroup& group : HistoryDates::grouped(rows)) {
        const Date start =
            HistoryDates::range(HistoryDateFilter::custom, now, group.day).from.value_or(Date{});
        entries_.push_back({.height = title, .title = OrvelDateFormat::groupTitle(start, now)});
        for (int i = 0; i < group.rows.size(); ++i) {
            entryOf_.insert(group.rows[i].id, int(entries_.size()));
            entries_.push_back({.row = int(rows_.size()), .divider = i + 1 < group.rows.size()});
            rows_.append(group.rows[i]);
        }
    }
    for (auto it = measured_.begin(); it != measured_.end();)
        it = entryOf_.contains(it.key()) ? std::next(it) : measured_.erase(it);
    // Built rows that are no longer loaded go; the others take their row as stored now (the
    // model's other fields redraw them through refreshRows()).
    for (auto it = built_.begin(); it != built_.end();) {
        const auto entry = entryOf_.constFind(it.key());
        if (entry == entryOf_.constEnd()) {
            it.value()->hide();
            it.value()->deleteLater();
            it = built_.erase(it);
            continue;
        }
        const Dictation& d = rows_[entries_[size_t(*entry)].row];
        if (!(it.value()->item() == d)) {
            it.value()->refresh(d);
            stale_.insert(it.key());
        }
        ++it;
    }
    reflow();
    restore(kept);
    place();
    update();
}

void HistoryList::refreshRows() {
    for (HistoryRow* row : std::as_const(built_)) row->refresh();
}

HistoryRow* HistoryList::showRow(qint64 id) {
    const auto entry = entryOf_.constFind(id);
    if (entry == entryOf_.constEnd() || !scroll_.widget()) return nullptr;
    // Twice: the first scroll builds the rows around it, whose measured heights may move it.
    for (int i = 0; i < 2; ++i) {
        const Entry& e = entries_[size_t(*entry)];
        const int y = mapTo(scroll_.widget(), QPoint(0, e.top)).y();
        scroll_.ensureVisible(0, y + e.height / 2, 0, e.height / 2);
        place();
    }
    return rowFor(id);
}

bool HistoryList::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::LayoutRequest:
            // A built row changed what it shows: its height is measured again.
            place();
            return true;
        case QEvent::PaletteChange: {
            // A row takes its inks from the palette when it is built and refreshed: the built
            // rows are made anew in the new colours (their editors' state is kept in the view's
            // state).
            const bool done = QWidget::event(event);
            for (HistoryRow* row : std::as_const(built_)) {
                row->hide();
                row->deleteLater();
            }
            built_.clear();
            stale_.clear();
            place();
            return done;
        }
        case QEvent::Show:
        case QEvent::Resize: {
            const bool done = QWidget::event(event);
            if (event->type() == QEvent::Show || width() != measuredWidth_) place();
            return done;
        }
        default:
            return QWidget::event(event);
    }
}

bool HistoryList::eventFilter(QObject* watched, QEvent* event) {
    // A built row lays itself out again: what it shows changed, and so may its height. Only such
    // rows are measured again; measuring wraps their texts anew.
    if (event->type() == QEvent::LayoutRequest && watched->parent() == this) {
        if (auto* row = qobject_cast<HistoryRow*>(watched)) stale_.insert(row->item().id);
    }
    // A taller viewport shows more rows; placed once the scroll area has laid itself out.
    if (watched == scroll_.viewport() && event->type() == QEvent::Resize)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    return QWidget::eventFilter(watched, event);
}

void HistoryList::paintEvent(QPaintEvent* event) {
    if (entries_.empty()) return;
    QPainter p(this);
    const OrvelPalette& scheme = OrvelPalette::of(this);
    p.setFont(OrvelTypography::sectionTitle());
    const QRect area = event->rect();
    for (size_t i = size_t(entryAt(area.top())); i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.top > area.bottom()) break;
        if (e.row < 0) {
            p.setPen(scheme.color(PaletteRole::secondaryInk));
            p.drawText(QRect(0, e.top + titleTopPadding, width(), e.height - titleTopPadding),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, e.title);
        } else if (e.divider) {
            // The rows are placed by hand, so their dividers are painted here, in the colour
            // of the kit's hairline.
            p.fillRect(QRect(0, e.top + e.height - 1, width(), 1),
                       scheme.color(PaletteRole::hairline));
        }
    }
}

QRect HistoryList::viewArea() const {
    return {mapFrom(scroll_.viewport(), QPoint(0, 0)), scroll_.viewport()->size()};
}

std::optional<HistoryList::Anchor> HistoryList::anchor() const {
    const QRect view = viewArea();
    // Scrolled no further than the list's top, nothing above the view can move it.
    if (view.top() <= 0 || entries_.empty()) return std::nullopt;
    for (size_t i = size_t(entryAt(view.top())); i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.row >= 0) return Anchor{rows_[e.row].id, view.top() - e.top};
    }
    return std::nullopt;
}

void HistoryList::restore(const std::optional<Anchor>& anchor) {
    if (!anchor) return;
    const auto entry = entryOf_.constFind(anchor->id);
    if (entry == entryOf_.constEnd()) return;
    const int delta = entries_[size_t(*entry)].top + anchor->offset - viewArea().top();
    if (delta == 0) return;
    QScrollBar* bar = scroll_.verticalScrollBar();
    bar->setValue(bar->value() + delta);
}

int HistoryList::estimate() const {
    if (estimate_ > 0) return estimate_;
    // Before any row was measured: a line of text, the facts line, the chips and the actions.
    const int body = QFontMetrics(OrvelTypography::body()).lineSpacing();
    return 28 + body + 6 + body + 10 + 2 * (body + 12) + 10;
}

int HistoryList::rowHeight(qint64 id) const {
    return measured_.value(id, estimate());
}

void HistoryList::reflow() {
    int y = 0;
    for (Entry& e : entries_) {
        e.top = y;
        if (e.row >= 0) e.height = rowHeight(rows_[e.row].id) + (e.divider ? 1 : 0);
        y += e.height;
    }
    if (height() == y) return;
    setFixedHeight(y);
    // The page and the scroll range follow at once: keeping the user's place must not be
    // clamped to the old range.
    if (QWidget* page = scroll_.widget(); page && page->layout()) page->layout()->activate();
    scroll_.setWidgetResizable(true);
}

bool HistoryList::buildAround(const QRect& view) {
    const int margin = buildMargin(view);
    const int from = view.top() - margin;
    const int to = view.bottom() + margin;
    bool built = false;
    for (size_t i = size_t(entryAt(std::max(0, from))); i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.top > to) break;
        if (e.row < 0 || e.top + e.height < from) continue;
        const Dictation& d = rows_[e.row];
        if (built_.contains(d.id)) continue;
        auto* row = new HistoryRow(model_, state_, d, this);
        row->installEventFilter(this);
        built_.insert(d.id, row);
        stale_.insert(d.id);
        built = true;
    }
    return built;
}

bool HistoryList::measure() {
    bool changed = false;
    const int w = width();
    for (qint64 id : std::as_const(stale_)) {
        HistoryRow* row = built_.value(id);
        if (!row) continue;
        const int h = row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
        if (estimate_ == 0) estimate_ = h;
        auto m = measured_.find(id);
        if (m == measured_.end() || *m != h) {
            measured_.insert(id, h);
            changed = true;
        }
    }
    stale_.clear();
    return changed;
}

bool HistoryList::dropFarFrom(const QRect& view) {
    const int margin = 2 * buildMargin(view);
    bool dropped = false;
    for (auto it = built_.begin(); it != built_.end();) {
        const Entry& e = entries_[size_t(entryOf_.value(it.key()))];
        if (e.top + e.height >= view.top() - margin && e.top <= view.bottom() + margin) {
            ++it;
            continue;
        }
        // Later: the row may be the one whose signal led here.
        it.value()->hide();
        it.value()->deleteLater();
        stale_.remove(it.key());
        it = built_.erase(it);
        dropped = true;
    }
    return dropped;
}

bool HistoryList::positionBuilt() {
    bool moved = false;
    for (auto it = built_.cbegin(); it != built_.cend(); ++it) {
        const Entry& e = entries_[size_t(entryOf_.value(it.key()))];
        const QRect at(0, e.top, width(), e.height - (e.divider ? 1 : 0));
        if (it.value()->geometry() != at) {
            it.value()->setGeometry(at);
            moved = true;
        }
        if (it.value()->isHidden()) it.value()->show();
    }
    return moved;
}

void HistoryList::place() {
    if (placing_ || !isVisible()) return;
    placing_ = true;
    if (width() != measuredWidth_) {
        // Wrapped texts take other heights at another width.
        measuredWidth_ = width();
        measured_.clear();
        estimate_ = 0;
        for (auto it = built_.cbegin(); it != built_.cend(); ++it) stale_.insert(it.key());
    }
    bool changed = false;
    for (int pass = 0; pass < maxPasses; ++pass) {
        const std::optional<Anchor> kept = anchor();
        const bool built = buildAround(viewArea());
        const bool moved = measure();
        reflow();
        restore(kept);
        changed = changed || built || moved;
        if (!built && !moved) break;
    }
    changed = dropFarFrom(viewArea()) || changed;
    changed = positionBuilt() || changed;
    if (changed) update();
    placing_ = false;
    // Laying out the page gave the list another width while placing: placed again.
    if (width() != measuredWidth_)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

int HistoryList::entryAt(int y) const {
    // The last entry starting at or above y.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), y,
                                        [](int value, const Entry& e) { return value < e.top; });
    return after == entries_.begin() ? 0 : int(after - entries_.begin()) - 1;
}

}  // namespace orvel

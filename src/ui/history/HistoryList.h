#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "store/Dictation.h"

class QScrollArea;

namespace orvel {

class AppModel;
class HistoryRow;
class HistoryViewState;

// The loaded dictations of the History screen, grouped under their day titles, inside the
// screen's scroll area. Row widgets exist only for the rows in and near the scroll area's
// viewport: the others are kept as data with their measured (or, before they were ever built,
// estimated) heights, so a history of thousands of loaded rows costs a handful of widgets. Day
// titles and the dividers between rows are drawn, not widgets.
class HistoryList : public QWidget {
    Q_OBJECT

  public:
    HistoryList(AppModel& model, HistoryViewState& state, QScrollArea& scroll,
                QWidget* parent = nullptr);

    // Takes the loaded rows (newest first). What the user looks at stays in place: rows added
    // below or above it do not move it.
    void setRows(const QList<Dictation>& rows);
    // Redraws the built rows from the model's fields.
    void refreshRows();
    // The widget of a loaded row while it is built (in or near the viewport), else null.
    HistoryRow* rowFor(qint64 id) const { return built_.value(id); }
    // Scrolls the row into the viewport and returns its widget (null when it is not loaded).
    HistoryRow* showRow(qint64 id);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Entry {
        int top = 0;
        int height = 0;
        int row = -1;          // index in rows_; -1 for a day title
        QString title;         // of a day title
        bool divider = false;  // a line below the row: another row of its day follows
    };
    // The first row at or below the top of the viewport, and how far the viewport's top is
    // from that row's top.
    struct Anchor {
        qint64 id = 0;
        int offset = 0;
    };

    QRect viewArea() const;
    std::optional<Anchor> anchor() const;
    void restore(const std::optional<Anchor>& anchor);
    int rowHeight(qint64 id) const;
    int estimate() const;
    void reflow();
    void place();
    bool buildAround(const QRect& view);
    bool measure();
    bool dropFarFrom(const QRect& view);
    bool positionBuilt();
    int entryAt(int y) const;

    AppModel& model_;
    HistoryViewState& state_;
    QScrollArea& scroll_;
    QList<Dictation> rows_;
    std::vector<Entry> entries_;
    QHash<qint64, int> entryOf_;   // row id -> index in entries_
    QHash<qint64, int> measured_;  // row id -> height of its widget at measuredWidth_
    QHash<qint64, HistoryRow*> built_;
    QSet<qint64> stale_;  // built rows not measured since they were built or changed
    int measuredWidth_ = -1;
    int estimate_ = 0;  // of a row never built: the first row measured at this width
    bool placing_ = false;
};

}  // namespace orvel

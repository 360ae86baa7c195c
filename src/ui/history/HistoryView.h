#pragma once

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "store/Dictation.h"
#include "ui/history/HistoryDateFilter.h"

class QAbstractButton;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class AppModel;
class HistoryList;
class HistoryRow;
class HistoryViewState;
class SymbolLabel;

// The History screen: the header with the sync line and its two actions, the notes on where
// the data lives, the date-filter pills, the loaded dictations grouped by day, "加载更多", and
// the processing detail sheet. Row widgets exist only for the loaded rows in and near the view
// (HistoryList). Each showing applies the current filter, which reloads the first page.
class HistoryView : public QWidget {
    Q_OBJECT

  public:
    HistoryView(AppModel& model, QWidget* parent = nullptr);
    ~HistoryView() override;

    HistoryDateFilter dateFilter() const { return dateFilter_; }
    void applyFilter(HistoryDateFilter filter);
    // The open detail sheet, if any.
    QDialog* detailSheet() const { return detailSheet_; }
    const std::optional<Dictation>& detailItem() const { return detailItem_; }
    // The widget of a loaded row while it is in or near the view, else null.
    HistoryRow* rowFor(qint64 id) const;
    // Scrolls a loaded row into view and returns its widget.
    HistoryRow* showRow(qint64 id);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildHeader(QVBoxLayout* page);
    void buildNotes(QVBoxLayout* page);
    void buildFilters(QVBoxLayout* page);
    void refreshHeader();
    void refreshNotes();
    void refreshFilters();
    void rebuildList();
    void refreshRows();
    void confirmClearAudio();
    void openDetail(const Dictation& item);
    void closeDetail();

    AppModel& model_;
    HistoryViewState* state_ = nullptr;
    HistoryDateFilter dateFilter_ = HistoryDateFilter::today;
    QDate customDay_;
    std::optional<Dictation> detailItem_;
    int rebuilds_ = 0;

    QLabel* syncLine_ = nullptr;
    QAbstractButton* clearAudio_ = nullptr;
    QAbstractButton* correctLatest_ = nullptr;
    QAbstractButton* noticeToggle_ = nullptr;
    QLabel* noticeLine_ = nullptr;
    QLabel* noticeAction_ = nullptr;
    SymbolLabel* noticeChevron_ = nullptr;
    QWidget* noticeRows_ = nullptr;
    QList<QLabel*> noticeTexts_;
    QHBoxLayout* pills_ = nullptr;
    QLabel* loadedCount_ = nullptr;
    QDateEdit* dayPicker_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    HistoryList* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QAbstractButton* loadMore_ = nullptr;
    QPointer<QDialog> detailSheet_;
    QPointer<QMessageBox> clearConfirm_;
};

}  // namespace orvel

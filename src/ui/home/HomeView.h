#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QGridLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class AppModel;
class HeatmapGrid;
class HomeCard;

// The dashboard's first section: usage figures, what was learned on this machine and the
// activity heatmap in a scrolling column, the hot-key, dictionary and website cards in a rail.
// It keeps no state of its own: each appearance asks the model to refresh the usage, and every
// change of the model's fields shows at once.
class HomeView : public QWidget {
    Q_OBJECT

  public:
    explicit HomeView(AppModel& model, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* makeHeader();
    QWidget* makeFigures();
    QWidget* makeLearningCard();
    QWidget* makeHeatmapCard();
    QWidget* makeRightRail();
    HomeCard* makeHotkeyCard();
    HomeCard* makeDictionaryCard();
    HomeCard* makeWebsiteCard();

    void showUsage();
    void showLearning();
    void showHotkey();
    void showArmed();
    void showKeywordCounts();
    void openPermissions();
    void reflowFigures();

    AppModel& model_;
    QWidget* mainViewport_ = nullptr;
    QScrollArea* railScroll_ = nullptr;
    QGridLayout* figuresLayout_ = nullptr;
    HomeCard* figureCards_[4] = {};
    int figureColumns_ = 2;
    QLabel* figureValues_[4] = {};
    QLabel* countLine_ = nullptr;
    QLabel* insertLine_ = nullptr;
    QWidget* terms_ = nullptr;  // the hint, or the heading and one row per term
    QVBoxLayout* termsColumn_ = nullptr;
    QLabel* heatStats_[3] = {};
    HeatmapGrid* grid_ = nullptr;
    QMenu* hotkeyMenu_ = nullptr;
    QLabel* keyCap_ = nullptr;
    QLabel* hotkeyHint_ = nullptr;
    QPushButton* warning_ = nullptr;
    QLabel* dictionaryLine_ = nullptr;
};

}  // namespace orvel

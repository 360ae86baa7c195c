/*
 * Builds a settings page of two cards, one for choosing the output mode and one for the documents
 * folder and its keyword counts, and keeps both in step with the model. Clicks go out to the model
 * or to its dictionary operations and change no text here directly. The way back is the change
 * signals, each tied to a refresh method that reads the model again and sets the widgets.
 */
#include "PersonalizeSettingsPane.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

using SettingsStyle::Tone;

namespace {

// A card: its children 12 pixels apart, 18 pixels inside a rounded tint of the text colour.
class Card : public QWidget {
  public:
    // The layout is installed on the card itself, which is what column() relies on.
    explicit Card(const QString& name, QWidget* parent) : QWidget(parent) {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 18, 18, 18);
        layout->setSpacing(12);
    }
    // The cast holds only while the card keeps the QVBoxLayout its constructor installed.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

  protected:
    // The tint is looked up on each paint, so a palette change shows at the next repaint with no
    // stored colour to update.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(shape, OrvelPalette::of(this).color(PaletteRole::fill));
    }
};

// The modes that get a button, from left to right. The clean and answer modes have a description
// below but no segment. The loop in the constructor labels everything except raw as 整理, so a third
// entry here needs a label of its own there.
constexpr std::array<OutputMode, 2> segments = {OutputMode::raw, OutputMode::organize};

}  // namespace

PersonalizeSettingsPane::PersonalizeSettingsPane(AppModel& model, QWidget* parent)
    : SettingsPage(QStringLiteral("个性化"),
                   QStringLiteral("从本机文档抽词，批准后用于识别后的本句纠正。原文不出这台电脑。"),
                   Shape{.maxWidth = QWIDGETSIZE_MAX}, parent),
      model_(model) {
    setObjectName(QStringLiteral("personalizePane"));
    QWidget* page = column();

    auto* modeCard = new Card(QStringLiteral("outputModeCard"), page);
    modeCard->column()->addWidget(
        SettingsStyle::label(QStringLiteral("cardTitle"), QStringLiteral("输出方式"),
                             OrvelTypography::sectionTitle(), Tone::primary, modeCard));
    auto* picker = new QWidget(modeCard);
    picker->setObjectName(QStringLiteral("outputModePicker"));
    picker->setAccessibleName(QStringLiteral("输出方式"));
    auto* across = new QHBoxLayout(picker);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(0);
    // A button group is exclusive by default, so a click on one segment releases the other.
    modes_ = new QButtonGroup(this);
    for (OutputMode mode : segments) {
        auto* segment = new QPushButton(
            mode == OutputMode::raw ? QStringLiteral("原话") : QStringLiteral("整理"), picker);
        segment->setObjectName(QStringLiteral("segment_") + rawValue(mode));
        segment->setCheckable(true);
        segment->setMinimumWidth(96);
        // The enum value doubles as the button id: idClicked casts it back to a mode and
        // refreshMode compares against it. Qt reads an id of -1 as a request to assign one, so a
        // mode with a segment must not have that value.
        modes_->addButton(segment, int(mode));
        across->addWidget(segment);
    }
    across->addStretch(1);
    // idClicked comes from clicks and not from setChecked, so refreshMode can move the checked
    // state without writing the mode back to the model.
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setOutputMode(OutputMode(id)); });
    modeCard->column()->addWidget(picker);
    description_ = SettingsStyle::label(QStringLiteral("modeDescription"), QString(),
                                        OrvelTypography::supporting(), Tone::secondary, modeCard);
    description_->setWordWrap(true);
    modeCard->column()->addWidget(description_);
    auto* note = SettingsStyle::label(
        QStringLiteral("modeNote"),
        QStringLiteral("每次听写只在原话和整理之间选。录音时点胶囊里的方式，只改当前这一句。"
                       "去啰嗦和回答不在识别时出现，历史里还能点。"),
        OrvelTypography::metadata(), Tone::tertiary, modeCard);
    note->setWordWrap(true);
    modeCard->column()->addWidget(note);
    addRow(modeCard);

    auto* documentsCard = new Card(QStringLiteral("documentsCard"), page);
    documents_ = new QLabel(documentsCard);
    documents_->setObjectName(QStringLiteral("documentsLine"));
    // The line contains a folder name, and as plain text any markup characters in that name show
    // as they are.
    documents_->setTextFormat(Qt::PlainText);
    documents_->setFont(QFont());
    documentsCard->column()->addWidget(documents_);
    auto* buttons = new QHBoxLayout;
    // The pick button stays a local because nothing changes it later; the next two widgets are
    // fields because refreshIndexing switches them.
    auto* pick = new QPushButton(QStringLiteral("选择文档目录"), documentsCard);
    pick->setObjectName(QStringLiteral("pickFolderButton"));
    reindex_ = new QPushButton(QStringLiteral("重新抽词"), documentsCard);
    reindex_->setObjectName(QStringLiteral("reindexButton"));
    indexing_ = new QProgressBar(documentsCard);
    indexing_->setObjectName(QStringLiteral("indexingIndicator"));
    indexing_->setRange(0, 0);  // indeterminate
    indexing_->setTextVisible(false);
    indexing_->setFixedSize(60, 8);
    buttons->addWidget(pick);
    buttons->addWidget(reindex_);
    buttons->addWidget(indexing_);
    buttons->addStretch(1);
    documentsCard->column()->addLayout(buttons);
    addRow(documentsCard);

    DictionaryOperations& dictionary = model_.dictionary();
    connect(pick, &QPushButton::clicked, &dictionary, &DictionaryOperations::pickDocumentsFolder);
    // QCoro starts the coroutine at the call and lets it run on after its Task is destroyed, so
    // the task can be dropped here. The pane follows the run through isIndexingChanged instead of
    // awaiting it.
    connect(reindex_, &QPushButton::clicked, this, [this] {
        QCoro::Task<void> scan = model_.dictionary().reindex();
        Q_UNUSED(scan);
    });
    connect(&dictionary, &DictionaryOperations::isIndexingChanged, this,
            &PersonalizeSettingsPane::refreshIndexing);

    connect(&model_, &AppModel::outputModeChanged, this, &PersonalizeSettingsPane::refreshMode);
    // Three signals share one refresh because the folder and both counts stand in a single line of
    // text. Each call reads all three values, so the order in which the signals arrive does not
    // matter.
    connect(&model_, &AppModel::documentsFolderNameChanged, this,
            &PersonalizeSettingsPane::refreshDocuments);
    connect(&model_, &AppModel::chineseKeywordCountChanged, this,
            &PersonalizeSettingsPane::refreshDocuments);
    connect(&model_, &AppModel::englishKeywordCountChanged, this,
            &PersonalizeSettingsPane::refreshDocuments);
    // The signals report only later changes, so the first state is read here, after every widget
    // the refreshes touch has been created.
    refreshMode();
    refreshDocuments();
    refreshIndexing();
}

// Covers the modes without a segment too, since refreshMode describes whatever mode the model
// holds. The switch has no default, which lets a compiler warn about an unhandled mode; the return
// after it serves values outside the enum.
QString PersonalizeSettingsPane::description(OutputMode mode) {
    switch (mode) {
        case OutputMode::raw:
            return QStringLiteral("识别结果原样插入，不做第二次 AI 处理。");
        case OutputMode::clean:
            return QStringLiteral("纠正常错词，去口头语和重复；不改顺序和意思。");
        case OutputMode::organize:
            return QStringLiteral("去掉口头禅和重复，把原意收短。不新增事实，不回答问题。");
        case OutputMode::answer:
            return QStringLiteral("把口述当作问题，直接给出简短答案。");
    }
    return {};
}

// With "notes", 12 and 30 the result is "目录：notes · 中文 12 · 英文 30". The parts are joined with +
// and not through arg(), so a folder name containing %1 comes through unchanged.
QString PersonalizeSettingsPane::documentsLine(const QString& folder, int chinese, int english) {
    return QStringLiteral("目录：") + folder + QStringLiteral(" · 中文 ") +
           QString::number(chinese) + QStringLiteral(" · 英文 ") + QString::number(english);
}

// Exclusivity is lifted during the update because an exclusive group refuses to uncheck its
// checked button. Going from raw to clean, for example, would otherwise leave the raw segment lit.
void PersonalizeSettingsPane::refreshMode() {
    const OutputMode mode = model_.outputMode();
    // A mode without a segment leaves every segment off.
    modes_->setExclusive(false);
    for (QAbstractButton* segment : modes_->buttons()) {
        segment->setChecked(modes_->id(segment) == int(mode));
    }
    // Restoring exclusivity checks nothing by itself; a state with no segment on lasts until a
    // click or the next refresh.
    modes_->setExclusive(true);
    description_->setText(description(mode));
}

void PersonalizeSettingsPane::refreshDocuments() {
    documents_->setText(documentsLine(model_.documentsFolderName(), model_.chineseKeywordCount(),
                                      model_.englishKeywordCount()));
}

// One flag drives both widgets: while a scan runs the button is disabled, so it cannot start a
// second one, and the bar is visible.
void PersonalizeSettingsPane::refreshIndexing() {
    const bool indexing = model_.dictionary().isIndexing();
    reindex_->setEnabled(!indexing);
    indexing_->setVisible(indexing);
}

}  // namespace orvel

/*
 * Builds the home screen in the constructor, a scrolling main column beside a narrow rail of
 * cards, and then keeps it in step with the AppModel. The make functions create the cards and keep
 * pointers to the parts that change; the show functions read the model and fill those parts, so
 * they may run only after the widgets exist. Model signals call the show functions again later.
 * Each time the screen appears it asks the model to refresh its usage, and usageChanged leads back
 * to showUsage. An event filter adapts the figure columns and the rail to size and scroll bar
 * changes.
 */
#include "HomeView.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "HeatmapData.h"
#include "HeatmapGrid.h"
#include "HomeCard.h"
#include "HomeFormat.h"
#include "app/AppModel.h"
#include "support/Brand.h"
#include "ui/kit/ElidingLabel.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/InkTone.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/shell/DashboardWindow.h"

namespace orvel {

namespace {

constexpr int kHeatmapWeeks = 17;
constexpr int kColumnPadding = 28;
constexpr int kFigureSpacing = 8;
// These three give the text width below: 260 - 2 * 20 - 2 * 14 = 192 pixels. The rail and its
// cards are built from the same constants, so lines broken by fitPhrases match the room the labels
// get.
constexpr int kRailWidth = 260;
constexpr int kRailPadding = 20;
constexpr int kRailCardPadding = 14;
// The width of a text in a card of the rail, which never changes.
constexpr int kRailTextWidth = kRailWidth - 2 * kRailPadding - 2 * kRailCardPadding;

// Primary keeps the inherited palette. For the other tones the colour is looked up once, at the
// call, and set for both label text and button text, so one helper serves either kind of widget.
void setTone(QWidget* widget, InkTone tone) {
    if (tone == InkTone::primary) return;
    QPalette palette = widget->palette();
    const QColor color = OrvelPalette::of(widget).color(inkRole(tone));
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* label(const QString& name, const QString& text, const QFont& font, QWidget* parent,
              InkTone tone = InkTone::primary) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(font);
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    l->setTextFormat(Qt::PlainText);
    setTone(l, tone);
    return l;
}

// Hands back the label it was given, so that it can be put around a label() call in place.
QLabel* wrapped(QLabel* l) {
    l->setWordWrap(true);
    return l;
}

ElidingLabel* elided(const QString& name, const QString& text, const QFont& font, QWidget* parent,
                     InkTone tone = InkTone::primary) {
    auto* l = new ElidingLabel(parent);
    l->setObjectName(name);
    l->setFont(font);
    setTone(l, tone);
    l->setFullText(text);
    return l;
}

// The phrases on as few lines as the width allows, broken only between phrases: a narrow card
// never splits a word such as "纠正" over two lines.
QString fitPhrases(const QStringList& phrases, const QFont& font, int width) {
    // Measured with the font passed in, so the label must already have its final font when its
    // text is fitted.
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    for (const QString& phrase : phrases) {
        // With phrases 100, 70 and 60 wide and a limit of 192, the first two share a line (170)
        // and the third starts another (230 is too wide). Trimming before measuring keeps a
        // trailing space from forcing a break. The empty check lets a phrase wider than the limit
        // stand on a line of its own, without a blank line before it.
        if (!line.isEmpty() &&
            metrics.horizontalAdvance(QString(line + phrase).trimmed()) > width) {
            lines.append(line.trimmed());
            line.clear();
        }
        line += phrase;
    }
    if (!line.isEmpty()) lines.append(line.trimmed());
    return lines.join(u'\n');
}

// The arrows of the term rows ("arrow.right") and the website card ("arrow.up.right").
QIcon arrow(bool upRight, const QColor& color, int pixels) {
    // The lambda captures by value, so the drawing holds no reference to this call's arguments
    // whenever it runs.
    return SymbolIcon::drawn(pixels, [upRight, color](QPainter& p, qreal size) {
        QPen pen(color, size * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // The measures scale with the icon. At size 10 the margin is 2 and the head 3.2: the right
        // arrow runs from (2, 5) to (8, 5) with arms back to x = 4.8, the up-right one from (2, 8)
        // to (8, 2) with arms 3.84 long, parallel to the edges.
        const qreal m = size * 0.2;
        const qreal head = size * 0.32;
        if (upRight) {
            const QPointF tip(size - m, m);
            p.drawLine(QPointF(m, size - m), tip);
            p.drawPolyline(
                QPolygonF{{tip.x() - head * 1.2, tip.y()}, tip, {tip.x(), tip.y() + head * 1.2}});
        } else {
            const QPointF tip(size - m, size / 2);
            p.drawLine(QPointF(m, size / 2), tip);
            p.drawPolyline(
                QPolygonF{{tip.x() - head, tip.y() - head}, tip, {tip.x() - head, tip.y() + head}});
        }
        return true;
    });
}

// A symbol as a small picture in the colour of its text style.
QLabel* symbol(const QString& name, const QFont& font, QWidget* parent, InkTone tone) {
    auto* l = new QLabel(parent);
    // pixelSize() is -1 for a font sized in points; 11 then stands in, so that the picture never
    // gets a negative size.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : 11;
    const QColor color = OrvelPalette::of(parent).color(inkRole(tone));
    // Names starting with "arrow." are drawn by arrow() above, and any of them but
    // "arrow.up.right" comes out as the plain right arrow. Other names, such as "lock.fill", go to
    // SymbolIcon.
    const QIcon icon = name.startsWith(QStringLiteral("arrow."))
                           ? arrow(name == QStringLiteral("arrow.up.right"), color, pixels)
                           : SymbolIcon::icon(name, color, pixels);
    l->setPixmap(icon.pixmap(pixels));
    return l;
}

QScrollArea* verticalScroller(const QString& name, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so texts wrap instead of running on, but it does
    // not shrink below its own minimum. With the horizontal bar off, anything wider is cut off,
    // which is why reflowFigures drops to one column in time.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// Pieces for fitPhrases, which may break between any two of them. Punctuation stays at the end of
// its piece so that no line begins with it.
QStringList hintFor(HotkeyChoice choice) {
    return {QStringLiteral("按住") + HotkeyChoices::displayName(choice) + QStringLiteral(" 说话，"),
            QStringLiteral("松开出字。"), QStringLiteral("点一下开始、"),
            QStringLiteral("再点一下"), QStringLiteral("或点对勾也可以。")};
}

}  // namespace

HomeView::HomeView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("homeView"));
    // A light screen whatever the desktop's scheme: its texts take their colours from the same
    // light palette as its white background.
    setPalette(OrvelPalette::light().qpalette());
    // A child widget otherwise paints no background of its own, and the parent's would show
    // through with the desktop's colours.
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QScrollArea* scroll = verticalScroller(QStringLiteral("homeScroll"), this);
    // A bar that came and went would change the viewport's width: one column of figures makes the
    // content taller, the bar would then appear and narrow the room just measured. Always on, the
    // width does not depend on the height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mainViewport_ = scroll->viewport();
    // The viewport is watched rather than this widget because its width is what the figures have
    // to fit. Events can arrive from here on, before the figures are made.
    mainViewport_->installEventFilter(this);
    auto* main = new QWidget(scroll);
    main->setObjectName(QStringLiteral("homeMainColumn"));
    main->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(kColumnPadding, kColumnPadding, kColumnPadding, kColumnPadding);
    column->setSpacing(22);
    column->addWidget(makeHeader());
    column->addWidget(makeFigures());
    column->addWidget(makeLearningCard());
    column->addWidget(makeHeatmapCard());
    column->addStretch();
    // Comes after the column is filled, since a scroll area wants the layout in place before it
    // takes the widget. It owns the widget from now on and sizes it.
    scroll->setWidget(main);
    row->addWidget(scroll, 1);

    row->addWidget(new Hairline(Qt::Vertical, this));
    // The rail scrolls too when the window is lower than its cards; its scroll bar then comes
    // beside it rather than out of its width.
    railScroll_ = verticalScroller(QStringLiteral("homeRailScroll"), this);
    railScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    railScroll_->setWidget(makeRightRail());
    railScroll_->setFixedWidth(kRailWidth);
    // The bar's own show and hide events tell when the rail needs extra width; eventFilter answers
    // them.
    railScroll_->verticalScrollBar()->installEventFilter(this);
    row->addWidget(railScroll_);

    connect(&model_, &AppModel::usageChanged, this, &HomeView::showUsage);
    connect(&model_.usageSummary(), &UsageSummary::localLearningChanged, this,
            &HomeView::showLearning);
    connect(&model_, &AppModel::hotkeyChoiceChanged, this, &HomeView::showHotkey);
    connect(&model_, &AppModel::hotkeyArmedChanged, this, &HomeView::showArmed);
    connect(&model_, &AppModel::englishKeywordCountChanged, this, &HomeView::showKeywordCounts);
    connect(&model_, &AppModel::chineseKeywordCountChanged, this, &HomeView::showKeywordCounts);
    // The first fill: the labels were made empty, and the signals report only later changes.
    showUsage();
    showLearning();
    showHotkey();
    showArmed();
    showKeywordCounts();
}

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once per appearance; a window coming back from the taskbar is not one.
    if (!event->spontaneous()) model_.refreshUsage();
}

// Only reacts to the events and passes the base class's answer on, so the viewport and the scroll
// bar still handle them as usual.
bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainViewport_ && event->type() == QEvent::Resize) {
        reflowFigures();
    } else if (railScroll_ && watched == railScroll_->verticalScrollBar() &&
               (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const QScrollBar* bar = railScroll_->verticalScrollBar();
        // With a bar 14 pixels wide the scroll area grows to 274 and its viewport keeps 260, the
        // fixed width of the rail inside. When the bar hides, the area returns to 260 and leaves
        // no empty strip.
        railScroll_->setFixedWidth(kRailWidth +
                                   (event->type() == QEvent::Show ? bar->sizeHint().width() : 0));
    }
    return QWidget::eventFilter(watched, event);
}

// Two columns of figures while two of the widest fit beside each other, else one.
void HomeView::reflowFigures() {
    // The viewport's filter is installed before makeFigures() runs, so a resize may come while
    // there is no layout yet.
    if (!figuresLayout_) return;
    int widest = 0;
    for (HomeCard* card : figureCards_) widest = std::max(widest, card->minimumSizeHint().width());
    // The main column's margins are not available to the cards. If the widest card needs 150, two
    // need 2 * 150 + 8 = 308, so the viewport must be at least 308 + 56 = 364 wide for two
    // columns.
    const int room = mainViewport_->width() - 2 * kColumnPadding;
    const int columns = 2 * widest + kFigureSpacing <= room ? 2 : 1;
    // Resizes come in quick succession; the layout is touched only when the number of columns
    // really changes.
    if (columns == figureColumns_) return;
    figureColumns_ = columns;
    for (int i = 0; i < 4; ++i) {
        // Taking a card out of the layout leaves the widget alive under its parent, so it can be
        // added again at its new place. Card 2 sits at row 1, column 0 with two columns and at row
        // 2, column 0 with one.
        figuresLayout_->removeWidget(figureCards_[i]);
        figuresLayout_->addWidget(figureCards_[i], i / columns, i % columns);
    }
    // An empty second column that kept its stretch would still claim a share of the width and
    // leave the single column of cards too narrow.
    figuresLayout_->setColumnStretch(1, columns == 2 ? 1 : 0);
}

QWidget* HomeView::makeHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("sectionTitle"), QStringLiteral("说话，不要打字"),
                            OrvelTypography::pageTitle(), header));
    auto* privacy = new QHBoxLayout;
    privacy->setSpacing(6);
    QLabel* lock = symbol(QStringLiteral("lock.fill"), OrvelTypography::metadata(), header,
                          InkTone::secondary);
    // Beside the first line of the text when it wraps.
    lock->setFixedHeight(QFontMetrics(OrvelTypography::supporting()).height());
    privacy->addWidget(lock, 0, Qt::AlignTop);
    privacy->addWidget(
        wrapped(label(QStringLiteral("homePrivacy"),
                      // Signed in, the history syncs: the line says so rather than "only here".
                      QStringLiteral("转写历史保存在本机，登录后同步到你的账号。默认 Grok "
                                     "音频经 Orvel 发到 xAI。"),
                      OrvelTypography::supporting(), header, InkTone::secondary)),
        1);
    column->addLayout(privacy);
    return header;
}

QWidget* HomeView::makeFigures() {
    auto* grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("homeFigures"));
    auto* layout = new QGridLayout(grid);
    figuresLayout_ = layout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(kFigureSpacing);
    layout->setVerticalSpacing(12);
    // The index ties everything together: name, label, card and value at i belong to one figure,
    // and showUsage() fills the values in this same order. Reordering one means reordering the
    // others.
    static const char* const names[4] = {"dictationTime", "characters", "timeSaved", "dictations"};
    const QString labels[4] = {QStringLiteral("总口述时间"), QStringLiteral("口述字数"),
                               QStringLiteral("节省时间"), QStringLiteral("口述条数")};
    for (int i = 0; i < 4; ++i) {
        auto* card = new HomeCard(16, 16, 6, grid);
        figureCards_[i] = card;
        card->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("Card"));
        figureValues_[i] = label(QString::fromLatin1(names[i]) + QStringLiteral("Value"), {},
                                 OrvelTypography::statValue(), card);
        card->column()->addWidget(figureValues_[i]);
        card->column()->addWidget(label(QString::fromLatin1(names[i]) + QStringLiteral("Label"),
                                        labels[i], OrvelTypography::metadata(), card,
                                        InkTone::secondary));
        // Starts as two rows of two; reflowFigures() moves the cards once it knows the room and
        // the widths of the texts.
        layout->addWidget(card, i / 2, i % 2);
    }
    // Equal stretch lets both columns share spare width evenly.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    return grid;
}

QWidget* HomeView::makeLearningCard() {
    auto* card = new HomeCard(16, 18, 12, this);
    card->setObjectName(QStringLiteral("learningCard"));
    card->column()->addWidget(label(QStringLiteral("learningTitle"), QStringLiteral("这台机器"),
                                    OrvelTypography::sectionTitle(), card));
    countLine_ = wrapped(label(QStringLiteral("countLine"), {}, OrvelTypography::body(), card));
    insertLine_ = wrapped(label(QStringLiteral("insertLine"), {}, OrvelTypography::body(), card));
    card->column()->addWidget(countLine_);
    card->column()->addWidget(insertLine_);
    // A container for the part that showLearning() throws away and builds again. Clearing its
    // layout therefore cannot touch the title, the two lines above or the note below.
    terms_ = new QWidget(card);
    terms_->setObjectName(QStringLiteral("learnedTerms"));
    termsColumn_ = new QVBoxLayout(terms_);
    termsColumn_->setContentsMargins(0, 0, 0, 0);
    termsColumn_->setSpacing(12);
    card->column()->addWidget(terms_);
    card->column()->addWidget(
        wrapped(label(QStringLiteral("learningNote"),
                      QStringLiteral("只数本机成功听写、后来的纠正和插入结果，正文不出这台电脑。"),
                      OrvelTypography::supporting(), card, InkTone::secondary)));
    return card;
}

QWidget* HomeView::makeHeatmapCard() {
    auto* card = new HomeCard(16, 18, 14, this);
    card->setObjectName(QStringLiteral("heatmapCard"));
    auto* stats = new QHBoxLayout;
    stats->setSpacing(18);
    // In the order in which showUsage() fills heatStats_; a changed order here has to be followed
    // there.
    static const char* const names[3] = {"activeDays", "currentStreak", "longestStreak"};
    const QString labels[3] = {QStringLiteral("活跃天数"), QStringLiteral("当前连续"),
                               QStringLiteral("最长连续")};
    for (int i = 0; i < 3; ++i) {
        auto* stat = new QVBoxLayout;
        stat->setSpacing(2);
        heatStats_[i] = label(QString::fromLatin1(names[i]) + QStringLiteral("Value"), {},
                              OrvelTypography::sectionTitle(), card);
        stat->addWidget(heatStats_[i]);
        stat->addWidget(label(QString::fromLatin1(names[i]) + QStringLiteral("Label"), labels[i],
                              OrvelTypography::metadata(), card, InkTone::secondary));
        stats->addLayout(stat);
    }
    stats->addStretch();
    card->column()->addLayout(stats);
    grid_ = new HeatmapGrid(card);
    setTone(grid_, InkTone::primary);
    card->column()->addWidget(grid_);
    auto* caption = new QHBoxLayout;
    caption->addStretch();
    // The 180 is written out in the text. It has to agree with the divisor in
    // HomeFormat::figures(), which does not feed it.
    caption->addWidget(label(QStringLiteral("heatmapCaption"),
                             QStringLiteral("时间按 180 字/分钟估算"), OrvelTypography::metadata(),
                             card, InkTone::secondary));
    card->column()->addLayout(caption);
    return card;
}

QWidget* HomeView::makeRightRail() {
    auto* rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("homeRail"));
    // Stays at this width even while the scroll area is widened for its bar, so the cards' text
    // width holds and lines already broken need no new fitting.
    rail->setFixedWidth(kRailWidth);
    rail->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(kRailPadding, kRailPadding, kRailPadding, kRailPadding);
    column->setSpacing(18);
    column->addWidget(makeHotkeyCard());
    column->addWidget(makeDictionaryCard());
    column->addWidget(makeWebsiteCard());
    column->addStretch();
    return rail;
}

HomeCard* HomeView::makeHotkeyCard() {
    auto* card = new HomeCard(14, kRailCardPadding, 10, this);
    card->setObjectName(QStringLiteral("hotkeyCard"));
    card->setClickable(true);
    hotkeyMenu_ = new QMenu(card);
    hotkeyMenu_->setObjectName(QStringLiteral("hotkeyMenu"));
    // An action group is exclusive by default: checking one key unchecks the one before.
    auto* group = new QActionGroup(hotkeyMenu_);
    for (HotkeyChoice choice : HotkeyChoices::all) {
        QAction* item = hotkeyMenu_->addAction(HotkeyChoices::displayName(choice));
        // The raw value serves as the action's key; showHotkey() compares it with the model's
        // choice to set the mark.
        item->setObjectName(HotkeyChoices::rawValue(choice));
        item->setCheckable(true);
        group->addAction(item);
        // triggered comes from the user picking an item, not from setChecked(), so the marks set
        // by showHotkey() do not write back to the model. The choice is captured by value because
        // the loop variable is gone by the time the item is picked.
        connect(item, &QAction::triggered, this, [this, choice] { model_.setHotkey(choice); });
    }
    // popup() returns at once instead of waiting for a choice, and it takes global coordinates,
    // hence the mapping of the card's lower left corner.
    connect(card, &HomeCard::clicked, this,
            [this, card] { hotkeyMenu_->popup(card->mapToGlobal(card->rect().bottomLeft())); });

    card->column()->addWidget(label(QStringLiteral("hotkeyTitle"), QStringLiteral("口述"),
                                    OrvelTypography::sectionTitle(), card));
    keyCap_ = label(QStringLiteral("hotkeyCap"), {}, OrvelTypography::featureValue(), card);
    keyCap_->setAlignment(Qt::AlignCenter);
    // Fixed in height, the key cap stays at its size hint while it stretches across the card.
    keyCap_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Outlined, not filled; its text in the screen's ink, not the desktop's.
    const OrvelPalette& colors = OrvelPalette::of(this);
    keyCap_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; "
                       "border: 1px solid %2; border-radius: 10px; "
                       "padding: 10px 14px; }")
            .arg(colors.css(PaletteRole::ink), colors.css(PaletteRole::cardStroke)));
    card->column()->addWidget(keyCap_);
    hotkeyHint_ = wrapped(label(QStringLiteral("hotkeyHint"), {}, OrvelTypography::supporting(),
                                card, InkTone::secondary));
    card->column()->addWidget(hotkeyHint_);
    // Sits on a clickable card but takes its own clicks, so pressing the warning opens the
    // permissions and not the hot key menu. Its text and visibility are left to showArmed().
    warning_ = new QPushButton(card);
    warning_->setObjectName(QStringLiteral("hotkeyWarning"));
    warning_->setFont(OrvelTypography::supportingSemibold());
    warning_->setFlat(true);
    warning_->setCursor(Qt::PointingHandCursor);
    warning_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; "
                                           "border: none; padding: 0; text-align: left; }")
                                .arg(colors.css(PaletteRole::danger)));
    connect(warning_, &QPushButton::clicked, this, &HomeView::openPermissions);
    card->column()->addWidget(warning_);
    return card;
}

HomeCard* HomeView::makeDictionaryCard() {
    auto* card = new HomeCard(14, kRailCardPadding, 8, this);
    card->setObjectName(QStringLiteral("dictionaryCard"));
    card->column()->addWidget(label(QStringLiteral("dictionaryTitle"), QStringLiteral("词典"),
                                    OrvelTypography::sectionTitle(), card));
    dictionaryLine_ = wrapped(label(QStringLiteral("dictionaryLine"), {},
                                    OrvelTypography::supporting(), card, InkTone::secondary));
    card->column()->addWidget(dictionaryLine_);
    return card;
}

HomeCard* HomeView::makeWebsiteCard() {
    auto* card = new HomeCard(14, kRailCardPadding, 8, this);
    card->setObjectName(QStringLiteral("websiteCard"));
    card->setClickable(true);
    // What the opening answers is of no interest here.
    connect(card, &HomeCard::clicked, this, [] { QDesktopServices::openUrl(Brand::siteUrl()); });
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(label(QStringLiteral("websiteTitle"), QStringLiteral("官方网站"),
                         OrvelTypography::sectionTitle(), card));
    top->addStretch();
    top->addWidget(symbol(QStringLiteral("arrow.up.right"), OrvelTypography::metadataSemibold(),
                          card, InkTone::tertiary));
    card->column()->addLayout(top);
    // Shows only the host of the address, in a label that can be cut short, so a long one does not
    // push the rail wider.
    card->column()->addWidget(elided(QStringLiteral("websiteHost"), Brand::siteUrl().host(),
                                     OrvelTypography::bodyEmphasis(), card));
    QLabel* note = wrapped(label(QStringLiteral("websiteNote"), {}, OrvelTypography::supporting(),
                                 card, InkTone::secondary));
    // Fitted once and for good: neither the phrases nor the width change, so no show function has
    // to return to this text.
    note->setText(fitPhrases(
        {QStringLiteral("版本故事、"), QStringLiteral("更新记录、"), QStringLiteral("隐私说明")},
        note->font(), kRailTextWidth));
    card->column()->addWidget(note);
    return card;
}

void HomeView::showUsage() {
    const UsageStats& usage = model_.usage();
    const HomeFormat::Figures figures = HomeFormat::figures(usage);
    figureValues_[0]->setText(figures.dictationTime);
    figureValues_[1]->setText(figures.characters);
    figureValues_[2]->setText(figures.timeSaved);
    figureValues_[3]->setText(figures.dictations);
    // Derived again each time: it depends on today's date.
    const HeatmapData data(usage.charsByDay, kHeatmapWeeks);
    heatStats_[0]->setText(QString::number(data.activeDays()));
    heatStats_[1]->setText(QString::number(data.currentStreak()));
    heatStats_[2]->setText(QString::number(data.longestStreak()));
    grid_->setCells(data.cells(), data.weeks());
    // Must follow the new texts, because they decide how wide the cards need to be: a value
    // growing from "0 min" to "12 hr 36 min" can make two columns too wide without any resize of
    // the window.
    reflowFigures();
}

void HomeView::showLearning() {
    const LocalLearning::Snapshot& learning = model_.usageSummary().localLearning();
    countLine_->setText(learning.countLine());
    insertLine_->setText(learning.insertLine);
    // A hidden widget takes no room in the layout, so an empty line leaves no gap between its
    // neighbours.
    insertLine_->setVisible(!learning.insertLine.isEmpty());

    // takeAt() hands over the layout item but does not delete the widget it holds, so both are
    // deleted here. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = termsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (learning.terms.isEmpty()) {
        termsColumn_->addWidget(wrapped(label(
            QStringLiteral("termsHint"),
            QStringLiteral("还没有替换过常错词。在历史里点「纠正」，保存后这里会记下听成了什么。"),
            OrvelTypography::supporting(), terms_, InkTone::secondary)));
        // Without terms the hint stands alone, with neither heading nor rows.
        return;
    }
    termsColumn_->addWidget(label(QStringLiteral("termsHeading"),
                                  QStringLiteral("已经替换过的常错词"),
                                  OrvelTypography::supportingSemibold(), terms_));
    for (const LocalLearning::Term& term : learning.terms) {
        auto* row = new QWidget(terms_);
        row->setObjectName(QStringLiteral("termRow"));
        // The row itself keeps the whole word, however much of it the label has room to show.
        row->setProperty("heard", term.heard);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // Learned words can be long: they give way, the count stays whole.
        line->addWidget(elided(QStringLiteral("termHeard"), term.heard, OrvelTypography::body(),
                               row, InkTone::secondary));
        line->addWidget(symbol(QStringLiteral("arrow.right"), OrvelTypography::metadata(), row,
                               InkTone::tertiary));
        line->addWidget(elided(QStringLiteral("termCanonical"), term.canonical,
                               OrvelTypography::bodyEmphasis(), row));
        // The stretch pushes the count to the far side but can shrink to nothing when the words
        // are long; the fixed spacing after it still keeps them apart.
        line->addStretch();
        line->addSpacing(8);
        line->addWidget(
            label(QStringLiteral("termHits"),
                  QStringLiteral("已替换 ") + QString::number(term.hits) + QStringLiteral(" 次"),
                  OrvelTypography::metadata(), row, InkTone::secondary));
        termsColumn_->addWidget(row);
    }
}

void HomeView::showHotkey() {
    const HotkeyChoice choice = model_.hotkeyChoice();
    // Marks the item from the model's value, so the menu is also right when the choice was changed
    // somewhere other than in this menu.
    for (QAction* item : hotkeyMenu_->actions())
        item->setChecked(item->objectName() == HotkeyChoices::rawValue(choice));
    keyCap_->setText(HotkeyChoices::displayName(choice));
    // Fitted anew for each choice, since the key's name is part of the first phrase and its width
    // can move the breaks.
    hotkeyHint_->setText(fitPhrases(hintFor(choice), hotkeyHint_->font(), kRailTextWidth));
}

void HomeView::showArmed() {
    const bool armed = model_.hotkeyArmed();
    // Worded when first shown: measuring it loads its glyphs, in a weight of its own, which an
    // armed hot key never needs.
    if (!armed && warning_->text().isEmpty()) {
        warning_->setText(
            fitPhrases({QStringLiteral("快捷键还没挂上，"), QStringLiteral("到设置开权限")},
                       warning_->font(), kRailTextWidth));
    }
    // Once worded, the text is kept, and later changes only show or hide the button.
    warning_->setVisible(!armed);
}

// Either count changing leads here, and both are read again. The first phrase ends in a space that
// parts it from the second on a shared line; fitPhrases() trims it when the line breaks there.
void HomeView::showKeywordCounts() {
    dictionaryLine_->setText(
        fitPhrases({QStringLiteral("英文 ") + QString::number(model_.englishKeywordCount()) +
                        QStringLiteral(" · 中文 ") + QString::number(model_.chineseKeywordCount()) +
                        QStringLiteral(" "),
                    QStringLiteral("用于识别后纠正")},
                   dictionaryLine_->font(), kRailTextWidth));
}

// The window list is read after restore(), so that a window it brings up is counted. The list may
// still be empty, and first() needs at least one element.
void HomeView::openPermissions() {
    model_.openPermissionsSettings();
    DashboardWindow::restore();
    // In front of whatever application has the focus now.
    const QList<DashboardWindow*> windows = DashboardWindow::windows();
    if (!windows.isEmpty()) windows.first()->activateWindow();
}

}  // namespace orvel

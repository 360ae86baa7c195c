/*
 * Lays out the alias card and connects its widgets to the model's dictionary operations. Adding,
 * approving and deleting go out through those operations, and the card does not touch its own list
 * for them; the list is refilled when the model emits aliasListChanged, which runs refreshList.
 * The card also decides how tall the list may grow: fitList runs after each refill and whenever
 * setRoom brings a new height. The two text fields drive the add button and the length warning
 * through updateAddEnabled.
 */
#include "AliasSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "AliasEntry.h"
#include "AliasListModel.h"
#include "AliasListView.h"
#include "DictionaryStyle.h"
#include "DictionarySymbols.h"
#include "app/AppModel.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

namespace {

// Strips spaces and tabs at both ends and leaves other whitespace alone. For a space, a tab, "ab"
// and a space, start stops at 2 and end at 4, which leaves "ab". A text of blanks alone runs start
// up to end and gives an empty string.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.sliced(start, end - start);
}

QLabel* arrowLabel(QWidget* parent) {
    auto* arrow = new QLabel(parent);
    arrow->setPixmap(DictionarySymbols::icon(QStringLiteral("arrow.right"),
                                             DictionaryStyle::ink(parent, TextTone::tertiary), 11)
                         .pixmap(11, 11));
    return arrow;
}

}  // namespace

AliasSection::AliasSection(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("aliasSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        DictionaryStyle::label(QStringLiteral("aliasTitle"), QStringLiteral("别名归一"),
                               OrvelTypography::sectionTitle(), TextTone::primary, this));
    header->addWidget(DictionaryStyle::label(
        QStringLiteral("aliasSubtitle"),
        QStringLiteral("听错的写法自动改回正确的；来自你的纠正，批准后才生效"),
        OrvelTypography::supporting(), TextTone::secondary, this));
    header->addStretch(1);
    column->addLayout(header);

    QLabel* inbox = DictionaryStyle::label(
        QStringLiteral("inboxNote"),
        QStringLiteral("别的程序把词表放进收件箱后出现在下面，点「启用」才生效。") +
            model_.dictionary().inboxFolder(),
        OrvelTypography::metadata(), TextTone::tertiary, this);
    // The note ends with the inbox folder's path, which can be selected and copied this way.
    inbox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inbox->setWordWrap(true);
    column->addWidget(inbox);

    listModel_ = new AliasListModel(this);
    list_ = new AliasListView(*listModel_, this);
    // Entries already in the pool were built inside the list's constructor, before anything here
    // could listen to entryBuilt, so they are wired by hand. Later ones come through the signal,
    // and each entry is wired once.
    for (AliasEntry* entry : list_->pool()) wireEntry(entry);
    connect(list_, &AliasListView::entryBuilt, this, &AliasSection::wireEntry);
    column->addWidget(list_);

    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 4, 0, 0);
    addRow->setSpacing(8);
    wrong_ = new QLineEdit(this);
    wrong_->setObjectName(QStringLiteral("aliasWrong"));
    wrong_->setPlaceholderText(QStringLiteral("听成了"));
    wrong_->setFixedWidth(140);
    right_ = new QLineEdit(this);
    right_->setObjectName(QStringLiteral("aliasRight"));
    right_->setPlaceholderText(QStringLiteral("应该是"));
    right_->setFixedWidth(140);
    addButton_ = new OutlinePillButtonStyle(QStringLiteral("加上"), this);
    addButton_->setObjectName(QStringLiteral("addAlias"));
    addRow->addWidget(wrong_);
    addRow->addWidget(arrowLabel(this));
    addRow->addWidget(right_);
    addRow->addWidget(addButton_);
    addRow->addStretch(1);
    column->addLayout(addRow);
    tooLong_ = DictionaryStyle::label(QStringLiteral("aliasTooLong"),
                                      DictionaryOperations::tooLongMessage(),
                                      OrvelTypography::supporting(), TextTone::primary, this);
    QPalette danger = tooLong_->palette();
    danger.setColor(QPalette::WindowText, DictionaryStyle::ink(this, PaletteRole::danger));
    tooLong_->setPalette(danger);
    tooLong_->setVisible(false);
    column->addWidget(tooLong_);

    QLabel* privacy = DictionaryStyle::label(
        QStringLiteral("aliasPrivacy"),
        QStringLiteral("启用的别名跟着你的账号，登录后同步到你的其他电脑；永远不会和其他用户共享——"
                       "听错多半是个人口音，共享会互相污染。"),
        OrvelTypography::supporting(), TextTone::secondary, this);
    privacy->setWordWrap(true);
    column->addWidget(privacy);

    connect(wrong_, &QLineEdit::textChanged, this, &AliasSection::updateAddEnabled);
    connect(right_, &QLineEdit::textChanged, this, &AliasSection::updateAddEnabled);
    connect(addButton_, &QAbstractButton::clicked, this, &AliasSection::add);
    connect(&model_, &AppModel::aliasListChanged, this, &AliasSection::refreshList);
    // Both run once by hand, since no signal has arrived yet: the button has to match the empty
    // fields, and the list has to show the aliases the model already holds.
    updateAddEnabled();
    refreshList();
}

void AliasSection::updateAddEnabled() {
    // One field that does not fit is enough to show the warning and to block adding.
    const bool fits = DictionaryOperations::termFits(wrong_->text()) &&
                      DictionaryOperations::termFits(right_->text());
    tooLong_->setVisible(!fits);
    // A field holding only spaces or tabs counts as empty. The trimmed text serves this test
    // alone; add passes on the fields as typed.
    const bool ok = fits && !trimSpacesAndTabs(wrong_->text()).isEmpty() &&
                    !trimSpacesAndTabs(right_->text()).isEmpty();
    DictionaryStyle::setEnabledDimmed(addButton_, ok);
}

void AliasSection::add() {
    // The fields are cleared only when the alias was accepted, so a refused entry stays there to
    // be corrected. Clearing also emits textChanged, which disables the button again.
    if (model_.dictionary().addManualAlias(wrong_->text(), right_->text())) {
        wrong_->clear();
        right_->clear();
    }
}

// One reset of the list model, whatever the number of aliases; the list binds its entries in
// view to the new rows.
void AliasSection::refreshList() {
    listModel_->reset(model_.aliasList());
    // Comes after the reset, since the content height it reads depends on the new rows.
    fitList();
}

void AliasSection::setRoom(int height) {
    // Remembered, because a later change of the list has to be fitted into the same room.
    room_ = height;
    fitList();
}

// As tall as its entries, up to what the card's room leaves beside its other parts.
void AliasSection::fitList() {
    // The list has a fixed height from an earlier pass, so its maximum height is its share of the
    // layout's hint; taking it off leaves the margins, the spacing and the other parts. A hint of
    // 500 with the list at 200 gives 300.
    const int others = layout()->sizeHint().height() - list_->maximumHeight();
    // With others at 300, a room_ of 700 leaves 400 for the list. A room_ of 350 would leave 50,
    // so the floor of three shortest rows applies instead: 132 when such a row is 44.
    const int room = std::max(room_ - others, 3 * list_->shortestRow());
    // Content of 600 in a room of 400 is held to 400 and the rest is scrolled; content of 150 gets
    // just 150.
    list_->setFixedHeight(std::min(list_->contentHeight(), room));
}

QList<AliasEntry*> AliasSection::entries() const {
    return list_->entries();
}

AliasEntry* AliasSection::entryFor(const QString& wrong) {
    // The heard form is turned into a row first, as the list knows its entries by row; the entry's
    // widget may show another alias after a scroll or a refill.
    return list_->entryFor(listModel_->rowOf(wrong));
}

// An entry joins the list's pool once; its actions act on whichever alias it shows when used.
void AliasSection::wireEntry(AliasEntry* entry) {
    // The lambdas capture through this reference, so they refer to the model's own object and not
    // to a local that ends with this call. With this section as context, the connections end when
    // it is destroyed.
    DictionaryOperations& ops = model_.dictionary();
    connect(entry, &AliasEntry::approveRequested, this,
            [&ops](const TermAlias& alias) { ops.approveAlias(alias); });
    connect(entry, &AliasEntry::deleteRequested, this,
            [&ops](const QString& wrong) { ops.deleteAlias(wrong); });
}

void AliasSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The card's background, with corners of radius 14; child widgets are painted over it
    // afterwards.
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, DictionaryStyle::ink(this, PaletteRole::fill));
}

}  // namespace orvel

#include "AliasSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "DictionaryStyle.h"
#include "DictionarySymbols.h"
#include "app/AppModel.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

namespace {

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
    inbox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inbox->setWordWrap(true);
    column->addWidget(inbox);

    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("aliasList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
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
        QStringLiteral(
            "别名只在这台电脑上，永远不会和其他用户共享——听错多半是个人口音，共享会互相污染。"),
        OrvelTypography::supporting(), TextTone::secondary, this);
    privacy->setWordWrap(true);
    column->addWidget(privacy);

    connect(wrong_, &QLineEdit::textChanged, this, &AliasSection::updateAddEnabled);
    connect(right_, &QLineEdit::textChanged, this, &AliasSection::updateAddEnabled);
    connect(addButton_, &QAbstractButton::clicked, this, &AliasSection::add);
    connect(&model_, &AppModel::aliasListChanged, this, &AliasSection::rebuildList);
    updateAddEnabled();
    rebuildList();
}

void AliasSection::updateAddEnabled() {
    const bool fits = DictionaryOperations::termFits(wrong_->text()) &&
                      DictionaryOperations::termFits(right_->text());
    tooLong_->setVisible(!fits);
    const bool ok = fits && !trimSpacesAndTabs(wrong_->text()).isEmpty() &&
                    !trimSpacesAndTabs(right_->text()).isEmpty();
    DictionaryStyle::setEnabledDimmed(addButton_, ok);
}

void AliasSection::add() {
    if (model_.dictionary().addManualAlias(wrong_->text(), right_->text())) {
        wrong_->clear();
        right_->clear();
    }
}

void AliasSection::rebuildList() {
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const QList<TermAlias>& aliases = model_.aliasList();
    for (qsizetype i = 0; i < aliases.size(); ++i) {
        const TermAlias alias = aliases[i];
        auto* entry = new QWidget(list_);
        entry->setObjectName(QStringLiteral("aliasEntry"));
        entry->setProperty("wrong", alias.wrong);
        auto* entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 8, 0, 8);
        entryColumn->setSpacing(2);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* state = new QLabel(entry);
        state->setObjectName(QStringLiteral("aliasState"));
        const QString symbol =
            alias.approved ? QStringLiteral("checkmark.circle") : QStringLiteral("clock");
        state->setProperty("symbol", symbol);
        state->setFixedWidth(14);
        state->setPixmap(DictionarySymbols::icon(
                             symbol,
                             DictionaryStyle::ink(entry, alias.approved ? PaletteRole::success
                                                                        : PaletteRole::warning),
                             13)
                             .pixmap(13, 13));
        row->addWidget(state);
        row->addWidget(DictionaryStyle::label(QStringLiteral("aliasWrongText"), alias.wrong,
                                              OrvelTypography::body(), TextTone::secondary, entry));
        row->addWidget(arrowLabel(entry));
        row->addWidget(DictionaryStyle::label(QStringLiteral("aliasRightText"), alias.right,
                                              OrvelTypography::bodyEmphasis(), TextTone::primary,
                                              entry));
        row->addStretch(1);
        row->addSpacing(8);
        if (alias.approved && alias.hits >= 1) {
            row->addWidget(DictionaryStyle::label(
                QStringLiteral("aliasHits"), QStringLiteral("已用 %1 次").arg(alias.hits),
                OrvelTypography::metadata(), TextTone::tertiary, entry));
        }
        if (!alias.approved) {
            QPushButton* approve = DictionaryStyle::plainButton(
                QStringLiteral("approveAlias"), QStringLiteral("启用"),
                OrvelTypography::supportingMedium(), PaletteRole::link, entry);
            connect(approve, &QPushButton::clicked, this,
                    [this, alias] { model_.dictionary().approveAlias(alias); });
            row->addWidget(approve);
        }
        QPushButton* remove = DictionaryStyle::plainButton(
            QStringLiteral("deleteAlias"), QStringLiteral("删除"),
            OrvelTypography::supportingMedium(), PaletteRole::secondaryInk, entry);
        connect(remove, &QPushButton::clicked, this,
                [this, wrong = alias.wrong] { model_.dictionary().deleteAlias(wrong); });
        row->addWidget(remove);
        entryColumn->addLayout(row);
        const QString provenance = alias.provenance();
        if (!provenance.isEmpty()) {
            QLabel* from =
                DictionaryStyle::label(QStringLiteral("aliasProvenance"), provenance,
                                       OrvelTypography::metadata(), TextTone::secondary, entry);
            from->setTextInteractionFlags(Qt::TextSelectableByMouse);
            entryColumn->addWidget(from);
        }
        listLayout_->addWidget(entry);
        entry->show();
        if (alias.wrong != aliases.last().wrong) {
            auto* divider = new Hairline(Qt::Horizontal, list_);
            divider->setObjectName(QStringLiteral("aliasDivider"));
            listLayout_->addWidget(divider);
        }
    }
}

void AliasSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, DictionaryStyle::ink(this, PaletteRole::fill));
}

}  // namespace orvel

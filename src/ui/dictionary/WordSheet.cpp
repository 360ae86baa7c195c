/*
 * Runs the dialog for adding or editing a term. The typed text and the chosen kind are its state,
 * and a change to either goes through refresh(), which sets the title, hint, placeholder, length
 * message and Save button and then refits the height. Saving only emits a signal and leaves the
 * sheet open, so the receiver either closes it or calls showRefusal(). Every cancel runs through
 * reject().
 */
#include "WordSheet.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DictionaryRules.h"
#include "DictionaryStyle.h"
#include "app/dictionary/DictionaryOperations.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

WordSheet::WordSheet(std::optional<Keyword> editing, bool prefersEmail, QWidget* parent)
    : QDialog(parent), editing_(std::move(editing)) {
    setObjectName(QStringLiteral("wordSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    // A window of its own takes the desktop's palette: it is drawn in the screen's scheme.
    setPalette(OrvelPalette::of(parent).qpalette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    title_ = DictionaryStyle::label(QStringLiteral("sheetTitle"), QString(),
                                    OrvelTypography::sheetTitle(), TextTone::primary, this);
    hint_ = DictionaryStyle::label(QStringLiteral("sheetHint"), QString(),
                                   OrvelTypography::supporting(), TextTone::secondary, this);
    hint_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(hint_);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    picker->addWidget(DictionaryStyle::label(QStringLiteral("kindLabel"), QStringLiteral("分类"),
                                             OrvelTypography::supporting(), TextTone::primary,
                                             this));
    picker->addSpacing(8);
    kinds_ = new QButtonGroup(this);
    kinds_->setExclusive(true);
    for (const auto& [name, label, value] :
         {std::tuple{QStringLiteral("kindWord"), QStringLiteral("词"), QStringLiteral("word")},
          std::tuple{QStringLiteral("kindEmail"), QStringLiteral("邮箱"),
                     QStringLiteral("email")}}) {
        auto* segment = new QPushButton(label, this);
        segment->setObjectName(name);
        segment->setCheckable(true);
        segment->setProperty("kind", value);
        kinds_->addButton(segment);
        picker->addWidget(segment);
        // clicked fires for the user's clicks and not for setChecked(), so setKind() can check the
        // segments without calling itself again. The value is captured by copy because the list it
        // comes from is gone after the loop.
        connect(segment, &QPushButton::clicked, this, [this, value] { setKind(value); });
    }
    picker->addStretch(1);
    column->addLayout(picker);

    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("sheetText"));
    column->addWidget(text_);
    tooLong_ = DictionaryStyle::label(QStringLiteral("sheetTooLong"),
                                      DictionaryOperations::tooLongMessage(),
                                      OrvelTypography::supporting(), TextTone::primary, this);
    // Starts from the label's own palette so that only the text colour changes.
    QPalette danger = tooLong_->palette();
    danger.setColor(QPalette::WindowText, DictionaryStyle::ink(this, PaletteRole::danger));
    tooLong_->setPalette(danger);
    tooLong_->setWordWrap(true);
    tooLong_->setVisible(false);
    column->addWidget(tooLong_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new OutlinePillButtonStyle(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    save_ = new AllowButtonStyle(editing_ ? QStringLiteral("保存") : QStringLiteral("添加"), this);
    save_->setObjectName(QStringLiteral("sheetSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel, &QAbstractButton::clicked, this, &WordSheet::reject);
    connect(save_, &QAbstractButton::clicked, this, [this] {
        // Repeats the condition refresh() uses for the button, so blank or overlong text is not
        // reported however the click arrives. Trimming serves the blank test only: the text goes
        // out with its outer spaces.
        if (text_->text().trimmed().isEmpty() || !DictionaryOperations::termFits(text_->text()))
            return;
        emit saveRequested(text_->text(), kind_);
    });
    // Connected once all the widgets refresh() touches exist, because setText() below can already
    // trigger it.
    connect(text_, &QLineEdit::textChanged, this, &WordSheet::refresh);

    if (editing_) {
        text_->setText(editing_->term);
        // The edited term's own kind wins over prefersEmail, which counts only for a new term. Any
        // kind other than email is treated as a word.
        kind_ = editing_->kind == QLatin1String("email") ? QStringLiteral("email")
                                                         : QStringLiteral("word");
    } else if (prefersEmail) {
        kind_ = QStringLiteral("email");
    }
    // Needed even when the kind is still the default: it checks the matching segment, and for a
    // new term it is the first call that fills the title and hint.
    setKind(kind_);
}

void WordSheet::setKind(const QString& kind) {
    kind_ = kind;
    // In an exclusive group, unchecking the checked button has no effect; it is checking the other
    // one that releases it. The loop therefore works in either order.
    for (QAbstractButton* b : kinds_->buttons()) b->setChecked(b->property("kind") == kind);
    refresh();
}

void WordSheet::refresh() {
    const bool email = kind_ == QLatin1String("email");
    // Editing decides the title before the kind does, while for the hint the kind comes first: an
    // edited email has the edit title above the email hint.
    if (editing_) {
        title_->setText(QStringLiteral("修改"));
    } else {
        title_->setText(email ? QStringLiteral("邮箱白名单") : QStringLiteral("新词"));
    }
    if (email) {
        hint_->setText(
            QStringLiteral("写在这里的地址才算对。整理时，句子里不像这张表的邮箱会收成表里的地址。"
                           "只有一个时直接换成它。"));
    } else if (editing_) {
        hint_->setText(QStringLiteral("改过的词记成手加，下次抽词不会盖掉。"));
    } else {
        hint_->setText(QStringLiteral(
            "手加等于批准。有汉字进中文词典，否则进英文词典；匹配当前句时参与纠正。"));
    }
    text_->setPlaceholderText(email ? QString::fromLatin1(DictionaryRules::exampleAddress)
                                    : QStringLiteral("中文或英文，会进对应词典"));
    const bool fits = DictionaryOperations::termFits(text_->text());
    // Sets the text again because showRefusal() may have put another message in this label. Any
    // typing or change of kind thus clears a refusal, or replaces it with the length message.
    tooLong_->setText(DictionaryOperations::tooLongMessage());
    tooLong_->setVisible(!fits);
    DictionaryStyle::setEnabledDimmed(save_, fits && !text_->text().trimmed().isEmpty());
    fitHeight();
}

// Borrows the length message's label and leaves Save as it was, so the same text can be sent
// again. The next refresh() takes the label back.
void WordSheet::showRefusal(const QString& why) {
    tooLong_->setText(why);
    tooLong_->setVisible(true);
    fitHeight();
}

// As tall as its wrapped lines need at its width: a window's layout grows it only to the
// height of single lines, which would squeeze the hint when a message appears under the field.
void WordSheet::fitHeight() {
    QLayout* column = layout();
    // Texts and visibility have just changed, so the layout is brought up to date before it is
    // asked for a height.
    column->activate();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                   : column->totalSizeHint().height();
    // The minimum moves before the resize, since a widget cannot shrink below it: going from 300
    // to 270 when a message disappears would otherwise stay at 300.
    setMinimumHeight(height);
    resize(width(), height);
}

// The Cancel button, Esc and closing the window all arrive here. The signal goes out first, while
// the dialog is still open.
void WordSheet::reject() {
    emit cancelRequested();
    QDialog::reject();
}

}  // namespace orvel

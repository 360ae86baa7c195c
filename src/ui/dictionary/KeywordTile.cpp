#include "KeywordTile.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "DictionaryStyle.h"
#include "DictionarySymbols.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

KeywordTile::KeywordTile(const Keyword& keyword, const std::optional<QString>& roots,
                         QWidget* parent)
    : QFrame(parent), keyword_(keyword) {
    setObjectName(QStringLiteral("keywordTile"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);

    QString symbol = QStringLiteral("clock");
    PaletteRole tint = PaletteRole::warning;
    if (keyword.source == QLatin1String("manual")) {
        symbol = QStringLiteral("pencil");
        tint = PaletteRole::secondaryInk;
    } else if (keyword.approved) {
        symbol = QStringLiteral("checkmark.circle");
        tint = PaletteRole::success;
    }
    auto* state = new QLabel(this);
    state->setObjectName(QStringLiteral("tileState"));
    state->setProperty("symbol", symbol);
    state->setFixedWidth(14);
    state->setAlignment(Qt::AlignCenter);
    state->setPixmap(
        DictionarySymbols::icon(symbol, DictionaryStyle::ink(parent, tint), 13).pixmap(13, 13));
    row->addWidget(state);

    // Both stay on one line and give up room first, so a long term never pushes the actions
    // out of the tile.
    row->addWidget(DictionaryStyle::oneLineLabel(QStringLiteral("tileTerm"), keyword.term,
                                                 OrvelTypography::body(), TextTone::primary, this));
    if (roots) {
        row->addWidget(DictionaryStyle::oneLineLabel(
            QStringLiteral("tileRoots"), QStringLiteral("（") + *roots + QStringLiteral("）"),
            OrvelTypography::supporting(), TextTone::secondary, this));
    }
    row->addStretch(1);
    row->addSpacing(12);
    row->addWidget(DictionaryStyle::label(QStringLiteral("tileSource"), keyword.sourceLabel(),
                                          OrvelTypography::metadata(), TextTone::tertiary, this));
    QLabel* stamp = DictionaryStyle::label(QStringLiteral("tileStamp"),
                                           OrvelDateFormat::listStamp(keyword.updatedAt),
                                           OrvelTypography::metadata(), TextTone::tertiary, this);
    stamp->setFixedWidth(108);
    stamp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(stamp);

    if (!keyword.approved) {
        QPushButton* approve = DictionaryStyle::plainButton(
            QStringLiteral("tileApprove"), QStringLiteral("批准"),
            OrvelTypography::supportingMedium(), PaletteRole::link, this);
        connect(approve, &QPushButton::clicked, this, [this] { emit approveRequested(keyword_); });
        row->addWidget(approve);
    }
    if (keyword.isProtected) {
        auto* lock = new QLabel(this);
        lock->setObjectName(QStringLiteral("tileLock"));
        lock->setPixmap(DictionarySymbols::icon(QStringLiteral("lock.shield.fill"),
                                                DictionaryStyle::ink(this, PaletteRole::info), 12)
                            .pixmap(12, 12));
        lock->setToolTip(QStringLiteral("铁律词：AI 永不建议修改"));
        row->addWidget(lock);
    }

    const bool email = keyword.kind == QLatin1String("email");
    auto hoverButton = [&](const QString& name, const QString& text, TextTone tone,
                           void (KeywordTile::*signal)(const Keyword&)) {
        QPushButton* b = DictionaryStyle::plainButton(
            name, text, OrvelTypography::supportingMedium(), DictionaryStyle::role(tone), this);
        connect(b, &QPushButton::clicked, this, [this, signal] { emit(this->*signal)(keyword_); });
        b->setVisible(false);
        row->addWidget(b);
        hoverButtons_ << b;
    };
    hoverButton(QStringLiteral("tileKind"),
                email ? QStringLiteral("移出邮箱") : QStringLiteral("标成邮箱"),
                TextTone::secondary, &KeywordTile::kindRequested);
    hoverButton(QStringLiteral("tileProtect"),
                keyword.isProtected ? QStringLiteral("取消铁律") : QStringLiteral("设为铁律"),
                TextTone::secondary, &KeywordTile::protectionRequested);
    hoverButton(QStringLiteral("tileEdit"), QStringLiteral("修改"), TextTone::primary,
                &KeywordTile::editRequested);
    hoverButton(QStringLiteral("tileIgnore"), QStringLiteral("忽略"), TextTone::secondary,
                &KeywordTile::ignoreRequested);
}

void KeywordTile::setHovered(bool on) {
    if (hovered_ == on) return;
    hovered_ = on;
    for (QPushButton* b : hoverButtons_) b->setVisible(on);
}

QMenu* KeywordTile::contextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto entry = [this, menu](const QString& text,
                                    void (KeywordTile::*signal)(const Keyword&)) {
        QAction* action = menu->addAction(text);
        connect(action, &QAction::triggered, this,
                [this, signal] { emit(this->*signal)(keyword_); });
    };
    if (!keyword_.approved) entry(QStringLiteral("批准"), &KeywordTile::approveRequested);
    entry(QStringLiteral("修改"), &KeywordTile::editRequested);
    entry(QStringLiteral("忽略"), &KeywordTile::ignoreRequested);
    return menu;
}

void KeywordTile::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    emit entered(keyword_.term);
}

void KeywordTile::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    emit left(keyword_.term);
}

void KeywordTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void KeywordTile::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const OrvelPalette& scheme = OrvelPalette::of(this);
    p.fillPath(shape, scheme.color(PaletteRole::window));
    QColor stroke = scheme.color(PaletteRole::cardStroke);
    if (!keyword_.approved) {
        // A waiting term is outlined in a faint orange.
        stroke = scheme.color(PaletteRole::warning);
        stroke.setAlphaF(0.35f);
    }
    p.setPen(QPen(stroke, 1));
    p.drawPath(shape);
    QFrame::paintEvent(event);
}

}  // namespace orvel

/*
 * Builds one row of labels and buttons once, then refills it for whichever keyword bind() is
 * given. bind() stores its own copy of the keyword, and the clicks, the context menu, the enter
 * and leave signals and the painted outline all read that copy, so they follow the latest bind.
 * The tile changes no keyword itself: each action only emits a signal carrying one. Hover is
 * separate state, set from outside through setHovered() and left alone by bind().
 */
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
#include "ui/kit/ElidingLabel.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

KeywordTile::KeywordTile(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("keywordTile"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("tileState"));
    state_->setFixedWidth(14);
    state_->setAlignment(Qt::AlignCenter);
    row->addWidget(state_);

    // Both stay on one line and give up room first, so a long term never pushes the actions
    // out of the tile.
    term_ = static_cast<ElidingLabel*>(DictionaryStyle::oneLineLabel(
        QStringLiteral("tileTerm"), QString(), OrvelTypography::body(), TextTone::primary, this));
    row->addWidget(term_);
    roots_ = static_cast<ElidingLabel*>(
        DictionaryStyle::oneLineLabel(QStringLiteral("tileRoots"), QString(),
                                      OrvelTypography::supporting(), TextTone::secondary, this));
    row->addWidget(roots_);
    // The stretch takes the spare width, so the source, stamp and actions sit at the right edge
    // however short the term is.
    row->addStretch(1);
    row->addSpacing(12);
    source_ = DictionaryStyle::label(QStringLiteral("tileSource"), QString(),
                                     OrvelTypography::metadata(), TextTone::tertiary, this);
    row->addWidget(source_);
    stamp_ = DictionaryStyle::label(QStringLiteral("tileStamp"), QString(),
                                    OrvelTypography::metadata(), TextTone::tertiary, this);
    // A fixed width keeps the source label from shifting when a rebind brings a longer or shorter
    // stamp.
    stamp_->setFixedWidth(108);
    stamp_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(stamp_);

    approve_ =
        DictionaryStyle::plainButton(QStringLiteral("tileApprove"), QStringLiteral("批准"),
                                     OrvelTypography::supportingMedium(), PaletteRole::link, this);
    // Each action gets a copy: what it calls refreshes the list, which binds this tile again.
    connect(approve_, &QPushButton::clicked, this,
            [this] { emit approveRequested(Keyword(keyword_)); });
    row->addWidget(approve_);
    lock_ = new QLabel(this);
    lock_->setObjectName(QStringLiteral("tileLock"));
    // Drawn once here; bind() only shows or hides the label.
    lock_->setPixmap(symbol(QStringLiteral("lock.shield.fill"), int(PaletteRole::info), 12));
    lock_->setToolTip(QStringLiteral("铁律词：AI 永不建议修改"));
    row->addWidget(lock_);

    // Builds a button that shows on hover and emits the given signal. The returned pointer is kept
    // only for the two buttons whose text bind() changes; the list reaches all four for showing
    // and hiding.
    auto hoverButton = [&](const QString& name, const QString& text, TextTone tone,
                           void (KeywordTile::*signal)(const Keyword&)) {
        QPushButton* b = DictionaryStyle::plainButton(
            name, text, OrvelTypography::supportingMedium(), DictionaryStyle::role(tone), this);
        // The signal pointer is captured by value because the connection outlives this
        // constructor. The keyword is read at the click, so it is the one bound then, not the one
        // bound when the button was built.
        connect(b, &QPushButton::clicked, this,
                [this, signal] { emit(this->*signal)(Keyword(keyword_)); });
        // Hidden to match hovered_, which starts false: setHovered(false) on a new tile returns
        // early and would not hide it.
        b->setVisible(false);
        row->addWidget(b);
        hoverButtons_ << b;
        return b;
    };
    kind_ = hoverButton(QStringLiteral("tileKind"), QStringLiteral("标成邮箱"), TextTone::secondary,
                        &KeywordTile::kindRequested);
    protect_ = hoverButton(QStringLiteral("tileProtect"), QStringLiteral("设为铁律"),
                           TextTone::secondary, &KeywordTile::protectionRequested);
    hoverButton(QStringLiteral("tileEdit"), QStringLiteral("修改"), TextTone::primary,
                &KeywordTile::editRequested);
    hoverButton(QStringLiteral("tileIgnore"), QStringLiteral("忽略"), TextTone::secondary,
                &KeywordTile::ignoreRequested);
}

// Delegates first, so every label and button exists before bind() fills them.
KeywordTile::KeywordTile(const Keyword& keyword, const std::optional<QString>& roots,
                         QWidget* parent)
    : KeywordTile(parent) {
    bind(keyword, roots);
}

void KeywordTile::bind(const Keyword& keyword, const std::optional<QString>& roots) {
    // Compared before the stored keyword is replaced. Approval is the only field paintEvent()
    // reads, so going from one approved term to another needs no repaint of the frame, while going
    // from waiting to approved does.
    const bool repaint = keyword_.approved != keyword.approved;
    keyword_ = keyword;

    // The source is tested before approval: a manual term shows the pencil even when it is not
    // approved, though it still gets the approve button and the waiting outline. Other terms show
    // a check mark once approved and the clock until then.
    QString name = QStringLiteral("clock");
    PaletteRole tint = PaletteRole::warning;
    if (keyword.source == QLatin1String("manual")) {
        name = QStringLiteral("pencil");
        tint = PaletteRole::secondaryInk;
    } else if (keyword.approved) {
        name = QStringLiteral("checkmark.circle");
        tint = PaletteRole::success;
    }
    // The property remembers which symbol the label shows, so a rebind to the same state leaves
    // the pixmap alone. On a new label it is unset and reads as an empty string, so the first bind
    // always draws. Comparing names is enough because each name goes with one tint.
    if (state_->property("symbol").toString() != name) {
        state_->setProperty("symbol", name);
        state_->setPixmap(symbol(name, int(tint), 13));
    }
    term_->setFullText(keyword.term);
    roots_->setFullText(roots ? QStringLiteral("（") + *roots + QStringLiteral("）") : QString());
    // Hiding the label, rather than just emptying it, also takes it out of the layout along with
    // its spacing.
    roots_->setVisible(roots.has_value());
    source_->setText(keyword.sourceLabel());
    stamp_->setText(OrvelDateFormat::listStamp(keyword.updatedAt));
    // Approval does not depend on hover: a waiting term offers it all the time.
    approve_->setVisible(!keyword.approved);
    lock_->setVisible(keyword.isProtected);
    // The text names what a click would do, not the current state: an email term offers to leave
    // the email list. The signal is the same either way, and the keyword it carries tells the
    // receiver which state it was in.
    kind_->setText(keyword.kind == QLatin1String("email") ? QStringLiteral("移出邮箱")
                                                          : QStringLiteral("标成邮箱"));
    protect_->setText(keyword.isProtected ? QStringLiteral("取消铁律")
                                          : QStringLiteral("设为铁律"));
    if (repaint) update();
}

// Draws a symbol on first use and answers later calls from this tile's cache. The key joins name
// and role but not the size, which works because each name is asked for at one size: the lock at
// 12, the state symbols at 13. Using a name at a second size would need the size in the key.
QPixmap KeywordTile::symbol(const QString& name, int role, int pixels) {
    const QString key = name + QString::number(role);
    auto found = symbols_.constFind(key);
    if (found != symbols_.cend()) return *found;
    const QPixmap drawn =
        DictionarySymbols::icon(name, DictionaryStyle::ink(this, PaletteRole(role)), pixels)
            .pixmap(pixels, pixels);
    symbols_.insert(key, drawn);
    return drawn;
}

// A rebind keeps the hover state, so whoever binds the tile to another term must also call this if
// the hover should not carry over.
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
        // The keyword as the menu opened: the tile may be bound to another row meanwhile.
        connect(action, &QAction::triggered, this,
                [this, signal, k = keyword_] { emit(this->*signal)(k); });
    };
    // Approval is offered only while the term waits, as with the button in the tile.
    if (!keyword_.approved) entry(QStringLiteral("批准"), &KeywordTile::approveRequested);
    entry(QStringLiteral("修改"), &KeywordTile::editRequested);
    entry(QStringLiteral("忽略"), &KeywordTile::ignoreRequested);
    return menu;
}

void KeywordTile::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    // Sends a copy of the term, so the signal's argument stays valid if a slot binds this tile to
    // another keyword.
    emit entered(QString(keyword_.term));
}

void KeywordTile::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    emit left(QString(keyword_.term));
}

void KeywordTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = contextMenu(this);
    // popup() returns at once, so the menu must outlive this function. Deleting it on close keeps
    // menus from piling up as children of the tile, one for each right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void KeywordTile::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A one-pixel pen is centred on its path, so the path is inset by half a pixel. In a tile 200
    // wide it runs from 0.5 to 199.5 and the stroke stays inside the widget instead of being cut
    // in half at the edges.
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

/*
 * Builds the dashboard's left column and keeps its highlighted row in step with the root view. A
 * click goes through choose to the root's setSection; after construction the highlight moves only
 * when the root's sectionChanged signal reaches follow, so a change of section made elsewhere
 * marks its row in the same way. Colours are kept apart from construction: retone reads the
 * palette in force, once at the end of the constructor and again on each palette change. It uses
 * the labels and the power button, so they must all exist before its first run.
 */
#include "SidebarView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "support/Brand.h"
#include "ui/dashboard/RootView.h"
#include "ui/kit/AppIcon.h"
#include "ui/kit/NavigationRow.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SettingsStyle.h"
#include "ui/shell/DashboardWindow.h"

namespace orvel {

using SettingsStyle::Tone;

namespace {

QString symbolOf(AppSection section) {
    // There is no default case, so a compiler that checks enum switches can point out a section
    // added without a symbol. The empty name at the end is for a value outside the listed ones.
    switch (section) {
        case AppSection::home:
            return QStringLiteral("house");
        case AppSection::history:
            return QStringLiteral("clock");
        case AppSection::dictionary:
            return QStringLiteral("book.closed");
        case AppSection::requests:
            return QStringLiteral("sparkles");
        case AppSection::settings:
            return QStringLiteral("gearshape");
    }
    return {};
}

}  // namespace

SidebarView::SidebarView(AppModel& model, RootView& root, QWidget* parent)
    : QWidget(parent), model_(model), root_(root) {
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(18);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 8, 0, 0);
    header->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("appIcon"));
    icon_->setFixedSize(28, 28);
    icon_->setPixmap(AppIcon::rounded(28));
    header->addWidget(icon_);
    header->addWidget(SettingsStyle::label(QStringLiteral("productName"), QStringLiteral("Orvel"),
                                           OrvelTypography::brandTitle(), Tone::primary, this));
    badge_ = SettingsStyle::label(QStringLiteral("localBadge"), QStringLiteral("本机"),
                                  OrvelTypography::metadataMedium(), Tone::primary, this);
    header->addWidget(badge_);
    header->addStretch(1);
    column->addLayout(header);

    auto* rows = new QVBoxLayout();
    rows->setSpacing(4);
    // Rows follow the order of AppSections::all. Each lambda holds its own copy of section, since
    // the loop variable is gone by the time a row is clicked.
    for (AppSection section : AppSections::all) {
        auto* row = new NavigationRow(
            symbolOf(section), AppSections::title(section),
            {.radius = 10, .spacing = 10, .symbolWidth = 16, .pressedOpacity = 0.72}, this);
        row->setObjectName(QStringLiteral("section_") + rawValue(section));
        row->setFont(OrvelTypography::body());
        connect(row, &QAbstractButton::clicked, this, [this, section] { choose(section); });
        rows->addWidget(row);
        rows_.insert(section, row);
    }
    column->addLayout(rows);
    column->addStretch(1);

    auto* local = new QHBoxLayout();
    local->setSpacing(8);
    lock_ = new QLabel(this);
    lock_->setObjectName(QStringLiteral("lockSymbol"));
    note_ = SettingsStyle::label(QStringLiteral("localNote"), localNote(),
                                 OrvelTypography::metadata(), Tone::secondary, this);
    local->addWidget(lock_);
    local->addWidget(note_);
    local->addStretch(1);
    column->addLayout(local);

    version_ = SettingsStyle::label(QStringLiteral("versionLine"), versionLine(),
                                    OrvelTypography::metadata(), Tone::tertiary, this);
    column->addWidget(version_);

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 8);
    bottom->setSpacing(16);
    power_ = new QToolButton(this);
    power_->setObjectName(QStringLiteral("powerButton"));
    power_->setAutoRaise(true);
    power_->setFixedSize(28, 28);
    power_->setIconSize(QSize(18, 18));
    power_->setCursor(Qt::PointingHandCursor);
    // Puts the dashboard away: minimised, or hidden when it has no taskbar entry.
    connect(power_, &QToolButton::clicked, this, [] { DashboardWindow::miniaturize(); });
    bottom->addWidget(power_);
    bottom->addStretch(1);
    column->addLayout(bottom);

    connect(&root_, &RootView::sectionChanged, this, &SidebarView::follow);
    // The signal reports only later changes, so the section already selected is marked here.
    follow(root_.section());
    // The lock and the power button have no picture until this first call, and the badge gets its
    // capsule here too.
    retone();
}

NavigationRow* SidebarView::row(AppSection section) const {
    // Gives null for a section that has no row, as QMap::value falls back to a default value.
    return rows_.value(section);
}

QString SidebarView::localNote() {
    // Stored here in every case; signed in, the history is also synced, so "only here" would
    // not hold.
    return QStringLiteral("转写保存在本机");
}

QString SidebarView::versionLine() {
    // A version of 1.2 reads as "Orvel v1.2".
    return QStringLiteral("Orvel") + QStringLiteral(" v") + Brand::version();
}

void SidebarView::choose(AppSection section) {
    // Choosing settings here also completes the setup, before the section changes; the other rows
    // leave the setup alone.
    if (section == AppSection::settings) model_.completeSetup();
    root_.setSection(section);
}

void SidebarView::follow(AppSection section) {
    // Each row is set, not just the new one, so the former row loses its mark without the view
    // having to remember which it was.
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        it.value()->setSelected(it.key() == section);
    }
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor wash = OrvelPalette::of(this).color(PaletteRole::window);
    // At 0.4 alpha the window colour counts for two fifths, and what lies behind the column shows
    // through for the rest.
    wash.setAlphaF(0.4f);
    p.fillRect(rect(), wash);
}

void SidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pictures and the badge's style sheet hold fixed colours that Qt does not update with the
    // palette, so they are made again.
    if (event->type() == QEvent::PaletteChange) retone();
}

void SidebarView::retone() {
    const OrvelPalette& scheme = OrvelPalette::of(this);
    const QColor secondary = scheme.color(PaletteRole::secondaryInk);
    auto tint = [](QLabel* label, const QColor& colour) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    };
    // Direct children only: labels deeper down, inside other widgets, are not tinted here. A label
    // without a case of its own, such as the product name, gets the plain ink; icon_ shows a
    // picture and is left out.
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label == note_ || label == lock_) {
            tint(label, secondary);
        } else if (label == version_) {
            tint(label, scheme.color(PaletteRole::tertiaryInk));
        } else if (label != icon_) {
            tint(label, scheme.color(PaletteRole::ink));
        }
    }
    // The lock is drawn at the note's pixel size to match the text beside it: 12 pixel text gets a
    // 12 by 12 lock.
    const int noteSize = OrvelTypography::metadata().pixelSize();
    lock_->setPixmap(SymbolIcon::icon(QStringLiteral("lock.fill"), secondary, noteSize)
                         .pixmap(noteSize, noteSize));
    power_->setIcon(SymbolIcon::icon(QStringLiteral("power"), secondary, 18));
    // The badge: padded 8 by 3 on a faintly filled capsule. A style sheet takes the text
    // colour from itself, not from the palette: both come from the same scheme.
    badge_->setStyleSheet(QStringLiteral("QLabel { padding: 3px 8px; border-radius: 9px;"
                                         " color: %1; background: %2; }")
                              .arg(scheme.css(PaletteRole::ink), scheme.css(PaletteRole::fill)));
}

}  // namespace orvel

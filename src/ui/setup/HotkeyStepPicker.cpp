/*
 * Builds a window-modal sheet with one clickable row for each entry of HotkeyChoices::all. The
 * model's current choice is read once, during construction, to pick the highlighted and ticked
 * row, and nothing updates the rows afterwards. A click on a row writes the choice to the model
 * and then accepts the dialog; the button at the bottom rejects it and leaves the model alone.
 */
#include "HotkeyStepPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/AllowButtonStyle.h"
#include "ui/kit/OrvelPalette.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/settings/SettingsStyle.h"

namespace orvel {

HotkeyStepPicker::HotkeyStepPicker(AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("hotkeyPicker"));
    // Window modality blocks input to the parent's window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    // A window of its own: drawn wholly in the scheme of the desktop's appearance.
    const OrvelPalette& scheme = OrvelPalette::of(this);
    setPalette(scheme.qpalette());
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("选择快捷键"), this);
    title->setFont(OrvelTypography::sheetTitle());
    layout->addWidget(title);
    QLabel* hint = SettingsStyle::label(
        QStringLiteral("hotkeyPickerHint"),
        QStringLiteral("听写用哪一个键。按住说话松开出字，或点一下开始再点一下转化。整行都能点。"),
        OrvelTypography::supporting(), SettingsStyle::Tone::secondary, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    const QColor ink = scheme.color(PaletteRole::ink);
    for (HotkeyChoice choice : HotkeyChoices::all) {
        const bool current = choice == model_.hotkeyChoice();
        auto* row = new QPushButton(this);
        row->setObjectName(QStringLiteral("hotkeyChoice_") + HotkeyChoices::rawValue(choice));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // QPushButton measures its own text, which is empty here, and not the layout placed inside
        // it. Without this minimum the row would be too low for its name and margins.
        row->setMinimumHeight(56);
        row->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 12px; background: %1;"
                           " color: %2; }")
                .arg(scheme.css(current ? PaletteRole::strongFill : PaletteRole::fill),
                     scheme.css(PaletteRole::ink)));
        auto* label = new QHBoxLayout(row);
        label->setContentsMargins(16, 16, 16, 16);
        auto* name = new QLabel(HotkeyChoices::displayName(choice), row);
        name->setFont(OrvelTypography::sectionTitle());
        // Mouse events pass through the label to the button beneath, so the whole row presses as
        // one; the tick below does the same.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(name);
        label->addStretch(1);
        if (current) {
            auto* tick = new QLabel(row);
            tick->setObjectName(QStringLiteral("hotkeyChoiceTick"));
            tick->setPixmap(SymbolIcon::icon(QStringLiteral("checkmark"), ink, 16).pixmap(16, 16));
            tick->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->addWidget(tick);
        }
        // The choice is captured by value because the loop variable is gone by the time a row is
        // clicked.
        connect(row, &QPushButton::clicked, this, [this, choice] {
            // The model is set before the sheet closes, so whoever reacts to the closing already
            // finds the new choice. Clicking the row that is already current also calls setHotkey.
            model_.setHotkey(choice);
            accept();
        });
        layout->addWidget(row);
    }

    auto* done = new AllowButtonStyle(QStringLiteral("完成"), this);
    done->setObjectName(QStringLiteral("hotkeyPickerDone"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    layout->addWidget(done, 0, Qt::AlignRight);
}

}  // namespace orvel

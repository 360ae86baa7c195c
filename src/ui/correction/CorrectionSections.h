#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include "CorrectionSheetState.h"
#include "ui/kit/OrvelPalette.h"

class QFont;
class QLabel;
class QWidget;

namespace orvel::CorrectionSections {

// The sheet is light whole, whatever the desktop: every colour in it is a role of this scheme.
const OrvelPalette& scheme();
QColor ink(PaletteRole role);
// A role's colour at a lower opacity, for a faint tint of a coloured role.
QColor tinted(PaletteRole role, float alpha);
// A plain-text label (dictated text is never read as markup) in a font and a role's colour.
// The colour is the label's own style, so that a styled parent cannot give it the desktop's.
QLabel* label(const QString& text, const QFont& font, PaletteRole role, QWidget* parent);
// A rounded card filled with `fill`, padding 12, a vertical stack with `spacing`.
QWidget* card(const QColor& fill, int spacing, QWidget* parent);

// The rule picker: header with the selected/learnable count, one toggling row per pair.
QWidget* rulePicker(const CorrectionSheetState& state, const QSet<QString>& known,
                    const std::function<void(const CorrectionAliasPair&)>& toggle, QWidget* parent);
// One term group (English or Chinese): header with count, 全选 and 全不选, then the chips.
QWidget* termGroup(const CorrectionSheetState& state, KeywordScript script,
                   const QSet<QString>& known, const std::function<void(const QString&)>& toggle,
                   const std::function<void(bool)>& selectAll, QWidget* parent);
// The spell review's banner.
QWidget* reviewBanner(const QList<CorrectionIssue>& issues, const std::function<void()>& ignore,
                      const std::function<void(const CorrectionIssue&)>& adopt, QWidget* parent);
// The note on pairs whose heard form is one of the user's own terms.
QWidget* ownTermNote(const QList<CorrectionAliasPair>& pairs, QWidget* parent);
// The word buttons in a flow and the hint below them.
QWidget* wordPlayback(const QList<WordTiming>& words,
                      const std::function<void(const WordTiming&)>& play, QWidget* parent);

}  // namespace orvel::CorrectionSections

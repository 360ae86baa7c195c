#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include "CorrectionSheetState.h"

class QFont;
class QLabel;
class QWidget;

namespace orvel::CorrectionSections {

// A plain-text label (dictated text is never read as markup) in a font and colour.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// The accent colour sRGB (0.13, 0.42, 0.96).
QColor accent();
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

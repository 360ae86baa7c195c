#pragma once

#include <QFont>
#include <QString>

namespace orvel {

// The fixed fonts of every screen: the application font at a pixel size and weight, falling
// back to a CJK family for Chinese.
namespace OrvelTypography {

inline constexpr const char* cjkFallback = "Noto Sans CJK SC";

QFont pageTitle();
QFont sheetTitle();
QFont sectionTitle();
QFont body();
QFont bodyEmphasis();
QFont supporting();
QFont supportingMedium();
QFont supportingSemibold();
QFont metadata();
QFont metadataMedium();
QFont metadataSemibold();
QFont micro();
QFont statValue();
QFont keycapValue();
QFont featureValue();
QFont brandTitle();
QFont brandMark();

}  // namespace OrvelTypography
}  // namespace orvel

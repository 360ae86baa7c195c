/*
 * Derives each font from the application's current one, replacing its size, weight and slant and
 * extending its family list. The results are plain values, so a caller that keeps one must ask
 * again to pick up a changed application font.
 */
#include "OrvelTypography.h"

#include <QGuiApplication>

namespace orvel::OrvelTypography {

namespace {

// Built from the application font on each call, so a font the desktop sets after start-up is
// followed.
QFont make(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    // With no family list set, the single family name is put in first; otherwise setFamilies would
    // leave only the fallback.
    if (families.isEmpty()) families.append(font.family());
    // Appended last, so the application's families are tried first and this one supplies the
    // glyphs they lack. The test avoids listing it twice.
    if (!families.contains(QLatin1String(cjkFallback))) families.append(QLatin1String(cjkFallback));
    font.setFamilies(families);
    // A pixel size replaces whatever point size the application font carried.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    font.setItalic(false);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

QFont pageTitle() {
    return make(32, QFont::Bold);
}
QFont sheetTitle() {
    return make(26, QFont::Bold);
}
QFont sectionTitle() {
    return make(16, QFont::DemiBold);
}
QFont body() {
    return make(15, QFont::Normal);
}
QFont bodyEmphasis() {
    return make(15, QFont::DemiBold);
}
QFont supporting() {
    return make(14, QFont::Normal);
}
QFont supportingMedium() {
    return make(14, QFont::Medium);
}
QFont supportingSemibold() {
    return make(14, QFont::DemiBold);
}
QFont metadata() {
    return make(12, QFont::Normal);
}
QFont metadataMedium() {
    return make(12, QFont::Medium);
}
QFont metadataSemibold() {
    return make(12, QFont::DemiBold);
}
QFont micro() {
    return make(10, QFont::Medium);
}
QFont statValue() {
    return make(28, QFont::Bold);
}
QFont keycapValue() {
    return make(28, QFont::DemiBold);
}
QFont featureValue() {
    return make(20, QFont::DemiBold);
}
QFont brandTitle() {
    return make(22, QFont::Bold);
}
QFont brandMark() {
    return make(12, QFont::Bold);
}

}  // namespace orvel::OrvelTypography

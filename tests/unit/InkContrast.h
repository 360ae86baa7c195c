#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace orvel::test {

// WCAG contrast of the strongest ink in a region against the region's commonest colour: text
// drawn in its background's colour gives about 1.
inline double inkContrast(const QImage& image, const QRect& region) {
    const auto luminance = [](QRgb c) {
        const auto lin = [](int v) {
            return v <= 10 ? v / 255.0 / 12.92 : std::pow((v / 255.0 + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
    };
    QHash<QRgb, int> counts;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000];
    const QList<QRgb> colours = counts.keys();
    const double lb = luminance(*std::max_element(
        colours.cbegin(), colours.cend(), [&](QRgb a, QRgb b) { return counts[a] < counts[b]; }));
    double best = 1;
    for (const QRgb c : colours)
        best = std::max(best,
                        (std::max(luminance(c), lb) + 0.05) / (std::min(luminance(c), lb) + 0.05));
    return best;
}

// Every shown text label of the widget reads against what is drawn behind it.
inline void checkTexts(QWidget* root, const QImage& image) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(root)) continue;
        const QRect where(label->mapTo(root, QPoint()), label->size());
        if (!image.rect().contains(where)) continue;  // scrolled out of the render
        const double ink = inkContrast(image, where);
        QVERIFY2(ink >= 3,
                 qPrintable(label->objectName() + QStringLiteral(" ") + label->text().left(20) +
                            QStringLiteral(": ") + QString::number(ink)));
    }
}

}  // namespace orvel::test

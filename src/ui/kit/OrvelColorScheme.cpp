#include "OrvelColorScheme.h"

#include <QColor>

namespace orvel::OrvelColorScheme {

namespace {

QPalette scheme(QColor window, QColor ink, QColor base, QColor button) {
    QPalette p(button, window);
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::PlaceholderText, QColor(ink.red(), ink.green(), ink.blue(), 110));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, ink);
    return p;
}

}  // namespace

QPalette light() {
    return scheme(Qt::white, Qt::black, Qt::white, QColor(0xf2, 0xf2, 0xf4));
}

QPalette dark() {
    return scheme(QColor(0x1c, 0x1c, 0x1f), Qt::white, QColor(0x26, 0x26, 0x2a),
                  QColor(0x3a, 0x3a, 0x3e));
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace orvel::OrvelColorScheme

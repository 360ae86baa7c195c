/*
 * Resolves a colour role to a concrete colour for the light or the dark scheme, and passes it on
 * as a QColor, a style sheet string or a complete QPalette. Two shared instances differ only in a
 * flag that picks between two switch tables. A widget is matched to a scheme by how light its
 * palette's window colour is, so a widget that has taken qpalette() of a scheme is recognised as
 * belonging to it.
 */
#include "OrvelPalette.h"

#include <QWidget>

namespace orvel {

namespace {

QColor rgba(int r, int g, int b, double alpha = 1.0) {
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

// Text roles keep at least 3:1 against the window and the card of their scheme, and the
// coloured ones against both too: a colour a role is used for as text must read as text.
QColor lightColor(OrvelPalette::Role role) {
    using R = OrvelPalette::Role;
    // Roles sharing a value here are still separate roles, because the dark scheme pulls them
    // apart: window and field are both white here but (28, 28, 31) and (38, 38, 42) there. The
    // switch has no default, which lets a compiler warn when a new role is missing.
    switch (role) {
        case R::window:
        case R::field:
        case R::onAccent:
        case R::onInverse:
        case R::onHud:
            return rgba(255, 255, 255);
        case R::ink:
        case R::fieldInk:
        case R::inverse:
        case R::hud:
            return rgba(0, 0, 0);
        case R::secondaryInk:
            return rgba(0, 0, 0, 0.58);
        case R::tertiaryInk:
            return rgba(0, 0, 0, 0.46);
        case R::card:
            return rgba(246, 246, 248);
        case R::cardStroke:
            return rgba(0, 0, 0, 0.1);
        case R::fill:
            return rgba(0, 0, 0, 0.05);
        case R::strongFill:
            return rgba(0, 0, 0, 0.12);
        case R::hairline:
            return rgba(0, 0, 0, 0.12);
        case R::accent:
        case R::link:
            return rgba(33, 107, 245);
        case R::danger:
            return rgba(215, 38, 30);
        case R::warning:
            return rgba(196, 102, 0);
        case R::success:
            return rgba(30, 130, 60);
        case R::info:
            return rgba(10, 112, 230);
        case R::onHudFaint:
            return rgba(255, 255, 255, 0.6);
    }
    // Reached only for a value outside the enum.
    return rgba(0, 0, 0);
}

// The inverse pair swaps against the light scheme, white with black text instead of black with
// white, while the hud roles keep the same values in both. The link is lighter than the accent
// here, though the two are equal in light.
QColor darkColor(OrvelPalette::Role role) {
    using R = OrvelPalette::Role;
    switch (role) {
        case R::window:
            return rgba(28, 28, 31);
        case R::field:
            return rgba(38, 38, 42);
        case R::ink:
        case R::fieldInk:
        case R::onAccent:
        case R::inverse:
        case R::onHud:
            return rgba(255, 255, 255);
        case R::onInverse:
        case R::hud:
            return rgba(0, 0, 0);
        case R::secondaryInk:
            return rgba(255, 255, 255, 0.62);
        case R::tertiaryInk:
            return rgba(255, 255, 255, 0.48);
        case R::card:
            return rgba(44, 44, 48);
        case R::cardStroke:
            return rgba(255, 255, 255, 0.12);
        case R::fill:
            return rgba(255, 255, 255, 0.08);
        case R::strongFill:
            return rgba(255, 255, 255, 0.18);
        case R::hairline:
            return rgba(255, 255, 255, 0.14);
        case R::accent:
            return rgba(33, 107, 245);
        case R::link:
            return rgba(96, 156, 255);
        case R::danger:
            return rgba(255, 105, 97);
        case R::warning:
            return rgba(255, 159, 10);
        case R::success:
            return rgba(48, 209, 88);
        case R::info:
            return rgba(100, 170, 255);
        case R::onHudFaint:
            return rgba(255, 255, 255, 0.6);
    }
    return rgba(255, 255, 255);
}

}  // namespace

const OrvelPalette& OrvelPalette::light() {
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // callers to hold.
    static const OrvelPalette palette(false);
    return palette;
}

const OrvelPalette& OrvelPalette::dark() {
    static const OrvelPalette palette(true);
    return palette;
}

const OrvelPalette& OrvelPalette::of(const QWidget* widget) {
    // A null widget is judged by a default-constructed palette. The conditional yields a temporary
    // copy, which the const reference keeps alive to the end of the function.
    const QPalette& p = widget ? widget->palette() : QPalette();
    // The schemes' own windows lie far to either side of this limit: 255 in light, about 30 in
    // dark.
    return p.color(QPalette::Window).lightness() < 128 ? dark() : light();
}

QColor OrvelPalette::color(Role role) const {
    return dark_ ? darkColor(role) : lightColor(role);
}

QColor OrvelPalette::color(Role role, double opacity) const {
    // Multiplies instead of replacing the alpha: onHudFaint at opacity 0.5 ends at 0.6 * 0.5 =
    // 0.3.
    QColor c = color(role);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

QString OrvelPalette::css(Role role) const {
    return css(color(role));
}

QString OrvelPalette::css(const QColor& colour) {
    // The alpha is written as an integer from 0 to 255, not as a fraction: the light secondaryInk,
    // at 0.58, comes out as 148.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QPalette OrvelPalette::qpalette() const {
    using R = Role;
    // Qt blends nothing itself: the translucent text roles are made opaque over the window, so
    // every widget that draws with them draws the same colour the style sheets do.
    const QColor window = color(R::window);
    // Weighs the role by its alpha and the window by the rest, and returns an opaque colour. Light
    // tertiaryInk, black at 0.46 over white, gives 0.54 per channel, a grey of about 138. Roles
    // that are already opaque come out unchanged.
    auto over = [&](R role) {
        const QColor c = color(role);
        const double a = c.alphaF();
        return QColor::fromRgbF(float(c.redF() * a + window.redF() * (1 - a)),
                                float(c.greenF() * a + window.greenF() * (1 - a)),
                                float(c.blueF() * a + window.blueF() * (1 - a)));
    };
    // This constructor derives every role from the button and window colours; the calls below then
    // replace the ones the scheme defines itself.
    QPalette p(over(R::card), window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, color(R::ink));
    p.setColor(QPalette::Text, color(R::fieldInk));
    p.setColor(QPalette::ButtonText, color(R::ink));
    p.setColor(QPalette::Button, over(R::card));
    p.setColor(QPalette::Base, color(R::field));
    p.setColor(QPalette::AlternateBase, over(R::fill));
    p.setColor(QPalette::PlaceholderText, over(R::tertiaryInk));
    p.setColor(QPalette::ToolTipBase, color(R::field));
    p.setColor(QPalette::ToolTipText, color(R::fieldInk));
    p.setColor(QPalette::Highlight, color(R::accent));
    p.setColor(QPalette::HighlightedText, color(R::onAccent));
    p.setColor(QPalette::Link, color(R::link));
    p.setColor(QPalette::LinkVisited, color(R::link));
    p.setColor(QPalette::BrightText, color(R::danger));
    // Frames and separators the style draws take these: a hairline, not a black rule.
    p.setColor(QPalette::Light, over(R::hairline));
    p.setColor(QPalette::Midlight, over(R::hairline));
    p.setColor(QPalette::Mid, over(R::hairline));
    p.setColor(QPalette::Dark, over(R::strongFill));
    p.setColor(QPalette::Shadow, over(R::strongFill));
    // Has to follow the calls above: setColor without a group writes all groups, so an earlier
    // disabled colour would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, over(R::tertiaryInk));
    }
    return p;
}

}  // namespace orvel

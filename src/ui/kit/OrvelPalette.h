#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace orvel {

// The colours of every screen, by role, in a light and a dark scheme. Screens never write a
// colour of their own: they ask for a role of the scheme they are drawn in, so a widget that
// paints a background takes its text colour from the same scheme and stays legible whatever the
// desktop's appearance.
class OrvelPalette {
  public:
    enum class Role {
        window,        // the screen's background
        ink,           // primary text and symbols
        secondaryInk,  // captions, metadata
        tertiaryInk,   // placeholders, faint marks
        card,          // a card or panel drawn on the window
        cardStroke,    // a card's 1-pixel outline
        fill,          // a faint filled shape: chips, hovered rows, key caps
        strongFill,    // a selected or pressed filled shape
        field,         // the background of a text editor
        fieldInk,      // text typed in an editor
        hairline,      // dividers between rows and sections
        accent,        // the brand blue: links, selected chips, primary actions
        onAccent,      // text and symbols on the accent
        link,          // a button drawn as a link
        danger,        // errors, destructive actions, recording
        warning,       // the orange of pending states
        success,       // the green of done states
        info,          // the blue of an information symbol
        inverse,       // a filled dark button on a light screen (and the reverse)
        onInverse,     // text on it
        hud,           // the dictation overlay's pill and toasts: always dark
        onHud,         // text on the overlay
        onHudFaint,    // secondary text and fills on the overlay
    };

    static const OrvelPalette& light();
    static const OrvelPalette& dark();
    // The scheme a widget is drawn in: the dark one when its palette's window is dark.
    static const OrvelPalette& of(const QWidget* widget);

    bool isDark() const { return dark_; }
    QColor color(Role role) const;
    // A role thinned to `opacity` of its own alpha, for a shape laid over another.
    QColor color(Role role, double opacity) const;
    // "rgba(r, g, b, a)" for a style sheet.
    QString css(Role role) const;
    static QString css(const QColor& colour);
    // The whole Qt palette of the scheme, for a widget (or the application) to take.
    QPalette qpalette() const;

  private:
    explicit OrvelPalette(bool dark) : dark_(dark) {}
    bool dark_;
};

using PaletteRole = OrvelPalette::Role;

}  // namespace orvel

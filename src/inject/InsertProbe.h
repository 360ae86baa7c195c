#pragma once

#include <QString>

namespace orvel {

// What was true of the insertion target right before typing, and whether typing may go ahead.
struct InsertProbe {
    enum class AxInsertGate { allowEditable, allowUnknown, denyBlurred, denyNotEditable };
    enum class FocusState { unknown, notFocused, focused };

    qint64 targetPid = 0;
    qint64 frontPid = 0;
    qint64 axFocusedAppPid = 0;
    QString role;
    QString subrole;
    bool elementFocused = false;
    bool singleLine = false;  // the focused element holds one line only
    bool takesTab = false;    // the Tab key types a tab there
    bool axFocusKnown = false;
    AxInsertGate axInsertGate = AxInsertGate::allowUnknown;
    bool nsAppActive = false;  // one of our own windows is active
    bool panelKey = false;
    bool optionDown = false;
    quint64 hidFlags = 0;
    bool lostForeground = false;
    bool canPost = false;
    qint64 ownPid = 0;

    bool passed() const;
    // The target's focused field is a password field.
    bool isSecureField() const { return subrole == QLatin1String("AXSecureTextField"); }
    // The first reason that applies; "ok" or "ok-ax-unknown" when none does.
    QString reason() const;

    // The verdict on the focused element's role and focus state.
    static AxInsertGate gateFor(const QString& role, FocusState focus);
};

}  // namespace orvel

#include "InsertProbe.h"

#include <array>

namespace orvel {
namespace {

constexpr std::array<const char*, 14> kNotTextRoles = {
    "AXButton",    "AXCheckBox",          "AXRadioButton", "AXMenuItem",
    "AXMenu",      "AXStaticText",        "AXImage",       "AXToolbar",
    "AXTab",       "AXTabGroup",          "AXPopUpButton", "AXSlider",
    "AXScrollBar", "AXDisclosureTriangle"};
constexpr std::array<const char*, 4> kEditableRoles = {"AXTextField", "AXTextArea", "AXComboBox",
                                                       "AXSearchField"};

template <size_t N>
bool contains(const std::array<const char*, N>& list, const QString& role) {
    for (const char* r : list) {
        if (role == QLatin1String(r)) return true;
    }
    return false;
}

}  // namespace

InsertProbe::AxInsertGate InsertProbe::gateFor(const QString& role, FocusState focus) {
    if (focus == FocusState::notFocused) return AxInsertGate::denyBlurred;
    if (contains(kNotTextRoles, role)) return AxInsertGate::denyNotEditable;
    if (contains(kEditableRoles, role)) return AxInsertGate::allowEditable;
    return AxInsertGate::allowUnknown;
}

bool InsertProbe::passed() const {
    return targetPid > 0 && targetPid == frontPid && targetPid != ownPid && !nsAppActive &&
           !panelKey && !optionDown && !lostForeground && canPost &&
           (axFocusedAppPid == 0 || axFocusedAppPid == targetPid) &&
           (axInsertGate == AxInsertGate::allowEditable ||
            axInsertGate == AxInsertGate::allowUnknown);
}

QString InsertProbe::reason() const {
    if (!canPost) return QStringLiteral("cannot-post");
    if (lostForeground) return QStringLiteral("orvel-was-active");
    if (nsAppActive) return QStringLiteral("nsapp-active");
    if (panelKey) return QStringLiteral("panel-key");
    if (optionDown) return QStringLiteral("option-down");
    if (targetPid <= 0) return QStringLiteral("no-target");
    if (targetPid != frontPid) return QStringLiteral("front-changed");
    if (axFocusedAppPid != 0 && axFocusedAppPid != targetPid) {
        return QStringLiteral("ax-app-changed");
    }
    switch (axInsertGate) {
        case AxInsertGate::allowUnknown:
            return QStringLiteral("ok-ax-unknown");
        case AxInsertGate::denyBlurred:
            return QStringLiteral("ax-blurred");
        case AxInsertGate::denyNotEditable:
            return QStringLiteral("ax-not-editable");
        case AxInsertGate::allowEditable:
            break;
    }
    return QStringLiteral("ok");
}

}  // namespace orvel

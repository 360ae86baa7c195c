# Hot key, insertion target, typing and read-back on an X11 desktop.
target_sources(orvel_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/Accessibility.h
  ${CMAKE_CURRENT_SOURCE_DIR}/KeyEventSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/KeySynthesizer.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ModifierState.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Pasteboard.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Permissions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/Workspace.h
)
target_sources(orvel_platform_fake PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakeAccessibility.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakeKeyEventSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakeKeySynthesizer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakeKeySynthesizer.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakeModifierState.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakePasteboard.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakePermissions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/fake/FakeWorkspace.h
)

pkg_check_modules(ORVEL_X11 REQUIRED IMPORTED_TARGET x11 xi xtst)
pkg_check_modules(ORVEL_ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
find_package(Qt6 REQUIRED COMPONENTS Gui DBus)
target_sources(orvel_platform_linux PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/AtSpiAccessibility.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/AtSpiAccessibility.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/QtPasteboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/QtPasteboard.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11Display.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11Display.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11KeyEventSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11KeyEventSource.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11KeySynthesizer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11KeySynthesizer.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11ModifierState.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11ModifierState.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11Permissions.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11Permissions.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11SecureInput.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11SecureInput.h
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11Workspace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/linux/X11Workspace.h
)
target_link_libraries(orvel_platform_linux PUBLIC PkgConfig::ORVEL_X11 PkgConfig::ORVEL_ATSPI
  Qt6::Gui Qt6::DBus)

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

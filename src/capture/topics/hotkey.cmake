target_sources(orvel_capture PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/HotkeyChoice.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HotkeyChoice.h
  ${CMAKE_CURRENT_SOURCE_DIR}/HotkeyMonitor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HotkeyMonitor.h
)

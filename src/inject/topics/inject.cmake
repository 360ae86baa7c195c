target_sources(orvel_inject PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/FrontAppTracker.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FrontAppTracker.h
  ${CMAKE_CURRENT_SOURCE_DIR}/InsertProbe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/InsertProbe.h
  ${CMAKE_CURRENT_SOURCE_DIR}/TextInjector.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TextInjector.h
  ${CMAKE_CURRENT_SOURCE_DIR}/TextInjectorTyping.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TextInjectorVerify.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TypingPlanner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TypingPlanner.h
)

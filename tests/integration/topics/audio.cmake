# Sources are named from this file's folder, so the file works wherever it is included.
orvel_add_test(TestMicCaptureDesktop SOURCES ${CMAKE_CURRENT_LIST_DIR}/../TestMicCaptureDesktop.cpp
  LIBS orvel_capture orvel_stt orvel_platform_linux orvel_platform_fake
  LABELS integration TIMEOUT 90)

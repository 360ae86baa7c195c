# Typing, read-back, hot key and secure input against real applications on the test desktop.
add_executable(orvel_field_app ${CMAKE_CURRENT_SOURCE_DIR}/FieldApp.cpp)
target_link_libraries(orvel_field_app PRIVATE Qt6::Widgets)

orvel_add_test(TestX11Typing SOURCES TestX11Typing.cpp
  LIBS orvel_inject orvel_capture orvel_platform_linux Qt6::Widgets LABELS x11 TIMEOUT 120)
target_compile_definitions(TestX11Typing PRIVATE
  ORVEL_FIELD_APP="$<TARGET_FILE:orvel_field_app>"
  ORVEL_GTK_FIELD="${CMAKE_CURRENT_SOURCE_DIR}/gtk_field.py")
add_dependencies(TestX11Typing orvel_field_app)

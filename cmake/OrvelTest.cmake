# orvel_add_test(<name> SOURCES <files...> LIBS <libs...> LABELS <unit|x11|integration|server...>
#                [TIMEOUT <seconds>] [DEPENDS <targets the test runs...>])
# Registers one QtTest executable with ctest, for the application and the server alike.
# Unit and server tests run on the offscreen platform; tests labelled x11 or integration use
# the display, buses and fake microphone of the test desktop and take turns on it.
# Under the sanitizers leaks are errors; the few inside system libraries are listed, each
# with its reason, in tests/lsan-suppressions.txt.
function(orvel_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test)
  # A test may share a unit test's screen helpers ("unit/Screens.h").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # A bound for a hung test, not a measure: a test of half a minute takes minutes beside a
  # parallel build and every core busy.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-suppressions.txt:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    # As in the application: Qt's main loop never dispatches GLib's default context, where
    # libatspi parks new connections (AtSpiAccessibility::keepGLibOffTheMainThread).
    "QT_NO_GLIB=1"
    # One bound per test: QtTest's own per-function watchdog (5 minutes) would abort a slow
    # function on a loaded machine well inside the test's bound.
    "QTEST_FUNCTION_TIMEOUT=${T_TIMEOUT}000")
  if("x11" IN_LIST T_LABELS OR "integration" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK test-desktop)
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

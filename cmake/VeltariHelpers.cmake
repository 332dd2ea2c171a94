# veltari_gtest(NAME SOURCES files... LIBS targets... [APP core|gui|widgets|ui] [LOG] [TIMEOUT s]
#               [PROPERTIES ...]) : a GoogleTest program registered with CTest.
# APP picks the application object of the one test main (tests/support): QCoreApplication (the
# default), QGuiApplication, QApplication, or the client's own TVeltariApplication. LOG gives the
# program the log in a file of its own and the time-stamping tracer (TestLogText() reads it).
# Every LIBS entry must be a target: a missing one stops the configuration.
function(veltari_gtest name)
  cmake_parse_arguments(ARG "LOG" "TIMEOUT;APP" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_APP)
    set(ARG_APP core)
  endif()
  if(NOT ARG_APP MATCHES "^(core|gui|widgets|ui)$")
    message(FATAL_ERROR "veltari_gtest(${name}): APP ${ARG_APP} is none of core, gui, widgets, ui")
  endif()
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "veltari_gtest(${name}): ${lib} is not a target (is its folder added before this one?)")
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE veltari_test_main_${ARG_APP} GTest::gtest ${ARG_LIBS})
  if(ARG_LOG)
    target_link_libraries(${name} PRIVATE veltari_test_log)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()

# orvanta_gui_test(NAME <name> [SOURCES <files>...] [TARGET <executable>] [LABELS <labels>...]
#                  [ENVIRONMENT <VAR=value>...] [LAUNCHER <command>...] [TIMEOUT <seconds>])
# A window test run under a private X server (with_xvfb.py); without one it cannot run
# (skipped, or failed under CI). TIMEOUT defaults to 120 s.
# With SOURCES the executable is built here against the viewer's window library; without, the
# target <name> (or TARGET, to run one executable as several tests) must exist already.
# LAUNCHER goes in front, e.g. a script that starts a server.
function(orvanta_gui_test)
  cmake_parse_arguments(GT "" "NAME;TARGET;TIMEOUT" "SOURCES;LABELS;ENVIRONMENT;LAUNCHER" ${ARGN})
  if(NOT GT_TARGET)
    set(GT_TARGET ${GT_NAME})
  endif()
  if(GT_SOURCES)
    add_executable(${GT_NAME} ${GT_SOURCES} ${PROJECT_SOURCE_DIR}/tests/ci_skip_guard.cpp)
    target_link_libraries(${GT_NAME} PRIVATE orvanta_ui GTest::gtest)
    target_compile_definitions(${GT_NAME} PRIVATE ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    orvanta_warnings(${GT_NAME})
  endif()
  if(NOT GT_LABELS)
    set(GT_LABELS gui)
  endif()
  if(NOT GT_TIMEOUT)
    set(GT_TIMEOUT 120)
  endif()
  add_test(NAME ${GT_NAME}
    COMMAND ${GT_LAUNCHER} ${PYTHON3} ${PROJECT_SOURCE_DIR}/tests/app/with_xvfb.py $<TARGET_FILE:${GT_TARGET}>)
  # The toolkit's own process-lifetime allocations are not ours to report.
  orvanta_test_properties(${GT_NAME} "${GT_LABELS}" ${GT_TIMEOUT} ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1
    ${GT_ENVIRONMENT})
endfunction()

# orvanta_gui_test(NAME <name> [SOURCES <files>...] [TARGET <executable>] [LABELS <labels>...]
#                  [ENVIRONMENT <VAR=value>...] [LAUNCHER <command>...])
# A window test run under a private X server (with_xvfb.py); it exits with 77 when there is none.
# With SOURCES the executable is built here against the viewer's window library; without, the
# target <name> (or TARGET, to run one executable as several tests) must exist already. LAUNCHER goes in front, e.g. a script that starts a server.
function(orvanta_gui_test)
  cmake_parse_arguments(GT "" "NAME;TARGET" "SOURCES;LABELS;ENVIRONMENT;LAUNCHER" ${ARGN})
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
  add_test(NAME ${GT_NAME}
    COMMAND ${GT_LAUNCHER} ${PYTHON3} ${PROJECT_SOURCE_DIR}/tests/app/with_xvfb.py $<TARGET_FILE:${GT_TARGET}>)
  # The toolkit's own process-lifetime allocations are not ours to report.
  set(_env ${ORVANTA_TEST_ENV} ASAN_OPTIONS=detect_leaks=0 NO_AT_BRIDGE=1 ${GT_ENVIRONMENT})
  set_tests_properties(${GT_NAME} PROPERTIES LABELS "${GT_LABELS}" ${ORVANTA_SKIP_PROPERTY} TIMEOUT 300
    ENVIRONMENT "${_env}")
endfunction()

# Compiler flags shared by every target, and the helpers with which components add
# their libraries, tests, fuzz targets and benchmarks.

set(ORVANTA_WARNINGS -Wall -Wextra)
# GCC 12 reports a memcpy overlap of 2^63 bytes inside libstdc++ wherever a literal is prepended
# to a std::string rvalue ("x" + std::move(s)): a known false positive of that release's
# -Wrestrict, fixed in GCC 13. It says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORVANTA_WARNINGS -Wno-restrict)
endif()
# GCC before 14 also counts the members a designated initializer leaves out ({.name = ...})
# as missing initializers, although those members take their declared defaults by design.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
  list(APPEND ORVANTA_WARNINGS -Wno-missing-field-initializers)
endif()
# CI builds with warnings as errors, so that no warning of either compiler lands.
option(ORVANTA_WERROR "Treat warnings in our own code as errors" OFF)
if(ORVANTA_WERROR)
  list(APPEND ORVANTA_WARNINGS -Werror)
endif()

# Environment of every registered test: where the sources and the build are, and the
# sanitizer settings (leaks in system libraries' process-lifetime caches are suppressed).
set(ORVANTA_TEST_ENV
  "ORVANTA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "ORVANTA_BINARY_DIR=${PROJECT_BINARY_DIR}"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp"
  "PYTHONDONTWRITEBYTECODE=1"
  "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests")

# Exit code 77 marks a skipped test. Whether a check that cannot run (missing package, probe or
# server) skips or fails is decided when it runs, by the test itself: with CI=true in its
# environment it fails with its reason, otherwise it prints the reason and exits 77
# (tests/testlib for the Python checks, tests/ci_skip.h and tests/ci_skip_guard.cpp in C++).
set(ORVANTA_SKIP_PROPERTY SKIP_RETURN_CODE 77)

# Default time limits (seconds) of registered tests: most take a few seconds, but a sanitizer
# build on a machine shared with other builds runs them several times slower. A test whose work
# takes longer says so with its own TIMEOUT.
set(ORVANTA_GTEST_TIMEOUT 120)
set(ORVANTA_PYTEST_TIMEOUT 120)
set(ORVANTA_FUZZ_TIMEOUT_MARGIN 60)

# A time limit only catches a hang: it must never fail a test that is merely slow because the
# machine is busy. The limits above and each test's own TIMEOUT are what a test needs with its
# work unhurried; on a machine loaded to twice its core count the heaviest sanitizer tests run
# three to five times slower than alone (a 50 s test took 240 s), so every limit is multiplied
# by this factor, up to half an hour (so that a hang still leaves CI its time).
set(ORVANTA_TIMEOUT_FACTOR 4 CACHE STRING "Multiplier of every test's time limit")
function(orvanta_scaled_timeout out seconds)
  math(EXPR _scaled "${seconds} * ${ORVANTA_TIMEOUT_FACTOR}")
  if(_scaled GREATER 1800 AND seconds LESS_EQUAL 1800)
    set(_scaled 1800)
  endif()
  set(${out} ${_scaled} PARENT_SCOPE)
endfunction()

# The common properties of a registered test: labels, skip code, time limit and environment
# (ORVANTA_TEST_TIMEOUT tells a test that bounds its own children what its limit is).
#   orvanta_test_properties(test labels timeout [VAR=value ...])
function(orvanta_test_properties test labels timeout)
  orvanta_scaled_timeout(timeout ${timeout})
  set(_env ${ORVANTA_TEST_ENV} ORVANTA_TEST_TIMEOUT=${timeout} ${ARGN})
  set_tests_properties(${test} PROPERTIES LABELS "${labels}" ${ORVANTA_SKIP_PROPERTY} TIMEOUT ${timeout}
    ENVIRONMENT "${_env}")
endfunction()

if(ORVANTA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORVANTA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ORVANTA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (configure with CC=clang CXX=clang++)")
  endif()
  # Libraries carry the coverage instrumentation; only fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings for our own code only (not for generated parsers or third-party headers).
function(orvanta_warnings target)
  target_compile_options(${target} PRIVATE ${ORVANTA_WARNINGS})
endfunction()

# A component library from every .c/.cpp below DIR (but the loadable module's folder,
# module/, which is a product of its own). A folder that needs more (generated sources, extra
# libraries) adds a `sources.cmake`, included with TARGET set.
function(orvanta_component target dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.c ${dir}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "^${dir}/module/")
  if(NOT _srcs)
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.c)
    file(WRITE ${_srcs} "/* no sources yet */\ntypedef int ${target}_empty_unit;\n")
  endif()
  add_library(${target} STATIC ${_srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  orvanta_warnings(${target})
  file(GLOB _extras CONFIGURE_DEPENDS ${dir}/*/sources.cmake ${dir}/sources.cmake)
  foreach(_extra IN LISTS _extras)
    set(TARGET ${target})
    include(${_extra})
  endforeach()
endfunction()

# A GoogleTest executable registered with ctest. With SHARDS n it is registered as n tests
# name_shard_0 .. name_shard_<n-1> that run side by side, each with its share of the test cases
# (GoogleTest's own sharding).
#   orvanta_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [ARGS ...] [TIMEOUT seconds] [SHARDS n])
function(orvanta_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/ci_skip_guard.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  orvanta_warnings(${T_NAME})
  target_compile_definitions(${T_NAME} PRIVATE
    ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ORVANTA_GTEST_TIMEOUT})
  endif()
  if(NOT T_SHARDS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
    orvanta_test_properties(${T_NAME} "${T_LABELS}" ${T_TIMEOUT})
    return()
  endif()
  math(EXPR _last "${T_SHARDS} - 1")
  foreach(_shard RANGE ${_last})
    add_test(NAME ${T_NAME}_shard_${_shard} COMMAND ${T_NAME} ${T_ARGS})
    orvanta_test_properties(${T_NAME}_shard_${_shard} "${T_LABELS}" ${T_TIMEOUT} GTEST_TOTAL_SHARDS=${T_SHARDS}
      GTEST_SHARD_INDEX=${_shard})
  endforeach()
endfunction()

# A Python check run with Debian's interpreter (tests/testlib on its path). Exit code 77 means
# skipped.
#   orvanta_pytest(NAME name SCRIPT file [ARGS ...] [LABELS ...] [DEPENDS targets...] [TIMEOUT seconds])
function(orvanta_pytest)
  cmake_parse_arguments(T "" "NAME;SCRIPT;TIMEOUT" "ARGS;LABELS;DEPENDS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${PYTHON3} ${T_SCRIPT} ${T_ARGS})
  if(NOT T_LABELS)
    set(T_LABELS oracle)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ORVANTA_PYTEST_TIMEOUT})
  endif()
  orvanta_test_properties(${T_NAME} "${T_LABELS}" ${T_TIMEOUT})
endfunction()

# A test whose host process (Python, the sqlite3 shell) loads an instrumented extension gets the
# sanitizer runtime preloaded; without a sanitizer build this does nothing.
#   orvanta_preload_sanitizer_runtime(test)
function(orvanta_preload_sanitizer_runtime test)
  if(NOT (ORVANTA_SANITIZE OR ORVANTA_TSAN))
    return()
  endif()
  if(ORVANTA_TSAN)
    set(_rt_names libclang_rt.tsan-x86_64.so libtsan.so)
  else()
    set(_rt_names libclang_rt.asan-x86_64.so libasan.so)
  endif()
  foreach(_name IN LISTS _rt_names)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_name}
      OUTPUT_VARIABLE _rt OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_rt}" AND EXISTS "${_rt}")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "LD_PRELOAD=${_rt}" "ASAN_OPTIONS=detect_leaks=0")
      return()
    endif()
  endforeach()
endfunction()

# A libFuzzer target; ctest runs it for a few seconds over its committed corpus (which must
# exist), within SECONDS plus a margin for loading the corpus unless TIMEOUT says otherwise.
#   orvanta_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir [SECONDS n] [TIMEOUT seconds])
function(orvanta_fuzzer)
  cmake_parse_arguments(T "" "NAME;CORPUS;SECONDS;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SECONDS)
    set(T_SECONDS 5)
  endif()
  if(NOT T_TIMEOUT)
    math(EXPR T_TIMEOUT "${T_SECONDS} + ${ORVANTA_FUZZ_TIMEOUT_MARGIN}")
  endif()
  orvanta_scaled_timeout(T_TIMEOUT ${T_TIMEOUT})
  if(NOT IS_DIRECTORY "${T_CORPUS}")
    message(FATAL_ERROR "${T_NAME}: no seed corpus at ${T_CORPUS}")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Threads::Threads)
  target_link_options(${T_NAME} PRIVATE -fsanitize=fuzzer)
  orvanta_warnings(${T_NAME})
  # scripts/run-fuzzers reads each target's own corpus from the list fuzz/CMakeLists.txt writes.
  set_property(GLOBAL APPEND PROPERTY ORVANTA_FUZZ_TARGETS "${T_NAME}\t$<TARGET_FILE:${T_NAME}>\t${T_CORPUS}")
  if(ORVANTA_TESTS)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.corpus)
    add_test(NAME ${T_NAME}
      COMMAND $<TARGET_FILE:${T_NAME}> -max_total_time=${T_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=0 ${_work} ${T_CORPUS})
    set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${ORVANTA_TEST_ENV}")
    file(MAKE_DIRECTORY ${_work})
  endif()
endfunction()

# A Google Benchmark executable (never part of the test suite).
function(orvanta_bench)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} benchmark::benchmark Threads::Threads)
  orvanta_warnings(${T_NAME})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(orvanta_add_subfolders)
  file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    get_filename_component(_dir ${_child} DIRECTORY)
    add_subdirectory(${_dir})
  endforeach()
endfunction()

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

# Environment of every registered test: where the sources and the shared data are, and the
# sanitizer settings (leaks in system libraries' process-lifetime caches are suppressed).
set(ORVANTA_TEST_ENV
  "ORVANTA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "ORVANTA_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared"
  "ORVANTA_BINARY_DIR=${PROJECT_BINARY_DIR}"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp"
  "PYTHONDONTWRITEBYTECODE=1")

# Exit code 77 marks a skipped test, except under CI (CI=true at configure time), where a check
# that cannot run (missing package, probe or server) is a failure with its printed reason.
if("$ENV{CI}" STREQUAL "true")
  set(ORVANTA_SKIP_PROPERTY)
else()
  set(ORVANTA_SKIP_PROPERTY SKIP_RETURN_CODE 77)
endif()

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

# A GoogleTest executable registered with ctest.
#   orvanta_gtest(NAME name SOURCES ... LIBS ... [LABELS ...] [ARGS ...])
function(orvanta_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/ci_skip_guard.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  orvanta_warnings(${T_NAME})
  target_compile_definitions(${T_NAME} PRIVATE
    ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVANTA_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ${ORVANTA_SKIP_PROPERTY}
    ENVIRONMENT "${ORVANTA_TEST_ENV}")
endfunction()

# A Python check run with Debian's interpreter. Exit code 77 means skipped.
#   orvanta_pytest(NAME name SCRIPT file [ARGS ...] [LABELS ...] [DEPENDS targets...])
function(orvanta_pytest)
  cmake_parse_arguments(T "" "NAME;SCRIPT" "ARGS;LABELS;DEPENDS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${PYTHON3} ${T_SCRIPT} ${T_ARGS})
  if(NOT T_LABELS)
    set(T_LABELS oracle)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ${ORVANTA_SKIP_PROPERTY}
    ENVIRONMENT "${ORVANTA_TEST_ENV}")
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

# A libFuzzer target; ctest runs it for a few seconds over its committed corpus.
#   orvanta_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir [SECONDS n])
function(orvanta_fuzzer)
  cmake_parse_arguments(T "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SECONDS)
    set(T_SECONDS 5)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Threads::Threads)
  target_link_options(${T_NAME} PRIVATE -fsanitize=fuzzer)
  orvanta_warnings(${T_NAME})
  if(ORVANTA_TESTS)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.corpus)
    add_test(NAME ${T_NAME}
      COMMAND $<TARGET_FILE:${T_NAME}> -max_total_time=${T_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=0 ${_work} ${T_CORPUS})
    set_tests_properties(${T_NAME} PROPERTIES LABELS fuzz ENVIRONMENT "${ORVANTA_TEST_ENV}")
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

# Small helpers so every folder's CMakeLists stays a few lines long.

# dvk_warnings(target): our own code builds with warnings, as errors when DVK_WERROR is on.
function(dvk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                         -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
                         -Wno-unused-parameter)
  if(DVK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# dvk_library(name alias SOURCES ... LIBS ...): a static library with its namespaced alias.
function(dvk_library name alias)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  dvk_warnings(${name})
endfunction()

# No test reads the library's settings files of the machine or of the user running it. The
# tests' own user file lets DVK_DATABASE name a fresh database, as most tests want; a test of
# that rule gives the library another XDG_CONFIG_HOME.
set(DVK_TEST_SETTINGS_ENVIRONMENT
    "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/xdg-config;DVK_SYSTEM_CONF=${CMAKE_BINARY_DIR}/no-system-dvk.conf")
file(WRITE ${CMAKE_BINARY_DIR}/xdg-config/velquora/dvk.conf
     "# Written by the build for the tests: a named database that does not exist is made.\ncreate = yes\n")

# Precompiled headers: GoogleTest and Qt parsed once per build instead of once per test file,
# a large share of a clean build. With ccache, set sloppiness=pch_defines,time_macros or these
# compiles are never cached (CONTRIBUTING.md).
option(DVK_PCH "Precompile the GoogleTest and Qt headers" ON)

# dvk_pch_donor(kind): the one target whose precompiled header every test of that kind
# (gtest or qt) reuses; made on first use, with the flags those tests build with. Qt's test
# module defines the test's build folder (QT_TESTCASE_BUILDDIR), so Qt tests share one per folder.
function(dvk_pch_donor kind out)
  set(donor dvk_pch_${kind})
  if(kind STREQUAL "qt")
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    string(APPEND donor _${folder})
  endif()
  if(NOT TARGET ${donor})
    set(source ${PROJECT_BINARY_DIR}/pch/${donor}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Compiled only to build the precompiled header the tests reuse.\n")
    endif()
    add_library(${donor} OBJECT ${source})
    target_include_directories(${donor} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    if(kind STREQUAL "qt")
      # dvk::app brings the string-conversion definitions Qt's headers depend on.
      target_link_libraries(${donor} PRIVATE dvk::app Qt6::Test)
      target_precompile_headers(${donor} PRIVATE <QtTest> <QtWidgets> <memory> <string> <vector>)
    else()
      target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
      target_precompile_headers(${donor} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <memory> <string> <vector>)
    endif()
    dvk_warnings(${donor})
    # A precompiled header is used only with the flags it was made with: the test programs'
    # -fPIE, not the -fPIC an object library would get.
    if(CMAKE_POSITION_INDEPENDENT_CODE)
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE -fPIE)
    endif()
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# A test binary in which a case skipped (and none failed) exits with this code (GTestMain.cpp),
# so ctest lists it as skipped. A QtTest binary says so in its totals line instead. Neither is
# SKIP_REGULAR_EXPRESSION on "[  SKIPPED ]" or "SKIP   :": that wins over a failure's exit code.
set(DVK_TEST_SKIP_CODE 77)
set(DVK_QT_SKIPPED "Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped")

# dvk_test(name SOURCES ... LIBS ... [QT] [LABELS ...]): one GoogleTest (or QtTest with QT) binary, one ctest entry.
function(dvk_test name)
  cmake_parse_arguments(A "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(A_QT)
    target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Test)
    set(kind qt)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest dvk::gtest_main GTest::gmock)
    set(kind gtest)
  endif()
  dvk_warnings(${name})
  # Qt's headers read definitions dvk::app sets; a Qt test without it compiles on its own.
  if(DVK_PCH AND (kind STREQUAL "gtest" OR "dvk::app" IN_LIST A_LIBS OR "dvk::window_test_support" IN_LIST A_LIBS))
    dvk_pch_donor(${kind} donor)
    target_precompile_headers(${name} REUSE_FROM ${donor})
    # Through a precompiled header GCC 12 no longer treats <string> as a system header and
    # reports its known false positives on std::string's operator+ (GCC bugs 105329, 105651).
    target_compile_options(${name} PRIVATE
      "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds;-Wno-restrict;-Wno-stringop-overflow>")
  endif()
  target_compile_definitions(${name} PRIVATE DVK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # The room (the test's folder) is always a label, so `ctest -L server` runs one room.
  get_filename_component(room ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${room};${A_LABELS}"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;DVK_SERVER=;VLQ_PASSWORD=;${DVK_TEST_SETTINGS_ENVIRONMENT}")
  if(kind STREQUAL "qt")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "${DVK_QT_SKIPPED}")
  else()
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${DVK_TEST_SKIP_CODE})
  endif()
endfunction()

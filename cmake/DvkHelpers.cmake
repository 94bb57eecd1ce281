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

# dvk_test(name SOURCES ... LIBS ... [QT] [LABELS ...]): one GoogleTest (or QtTest with QT) binary, one ctest entry.
function(dvk_test name)
  cmake_parse_arguments(A "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(A_QT)
    target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  dvk_warnings(${name})
  target_compile_definitions(${name} PRIVATE DVK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             DVK_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # The room (the test's folder) is always a label, so `ctest -L server` runs one room.
  get_filename_component(room ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${room};${A_LABELS}"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;DVK_SERVER=;VLQ_PASSWORD=")
endfunction()

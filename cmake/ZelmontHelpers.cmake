# Helpers that declare every target with its sources and dependencies in one call,
# so a folder's CMakeLists stays a few lines.

include(CMakeParseArguments)

# zelmont_add_library(NAME SOURCES a.cpp b.h ... DEPENDS Qt5::Core other_lib ...)
# A static library; its folder is on the include path of whoever links it.
# Without SOURCES the folder's *.cpp, *.h, *.ui and *.qrc files are taken.
function(zelmont_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;INCLUDES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  endif()
  if(NOT ARG_SOURCES)
    # A folder whose code has not landed yet: keep its name linkable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# zelmont_add_program(NAME SOURCES main.cpp DEPENDS libs...)
function(zelmont_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# zelmont_add_test(tst_NAME SOURCES tst_name.cpp DEPENDS libs... [LABELS parser ...] [TIMEOUT s]
#                  [INCLUDES dirs...] [ARGS arguments...])
# One Qt Test executable, registered with CTest; widgets run offscreen. ARGS are given to the
# executable when CTest runs it; INCLUDES are further include folders of the test alone.
# The label "parser" marks tests of stream parsers, which CI also runs under the sanitizers.
function(zelmont_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;LABELS;INCLUDES;ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_DEPENDS})
  # Helpers shared by tests of several folders (header-only).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${ARG_INCLUDES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ZELMONT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZELMONT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;ZELMONT_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    foreach(label ${ARG_LABELS})
      set_property(GLOBAL APPEND PROPERTY ZELMONT_TESTS_${label} ${name})
      set_property(GLOBAL APPEND PROPERTY ZELMONT_TEST_GROUPS ${label})
    endforeach()
  endif()
endfunction()

# One build target per test label (e.g. "tests_parser"), so a tree can build just that group.
function(zelmont_finish_test_groups)
  get_property(groups GLOBAL PROPERTY ZELMONT_TEST_GROUPS)
  if(groups)
    list(REMOVE_DUPLICATES groups)
  endif()
  foreach(group ${groups})
    get_property(members GLOBAL PROPERTY ZELMONT_TESTS_${group})
    add_custom_target(tests_${group} DEPENDS ${members})
  endforeach()
endfunction()

# zelmont_add_benchmark(bench_NAME SOURCES ... DEPENDS libs... [NEEDS programs...])
# A timed loop built with the project into build/benchmarks; never registered as a test.
function(zelmont_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;NEEDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/benchmarks/common ${CMAKE_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
endfunction()

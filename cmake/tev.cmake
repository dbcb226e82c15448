# Helpers shared by every directory.
#
# tev_library(NAME DIR [DEPS ...])
#   A static library of every .cpp in DIR except files ending in _main.cpp.
# tev_program(NAME SOURCE [DEPS ...])
#   A program in build/bin.
# tev_test(NAME SOURCES ... [DEPS ...] [PROPERTIES ...])
#   A GoogleTest binary whose tests CTest discovers (with the test
#   properties given, besides the time limit). TEV_BIN_DIR and
#   TEV_SOURCE_DIR are compiled in, so process tests find the programs.
# tev_bench(NAME SOURCES ... [DEPS ...])
#   A Google Benchmark binary in build/bin.

function(tev_library name dir)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "_main\\.cpp$")
  foreach(_x ${A_EXCLUDE})
    list(FILTER _srcs EXCLUDE REGEX "/${_x}$")
  endforeach()
  if(NOT _srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TEV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

function(tev_program name source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${TEV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# Tests and benchmarks are built only when asked for and when their
# packages are there; the programs need nothing but the compiler.
set(TEV_TESTS OFF)
if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(TEV_TESTS ON)
  else()
    message(STATUS "GoogleTest not found (libgtest-dev, libgmock-dev): the tests are not built")
  endif()
endif()
set(TEV_BENCHMARKS OFF)
if(TEV_BENCH)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(TEV_BENCHMARKS ON)
  else()
    message(STATUS "Google Benchmark not found (libbenchmark-dev): the benchmarks are not built")
  endif()
endif()
find_package(Threads REQUIRED)

# What tests and benchmarks share: our warnings, the source root on the
# include path, and where the programs and the sources are.
function(tev_harness_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${TEV_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    TEV_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    TEV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
endfunction()

function(tev_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  tev_harness_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} tev_test_support GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${A_PROPERTIES})
endfunction()

function(tev_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  tev_harness_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} benchmark::benchmark)
endfunction()

# Adds every subdirectory of the current directory that has a CMakeLists.txt.
function(tev_add_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_c ${_children})
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endfunction()

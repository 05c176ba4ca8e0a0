# One static library per area (src/<area>), one GoogleTest executable per area
# (tests/<area>), one benchmark executable per file in bench/.
# Sources are collected by glob so that an area grows without edits here.

# Adds the library of `area` (when it has sources), linked to the libraries of
# the areas below it (`below`), and puts it in front of TERRASOND_LIBS.
function(terrasond_area area below)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${area}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" lib ts_${area})
  add_library(${lib} STATIC ${srcs})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${below} OpenMP::OpenMP_CXX
                        ${LAPACK_LIBRARIES} ${BLAS_LIBRARIES} Threads::Threads)
  if(area STREQUAL "sparse")
    target_link_libraries(${lib} PUBLIC cholmod umfpack cxsparse)
  endif()
  set(TERRASOND_LIBS ${lib} ${TERRASOND_LIBS} PARENT_SCOPE)
endfunction()

function(terrasond_area_tests area)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${area}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" exe test_${area})
  add_executable(${exe} ${srcs})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # A test links its own area's library (which brings the areas before it), so a
  # half-built later area does not stop the tests of an earlier one.
  string(REPLACE "/" "_" lib ts_${area})
  if(TARGET ${lib})
    set(area_lib ${lib})
  else()
    set(area_lib ${TERRASOND_LIBS})
  endif()
  target_link_libraries(${exe} PRIVATE ${area_lib} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${exe} PRIVATE
    TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/${area}/data"
    TERRASOND_EXE="$<TARGET_FILE:terrasond>"
    TERRASOND_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(area STREQUAL "driver" OR area STREQUAL "app")
    add_dependencies(${exe} terrasond)  # the driver and job tests run the executable
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

function(terrasond_benchmarks)
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_${name} PRIVATE ${TERRASOND_LIBS} benchmark::benchmark)
  endforeach()
endfunction()

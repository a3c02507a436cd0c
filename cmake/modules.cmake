# tessel_module(<name> DIR <folder> [DEPS <targets...>])
# A module is a static library of every .cpp in its folder (not its subfolders), so a new
# source file needs no edit here. Headers are included as "<module>/<file>.h" from src/.
function(tessel_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# tessel_test(<name> DIR <folder> DEPS <targets...> [LABELS <labels...>])
# One GoogleTest executable from every .cpp in the folder, registered with CTest. The label
# "threaded" also runs the tests under ThreadSanitizer; "no-sanitizer" skips the ASan run.
function(tessel_test name)
  cmake_parse_arguments(T "" "DIR" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TESSEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             TESSEL_TEST_DATA="${T_DIR}/data")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}")
endfunction()

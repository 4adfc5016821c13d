# quelmar_folder_library(NAME [DEPENDS libs...])
# Builds the static library ql_<NAME> from every .cpp file of the current folder
# and its sub-folders, so that adding a file needs no change here.
function(quelmar_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Headers only so far: an interface library keeps dependants building.
    add_library(ql_${name} INTERFACE)
    target_include_directories(ql_${name} INTERFACE ${CMAKE_SOURCE_DIR} ${QUELMAR_GENERATED_DIR})
    target_link_libraries(ql_${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(ql_${name} STATIC ${sources})
  target_include_directories(ql_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${QUELMAR_GENERATED_DIR})
  target_link_libraries(ql_${name} PUBLIC ${ARG_DEPENDS})
  add_dependencies(ql_${name} lexory_ids)
endfunction()

# quelmar_folder_tests(NAME [DEPENDS libs...])
# Builds test_<NAME> from tests/<NAME>/*.cpp; every test is registered with ctest
# as <NAME>.<Suite>.<Case>.
function(quelmar_folder_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${QUELMAR_GENERATED_DIR})
  add_dependencies(test_${name} lexory_ids)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    QUELMAR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    QUELMAR_BIN_DIR="${QUELMAR_BIN_DIR}")
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(test_${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

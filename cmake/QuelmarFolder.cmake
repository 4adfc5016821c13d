# The folders below `name` in QUELMAR_LAYERS (set in the root CMakeLists.txt),
# in `out`. A layer is one entry of the list; folders of one entry are peers
# and do not see each other.
function(quelmar_lower_folders name out)
  set(lower "")
  set(found FALSE)
  foreach(layer IN LISTS QUELMAR_LAYERS)
    string(REPLACE " " ";" peers "${layer}")
    if(name IN_LIST peers)
      set(found TRUE)
      break()
    endif()
    list(APPEND lower ${peers})
  endforeach()
  # A program's own folder (QUELMAR_PROGRAM_FOLDERS) is below no other.
  if(QUELMAR_PROGRAM_FOLDERS)
    list(REMOVE_ITEM lower ${QUELMAR_PROGRAM_FOLDERS})
  endif()
  if(NOT found)
    message(FATAL_ERROR "${name} is not in QUELMAR_LAYERS: give it its place in the root CMakeLists.txt")
  endif()
  set(${out} ${lower} PARENT_SCOPE)
endfunction()

# Fails the configuration when `name` links a library of its own layer or above,
# and makes the build of ql_<name> fail when one of its sources includes a
# header of a folder that is not below it.
function(quelmar_enforce_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  quelmar_lower_folders(${name} lower)
  foreach(dep IN LISTS ARG_DEPENDS)
    if(dep MATCHES "^ql_([a-z]+)")
      set(folder ${CMAKE_MATCH_1})
      if(NOT folder IN_LIST lower)
        message(FATAL_ERROR "ql_${name} may not link ${dep}: ${folder} is not a lower layer than ${name}")
      endif()
    endif()
  endforeach()
  set(known "")
  foreach(layer IN LISTS QUELMAR_LAYERS)
    string(REPLACE " " ";" peers "${layer}")
    list(APPEND known ${peers})
  endforeach()
  list(APPEND known shell apps)
  set(allowed ${lower} ${name} lexory)
  file(GLOB_RECURSE headers_and_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${name} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            "-DALLOWED=${allowed}" "-DKNOWN=${known}" -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    DEPENDS ${headers_and_sources} ${CMAKE_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
    COMMENT "Checking the includes of ${name} against the layers"
    VERBATIM)
  add_custom_target(layer_check_${name} DEPENDS ${stamp})
  add_dependencies(ql_${name} layer_check_${name})
endfunction()

# quelmar_folder_library(NAME [DEPENDS libs...])
# Builds the static library ql_<NAME> from every .cpp file of the current folder
# and its sub-folders, so that adding a file needs no change here. NAME must
# have its place in QUELMAR_LAYERS, and may link and include only lower layers.
function(quelmar_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Headers only so far: an interface library keeps dependants building.
    add_library(ql_${name} INTERFACE)
    target_include_directories(ql_${name} INTERFACE ${CMAKE_SOURCE_DIR} ${QUELMAR_GENERATED_DIR})
    target_link_libraries(ql_${name} INTERFACE ${ARG_DEPENDS})
    quelmar_lower_folders(${name} unused)
    return()
  endif()
  add_library(ql_${name} STATIC ${sources})
  target_include_directories(ql_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${QUELMAR_GENERATED_DIR})
  target_link_libraries(ql_${name} PUBLIC ${ARG_DEPENDS})
  add_dependencies(ql_${name} lexory_ids)
  quelmar_enforce_layer(${name} DEPENDS ${ARG_DEPENDS})
endfunction()

# quelmar_folder_tests(NAME [DEPENDS libs...] [LABELS labels...] [PER_CASE])
# Builds test_<NAME> from tests/<NAME>/*.cpp; every test suite is registered
# with ctest as <NAME>.<Suite> and runs its cases in one process
# (cmake/GTestSuites.cmake); with PER_CASE every case is <NAME>.<Suite>.<Case>
# in a process of its own.
function(quelmar_folder_tests name)
  cmake_parse_arguments(ARG "PER_CASE" "" "DEPENDS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  # The comparisons with independent programs (QUELMAR_ORACLE_SOURCES of
  # tests/CMakeLists.txt) go with the tree's set of tests; sources that hold
  # no test (helpers, environments) go with every set.
  set(oracles "")
  set(kept "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(relative IN_LIST QUELMAR_ORACLE_SOURCES)
      list(APPEND oracles /tests/${relative})
      if(QUELMAR_ORACLE_TESTS)
        list(APPEND kept ${source})
      endif()
    elseif(QUELMAR_OWN_TESTS)
      list(APPEND kept ${source})
    else()
      file(STRINGS ${source} holds_tests REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(" LIMIT_COUNT 1)
      if(NOT holds_tests)
        list(APPEND kept ${source})
      endif()
    endif()
  endforeach()
  set(sources ${kept})
  if(QUELMAR_OWN_TESTS AND QUELMAR_ORACLE_TESTS)
    # With both sets in one tree the comparisons compile on their own: the
    # batches of the other sources are then those of out/test (./test builds
    # them), and no name a comparison shares with an own test can clash.
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
      if(relative IN_LIST QUELMAR_ORACLE_SOURCES)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  set(holds_a_test FALSE)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} holds_tests REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(" LIMIT_COUNT 1)
    if(holds_tests)
      set(holds_a_test TRUE)
      break()
    endif()
  endforeach()
  if(NOT holds_a_test)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${QUELMAR_GENERATED_DIR})
  add_dependencies(test_${name} lexory_ids)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    QUELMAR_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    QUELMAR_BIN_DIR="${QUELMAR_BIN_DIR}")
  if(QUELMAR_SANITIZE)
    # The code under test is built with the sanitizers and they check it
    # from every test; the tests' own sources are neither instrumented nor
    # optimised, which halves their compile time (most of a sanitized
    # build's). The program still links and runs with the sanitizers' run
    # time; a test that asks whether it runs under them reads
    # QUELMAR_SANITIZED.
    target_compile_options(test_${name} PRIVATE -fno-sanitize=all $<$<CONFIG:Debug>:-O0>)
    target_compile_definitions(test_${name} PRIVATE QUELMAR_SANITIZED=1)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(per_case "")
  if(ARG_PER_CASE)
    set(per_case PER_CASE)
  endif()
  quelmar_gtest_suites(test_${name} ${per_case}
    PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    LABELS ${ARG_LABELS}
    ORACLE_SOURCES ${oracles}
    ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf")
endfunction()

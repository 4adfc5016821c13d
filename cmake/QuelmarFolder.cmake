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
    PROPERTIES LABELS "${ARG_LABELS}"
               ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/fonts/fonts.conf")
endfunction()

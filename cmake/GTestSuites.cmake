# quelmar_gtest_suites(TARGET PREFIX <prefix> [LABELS ...] [ENVIRONMENT ...]
#                      [WORKING_DIRECTORY <dir>] [TIMEOUT <seconds>]
#                      [ORACLE_SOURCES <files>...] [PER_CASE])
#
# Registers every test suite of the GoogleTest program TARGET with ctest as
# one test, <prefix><Suite>, that runs the suite's cases in one process
# (--gtest_filter=<Suite>.*). A process per case would spend more time
# starting the sanitized program than most cases take to run.
#
# The suites are listed when ctest starts, from the program as it is then
# (the list is kept beside the program and made again when the program is
# newer), so adding a test needs no new configuration. A suite written in a
# file whose path ends with one of ORACLE_SOURCES is labelled `oracle` instead
# of LABELS. With PER_CASE every
# case is a test of its own, <prefix><Suite>.<Case>, in a process of its own:
# for the tests that start the whole program, which a process runs once. A
# program that cannot
# list its suites shows up as one failing test named <prefix>ListSuites.
function(quelmar_gtest_suites target)
  cmake_parse_arguments(ARG "PER_CASE" "PREFIX;WORKING_DIRECTORY;TIMEOUT" "LABELS;ENVIRONMENT;ORACLE_SOURCES" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(QUELMAR_SUITES_BINARY [==[$<TARGET_FILE:${target}>]==])
set(QUELMAR_SUITES_LIST [==[${list_file}]==])
set(QUELMAR_SUITES_PREFIX [==[${ARG_PREFIX}]==])
set(QUELMAR_SUITES_LABELS [==[${ARG_LABELS}]==])
set(QUELMAR_SUITES_ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
set(QUELMAR_SUITES_WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==])
set(QUELMAR_SUITES_TIMEOUT [==[${ARG_TIMEOUT}]==])
set(QUELMAR_SUITES_ORACLE_SOURCES [==[${ARG_ORACLE_SOURCES}]==])
set(QUELMAR_SUITES_INCLUDE [==[${include_file}]==])
set(QUELMAR_SUITES_PER_CASE ${ARG_PER_CASE})
include([==[${CMAKE_SOURCE_DIR}/cmake/GTestSuitesList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

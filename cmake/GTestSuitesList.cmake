# Run by ctest as it starts (see GTestSuites.cmake): lists the suites of one
# GoogleTest program and registers each as a test. The QUELMAR_SUITES_*
# variables are set by the including file.
cmake_policy(VERSION 3.25)
set(binary "${QUELMAR_SUITES_BINARY}")
set(list_file "${QUELMAR_SUITES_LIST}")
set(prefix "${QUELMAR_SUITES_PREFIX}")

if(NOT EXISTS "${binary}")
  # Not built: a test that fails to start says so.
  add_test("${prefix}ListSuites" "${binary}")
  return()
endif()

if(NOT EXISTS "${list_file}" OR "${binary}" IS_NEWER_THAN "${list_file}"
   OR "${QUELMAR_SUITES_INCLUDE}" IS_NEWER_THAN "${list_file}")
  set(json "${list_file}.json")
  file(REMOVE "${json}")
  execute_process(COMMAND "${binary}" --gtest_list_tests "--gtest_output=json:${json}"
                  WORKING_DIRECTORY "${QUELMAR_SUITES_WORKING_DIRECTORY}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE listed TIMEOUT 120)
  if(NOT listed EQUAL 0 OR NOT EXISTS "${json}")
    # A test that runs the listing again, so that the failure and its output
    # are seen where the other tests' are; nothing is kept for the next run.
    add_test("${prefix}ListSuites" "${binary}" --gtest_list_tests)
    return()
  endif()
  file(READ "${json}" listing)
  string(JSON suite_count LENGTH "${listing}" testsuites)
  set(content "")
  if(suite_count GREATER 0)
    math(EXPR last "${suite_count} - 1")
    foreach(index RANGE ${last})
      string(JSON suite GET "${listing}" testsuites ${index} name)
      if(suite MATCHES "(^|/)DISABLED_")
        continue()
      endif()
      # A suite is a comparison with independent programs when its first
      # case's file is one of the oracle sources.
      string(JSON file ERROR_VARIABLE no_file GET "${listing}" testsuites ${index} testsuite 0 file)
      # (A compiler cache may have made the file's name relative: the names
      # are compared from the end.)
      set(labels "${QUELMAR_SUITES_LABELS}")
      if(NOT no_file)
        foreach(oracle IN LISTS QUELMAR_SUITES_ORACLE_SOURCES)
          string(LENGTH "${oracle}" length)
          string(LENGTH "${file}" file_length)
          if(file_length GREATER_EQUAL length)
            math(EXPR from "${file_length} - ${length}")
            string(SUBSTRING "${file}" ${from} -1 tail)
            if(tail STREQUAL oracle)
              set(labels oracle)
            endif()
          endif()
        endforeach()
      endif()
      set(filters "${suite}.*")
      if(QUELMAR_SUITES_PER_CASE)
        set(filters "")
        string(JSON case_count LENGTH "${listing}" testsuites ${index} testsuite)
        math(EXPR last_case "${case_count} - 1")
        foreach(case_index RANGE ${last_case})
          string(JSON case GET "${listing}" testsuites ${index} testsuite ${case_index} name)
          if(NOT case MATCHES "^DISABLED_")
            list(APPEND filters "${suite}.${case}")
          endif()
        endforeach()
      endif()
      foreach(filter IN LISTS filters)
        string(REGEX REPLACE "\\.\\*$" "" name "${prefix}${filter}")
        string(APPEND content
          "add_test([==[${name}]==] [==[${binary}]==] [==[--gtest_filter=${filter}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES"
          " WORKING_DIRECTORY [==[${QUELMAR_SUITES_WORKING_DIRECTORY}]==]"
          " LABELS [==[${labels}]==]"
          " ENVIRONMENT [==[${QUELMAR_SUITES_ENVIRONMENT}]==]"
          " TIMEOUT ${QUELMAR_SUITES_TIMEOUT})\n")
      endforeach()
    endforeach()
  endif()
  file(WRITE "${list_file}" "${content}")
endif()
include("${list_file}")

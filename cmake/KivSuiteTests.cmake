# Read by CTest before it runs any test (one include file per test program, written by kiv_test_program):
# lists the program's tests once and declares one test per suite, which runs the suite's tests in one
# process of the program (--gtest_filter=<Suite>.*). A sanitizer build's program costs about a second to
# start and end, more than most of its tests; a process per suite pays that once for all of them.
#
# kiv_suite_tests(PROGRAM <file> TESTS_FILE <file> WORKING_DIR <folder> LABEL <unit|gui>
#                 ENVIRONMENT <list> LIST_TIMEOUT <s> [SHARDS <Suite> <n> ...])
# The test is named as the suite ("Suite", "Prefix/Suite" for a parameterised one, "Suite/0" for each
# type of a typed one); a suite named in SHARDS is split into n tests "Suite:1/n" ... "Suite:n/n",
# GoogleTest dealing its tests out among them. The label comes from the suite's name: ending in Oracle,
# oracle; ending in E2E, e2e; any other, LABEL.

# A whole suite may run as long as its tests together: the single test's 300 s, and 30 s for each further one.
set(KIV_SUITE_TIMEOUT_FIRST 300)
set(KIV_SUITE_TIMEOUT_EACH 30)
set(KIV_SUITE_TIMEOUT_MOST 1200)

function(kiv_suite_tests)
  cmake_parse_arguments(ARG "" "PROGRAM;TESTS_FILE;WORKING_DIR;LABEL;LIST_TIMEOUT" "ENVIRONMENT;SHARDS" ${ARGN})
  execute_process(
    COMMAND "${ARG_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIR}"
    TIMEOUT ${ARG_LIST_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_PROGRAM} failed (${result}):\n${listing}${errors}")
  endif()

  # GoogleTest's listing: a line "Suite." (perhaps "  # TypeParam = ...") for each suite, then a line
  # "  Test" (perhaps "  # GetParam() = ...") for each of its tests. Brackets and semicolons in the
  # comments would upset CMake's lists, and only the names before them are needed.
  string(REGEX REPLACE "[][;]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ")
      # A disabled test is listed but not run.
      if(suite AND NOT line MATCHES "^  DISABLED_")
        math(EXPR count_${suite} "${count_${suite}} + 1")
      endif()
    elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      # A disabled suite runs nothing; "Prefix/DISABLED_Suite" is as disabled as "DISABLED_Suite".
      if(suite MATCHES "(^|/)DISABLED_")
        set(suite)
      elseif(NOT DEFINED count_${suite})
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
      endif()
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    if(count_${suite} EQUAL 0)
      continue()
    endif()
    # "Prefix/SuiteE2E" and "SuiteE2E/0" are both SuiteE2E.
    string(REGEX REPLACE "/[0-9]+$" "" base "${suite}")
    string(REGEX REPLACE "^.*/" "" base "${base}")
    if(base MATCHES "Oracle$")
      set(label oracle)
    elseif(base MATCHES "E2E$")
      set(label e2e)
    else()
      set(label ${ARG_LABEL})
    endif()

    set(shards 1)
    list(FIND ARG_SHARDS "${suite}" at)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET ARG_SHARDS ${at} shards)
      if(shards GREATER count_${suite})
        set(shards ${count_${suite}})
      endif()
    endif()
    # Tests per process, rounded up, for the timeout.
    math(EXPR per_shard "(${count_${suite}} + ${shards} - 1) / ${shards}")
    math(EXPR timeout "${KIV_SUITE_TIMEOUT_FIRST} + ${KIV_SUITE_TIMEOUT_EACH} * (${per_shard} - 1)")
    if(timeout GREATER KIV_SUITE_TIMEOUT_MOST)
      set(timeout ${KIV_SUITE_TIMEOUT_MOST})
    endif()

    foreach(index RANGE 1 ${shards})
      set(name "${suite}")
      set(environment "${ARG_ENVIRONMENT}")
      if(shards GREATER 1)
        set(name "${suite}:${index}/${shards}")
        math(EXPR shard_index "${index} - 1")
        list(APPEND environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard_index})
      endif()
      string(APPEND script
        "add_test([==[${name}]==] [==[${ARG_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${label} TIMEOUT ${timeout}\n"
        "  WORKING_DIRECTORY [==[${ARG_WORKING_DIR}]==] ENVIRONMENT [==[${environment}]==])\n")
    endforeach()
  endforeach()
  # Two test runs started at once after a build both write the list: each writes a file of its own and
  # moves it in whole, so neither reads the other's half-written one.
  string(RANDOM LENGTH 12 _kiv_part)
  file(WRITE "${ARG_TESTS_FILE}.${_kiv_part}" "${script}")
  file(RENAME "${ARG_TESTS_FILE}.${_kiv_part}" "${ARG_TESTS_FILE}")
endfunction()

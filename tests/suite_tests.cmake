# Run by ctest (TEST_INCLUDE_FILES): one test per test suite of a program,
# named <program>:<suite>, that runs the suite's cases in one process, as
# listed by the program itself (--gtest_list_tests, again whenever the
# program is newer than the list).
#   LINTARA_SUITE_PROGRAM  the test program
#   LINTARA_SUITE_LIST     the file that keeps the tests made of its list
#   LINTARA_SUITE_COSTS    suite=seconds of its long suites, started first
if(NOT EXISTS "${LINTARA_SUITE_PROGRAM}")
  get_filename_component(missing "${LINTARA_SUITE_PROGRAM}" NAME)
  add_test("${missing}_NOT_BUILT" "${missing}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${LINTARA_SUITE_LIST}" OR NOT "${LINTARA_SUITE_LIST}" IS_NEWER_THAN "${LINTARA_SUITE_PROGRAM}")
  get_filename_component(program "${LINTARA_SUITE_PROGRAM}" NAME)
  get_filename_component(folder "${LINTARA_SUITE_PROGRAM}" DIRECTORY)
  execute_process(COMMAND "${LINTARA_SUITE_PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${folder}"
                  OUTPUT_VARIABLE listed RESULT_VARIABLE status TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${status}):\n${listed}")
  endif()
  string(REPLACE "\n" ";" lines "${listed}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite's line: its name and a dot, then at most a comment of its type.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
      set(test "${program}:${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${test}]==] [==[${LINTARA_SUITE_PROGRAM}]==] [==[--gtest_filter=${CMAKE_MATCH_1}.*]==])\n"
        "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${folder}]==] "
        "ENVIRONMENT LINTARA_TEST=1 LABELS each)\n")
    endif()
  endforeach()
  file(WRITE "${LINTARA_SUITE_LIST}" "${script}")
endif()
include("${LINTARA_SUITE_LIST}")
# The program's longest suites start first (LINTARA_SUITE_COSTS: suite=seconds).
file(READ "${LINTARA_SUITE_LIST}" listed_tests)
get_filename_component(program "${LINTARA_SUITE_PROGRAM}" NAME)
foreach(entry IN LISTS LINTARA_SUITE_COSTS)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 suite)
  list(GET entry 1 cost)
  string(FIND "${listed_tests}" "add_test([==[${program}:${suite}]==]" at)
  if(at GREATER -1)
    set_tests_properties("${program}:${suite}" PROPERTIES COST ${cost})
  endif()
endforeach()

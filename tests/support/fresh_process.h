// Tests of process-wide modes that the library decides once, at the first
// call (memory debugging, exit clean-ups, size classes): such a test needs a
// process in which no other test runs, before it or after it. Under ctest
// every test has one; when a test program runs many tests in one process,
// the test is run again alone in a new copy of the program, with the
// environment and working directory the program started with, and its
// result is this test's.
//
// Every test of the program also ends with the environment put back as the
// program found it, so that no test sees variables an earlier one set.
#pragma once

namespace fresh_process {

// True when the current test is the only one this process runs, and runs it
// first: the test goes on here. Otherwise runs the current test alone in a
// new process, reports a failure there as a failure of this test, and
// answers false.
bool Here();

}  // namespace fresh_process

// The first statement of a test that needs a fresh process.
#define FRESH_PROCESS_OR_RETURN()          \
  do {                                     \
    if (!::fresh_process::Here()) return;  \
  } while (0)

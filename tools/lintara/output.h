// Where the example host writes: its results (settings, libraries, the
// summary, nets) on standard output, its diagnostics (every failure with its
// reason) on standard error, together with everything the library prints
// as it works (its messages, the checker's progress, traces).
#pragma once

#include <cstdio>
#include <string>

namespace lintara_host {

// The stream of the results: standard output until SeparateResults.
std::FILE* Results();

// Keeps standard output for the results alone: what the library prints on
// standard output from now on goes to standard error. Once per process.
// The results written from then on are held back until ShowResults, so that
// a run that fails before it has a result prints nothing on standard output.
void SeparateResults();
// The run has its result: what was held goes to standard output, and so
// does everything written after.
void ShowResults();
// At the end of the run: results still held (the run failed before it had
// any) go to standard error after all.
void EndResults();

// A diagnostic on standard error: "lintara: <text>".
void Diagnose(const std::string& text);

}  // namespace lintara_host

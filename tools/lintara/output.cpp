#include "output.h"

#include <unistd.h>

#include <cstdlib>

namespace lintara_host {

namespace {

std::FILE* g_results = nullptr;
// The results held back until the run has one to show (open_memstream).
std::FILE* g_held = nullptr;
char* g_heldText = nullptr;
size_t g_heldSize = 0;

// Ends the holding and writes what was held to the stream.
void Release(std::FILE* to) {
  if (g_held == nullptr) return;
  std::fclose(g_held);  // sets g_heldText and g_heldSize
  g_held = nullptr;
  if (g_heldSize > 0) std::fwrite(g_heldText, 1, g_heldSize, to);
  std::fflush(to);
  std::free(g_heldText);
  g_heldText = nullptr;
  g_heldSize = 0;
}

}  // namespace

std::FILE* Results() {
  if (g_held != nullptr) return g_held;
  return g_results != nullptr ? g_results : stdout;
}

void SeparateResults() {
  if (g_results != nullptr) return;
  std::fflush(stdout);
  // The results keep a copy of the standard output's descriptor; the
  // descriptor 1 itself, which the library's prints use, becomes standard
  // error's.
  const int copy = ::dup(STDOUT_FILENO);
  if (copy < 0) return;
  g_results = ::fdopen(copy, "w");
  if (g_results == nullptr) {
    ::close(copy);
    return;
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fclose(g_results);
    g_results = nullptr;
    return;
  }
  g_held = ::open_memstream(&g_heldText, &g_heldSize);
}

void ShowResults() { Release(g_results != nullptr ? g_results : stdout); }

void EndResults() { Release(stderr); }

void Diagnose(const std::string& text) {
  std::fflush(Results());
  std::fflush(stdout);
  std::fprintf(stderr, "lintara: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace lintara_host

#include "output.h"

#include <unistd.h>

namespace lintara_host {

namespace {

std::FILE* g_results = nullptr;

}  // namespace

std::FILE* Results() { return g_results != nullptr ? g_results : stdout; }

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
  }
}

void Diagnose(const std::string& text) {
  std::fflush(Results());
  std::fflush(stdout);
  std::fprintf(stderr, "lintara: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace lintara_host

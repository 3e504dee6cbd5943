// lintara: the example host. Starts the runtime and reports what it holds.
// Usage: lintara [project-directory]
#include <cstdio>

#include "runtime/version.h"

int main(int argc, char** argv) {
  std::printf("lintara %s\n", lintara_version());
  std::printf("built with %s\n", lintara_build_info());
  if (argc > 1) std::printf("project: %s\n", argv[1]);
  return 0;
}

// Replays a fuzz target's corpus: `replay NAME PATH...` feeds every file of
// the given folders (or the given files) once to the target NAME. A crash or
// sanitizer report fails.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Every target's entry point, renamed after the target by the build.
#define LINTARA_FUZZ_TARGET(name) extern "C" int lintara_fuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef LINTARA_FUZZ_TARGET

namespace {

using Target = int (*)(const uint8_t* data, size_t size);

struct Entry {
  const char* name;
  Target run;
};

const Entry kTargets[] = {
#define LINTARA_FUZZ_TARGET(name) {#name, lintara_fuzz_##name},
#include "fuzz_targets.inc"
#undef LINTARA_FUZZ_TARGET
};

Target Find(const char* name) {
  for (const Entry& e : kTargets)
    if (std::strcmp(e.name, name) == 0) return e.run;
  return nullptr;
}

void Replay(Target target, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  Target target = argc > 1 ? Find(argv[1]) : nullptr;
  if (!target) {
    std::fprintf(stderr, "usage: replay TARGET [FOLDER|FILE]...; unknown target %s\n",
                 argc > 1 ? argv[1] : "(none)");
    return 2;
  }
  int count = 0;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) { Replay(target, entry.path()); ++count; }
    } else if (std::filesystem::exists(arg)) {
      Replay(target, arg); ++count;
    }
  }
  // An empty input always runs too.
  target(nullptr, 0);
  std::printf("replayed %d inputs\n", count + 1);
  return 0;
}

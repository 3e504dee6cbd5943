// Replays a fuzz target's corpus: `replay [-timeout=SECONDS] NAME PATH...`
// feeds every file of the given folders (or the given files) once to the
// target NAME. A crash or sanitizer report fails, and so do a folder that is
// missing or holds no file, a missing file, and an input that runs longer
// than the time limit (default 60 seconds), so that a hang the fuzzer found
// stays a failure.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

// Every target's entry point, renamed after the target by the build.
#define LINTARA_FUZZ_TARGET(name) extern "C" int lintara_fuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef LINTARA_FUZZ_TARGET

namespace {

using Target = int (*)(const uint8_t* data, size_t size);

// Runs forever on the input "hang": lets a test check the time limit.
int SelfTestHang(const uint8_t* data, size_t size) {
  static volatile unsigned spin = 0;  // unsigned: wrapping is defined
  if (size == 4 && std::memcmp(data, "hang", 4) == 0)
    for (;;) spin = spin + 1;
  return 0;
}

struct Entry {
  const char* name;
  Target run;
};

const Entry kTargets[] = {
#define LINTARA_FUZZ_TARGET(name) {#name, lintara_fuzz_##name},
#include "fuzz_targets.inc"
#undef LINTARA_FUZZ_TARGET
    {"replay_selftest_hang", SelfTestHang},
};

Target Find(const char* name) {
  for (const Entry& e : kTargets)
    if (std::strcmp(e.name, name) == 0) return e.run;
  return nullptr;
}

// The input being replayed, for the time-limit message (set before each run).
char g_current[4096] = "(empty input)";
unsigned g_limit = 60;

void OnAlarm(int) {
  // Only async-signal-safe calls here.
  const char head[] = "replay: input ran longer than the time limit: ";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, g_current, std::strlen(g_current));
  (void)!write(2, "\n", 1);
  _exit(1);
}

void Replay(Target target, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::snprintf(g_current, sizeof g_current, "%s", file.c_str());
  alarm(g_limit);
  target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  alarm(0);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  if (arg < argc && std::strncmp(argv[arg], "-timeout=", 9) == 0) {
    g_limit = static_cast<unsigned>(std::strtoul(argv[arg] + 9, nullptr, 10));
    ++arg;
  }
  Target target = arg < argc ? Find(argv[arg]) : nullptr;
  if (!target) {
    std::fprintf(stderr, "usage: replay [-timeout=SECONDS] TARGET [FOLDER|FILE]...; unknown target %s\n",
                 arg < argc ? argv[arg] : "(none)");
    return 2;
  }
  std::signal(SIGALRM, OnAlarm);
  int count = 0;
  bool ok = true;
  for (int i = arg + 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      int files = 0;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) { Replay(target, entry.path()); ++files; }
      if (files == 0) {
        std::fprintf(stderr, "replay: the corpus folder %s holds no input\n", argv[i]);
        ok = false;
      }
      count += files;
    } else if (std::filesystem::is_regular_file(path, ec)) {
      Replay(target, path);
      ++count;
    } else {
      std::fprintf(stderr, "replay: no corpus at %s\n", argv[i]);
      ok = false;
    }
  }
  // An empty input always runs too.
  std::snprintf(g_current, sizeof g_current, "(empty input)");
  alarm(g_limit);
  target(nullptr, 0);
  alarm(0);
  std::printf("replayed %d inputs\n", count + 1);
  return ok ? 0 : 1;
}

// Whole-file rewrites (os::ReplaceFile: bounded rewrite lock, the mark a dead
// writer would leave, temporary file locked and given the target's mode,
// fsync of the file and its folder, rename) against the same durable write
// done with the C library and POSIX calls alone (temporary file, fsync,
// rename, fsync of the folder), and against overwriting the file in place
// without any of it. Arguments: file size in bytes, other files in the
// folder (the folder is not listed unless a writer died, so they cost
// nothing).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_dir.h"
#include "os/os.h"

namespace {

// A folder holding `others` files beside the target, made once per shape.
std::string Folder(int others) {
  const std::string dir = bench::TempDir("lintara_replace") + "/dir" + std::to_string(others);
  if (!std::filesystem::exists(dir)) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < others; ++i) std::ofstream(dir + "/sheet" + std::to_string(i) + ".1") << "V 53\nE\n";
  }
  return dir;
}

void BM_ReplaceFile(benchmark::State& state) {
  const std::string dir = Folder(static_cast<int>(state.range(1)));
  const std::string target = dir + "/target.1";
  const std::string contents(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    if (os::ReplaceFile(target, std::string_view(contents)) != os::ReplaceResult::kOk)
      state.SkipWithError("the rewrite failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The peer: the same durable replacement with the system's calls alone.
void BM_PlainDurableRename(benchmark::State& state) {
  const std::string dir = Folder(static_cast<int>(state.range(1)));
  const std::string target = dir + "/plain.1", temp = target + ".tmp";
  const std::string contents(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(contents.data(), 1, contents.size(), f) == contents.size() &&
              std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    ok = f != nullptr && std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ok = ok && d >= 0 && ::fsync(d) == 0;
    if (d >= 0) ::close(d);
    if (!ok) state.SkipWithError("the plain rewrite failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Overwriting in place, neither crash- nor disk-safe: the floor.
void BM_PlainOverwrite(benchmark::State& state) {
  const std::string dir = Folder(static_cast<int>(state.range(1)));
  const std::string target = dir + "/inplace.1";
  const std::string contents(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    if (f == nullptr || std::fclose(f) != 0 || !ok) state.SkipWithError("the overwrite failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Shapes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {4096, 1 << 20})
    for (int64_t others : {0, 2000}) b->Args({size, others});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ReplaceFile)->Apply(Shapes);
BENCHMARK(BM_PlainDurableRename)->Apply(Shapes);
BENCHMARK(BM_PlainOverwrite)->Apply(Shapes);

}  // namespace

// Project settings and library listings, checked for linear growth:
// - re-reading the view "Lintara" of a project whose "tarn.ini" holds N DIR
//   lines (every directory exists), N = 125 to 1000;
// - parsing the DIR lines alone against sscanf splitting the same lines into
//   their words (the obvious C peer; it checks nothing);
// - qjListFiles over a symbol directory of N files (N = 5k to 20k) against
//   std::filesystem listing and sorting the same directory.
// Counters: lines or files per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "runtime/zvfdir.h"
#include "storage/library/libdirs_files.h"
#include "storage/library/project_dirline.h"
#include "storage/library/project_settings.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/views.h"

namespace fs = std::filesystem;

namespace {

// Takes the path by value, so the caller keeps its slash form for the filesystem calls while the
// engine gets backslashes: "/tmp/p125/lib3" becomes "\tmp\p125\lib3".
std::string Engine(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Project and Library both call this before touching the engine. The static initializer does the
// work on the first call only; later calls just test the stored result. The environment has to be
// in place before ozmInit, and a nonzero result from it ends the run.
void Start() {
  static const bool started = [] {
    ::setenv("OZMASCII", "1", 1);
    ::setenv("FDIR", LINTARA_SOURCE_DATA, 1);
    zvFdirReset();
    std::fflush(stdout);
    return ozmInit(1, "1.0", 0) == 0;
  }();
  if (!started) std::abort();
}

std::vector<std::string> DirLines(int n, const std::string& root) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    lines.push_back("DIR [" + std::string(i == 0 ? "pw" : i % 3 ? "w" : "r") + "] " +
                    Engine(root + "/lib" + std::to_string(i)) + " (Lib" + std::to_string(i) +
                    ")");
  return lines;
}

// A project with n libraries; made once per size.
ozmiObject* Project(int n) {
  Start();
  const std::string root = bench::TempDir("projbench") + "/p" + std::to_string(n);
  // Succeeds as well when the directory already exists, and the ofstream below truncates an
  // existing file, so calling Project again for the same n is harmless.
  fs::create_directories(root + "/proj");
  std::ofstream ini(root + "/proj/tarn.ini");
  for (const std::string& line : DirLines(n, root)) ini << line << "\n";
  for (int i = 0; i < n; ++i) fs::create_directories(root + "/lib" + std::to_string(i));
  // The stream must be closed before the project is opened, or the last buffered DIR lines might
  // not be in the file yet.
  ini.close();
  // A named, non-const string, because the open call is given path.data(), a writable buffer.
  std::string path = Engine(root + "/proj");
  int st = 0;
  ozmiObject* project = ozmOpenProject(path.data(), nullptr, "Lintara", 3, &st);
  if (project == nullptr || st != 0) std::abort();
  return project;
}

// The project is opened before the loop, so only the re-reading is timed. Each iteration counts as
// n lines, which keeps lines per second level as long as the cost grows linearly.
void BM_ReloadProjectView(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ozmiObject* project = Project(n);
  for (auto _ : state) {
    if (ozmReloadProjectView(project, "Lintara", 3) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReloadProjectView)->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// A fixed set of 500 lines, built outside the timing. The fields object is new for each line, so
// no line sees the results of the one before.
void BM_ParseDirLines(benchmark::State& state) {
  const std::vector<std::string> lines = DirLines(500, "/some/where/deep/in/the/tree");
  for (auto _ : state) {
    for (const std::string& line : lines) {
      ozmiDirFields f;
      benchmark::DoNotOptimize(ozmiParseDirFields(line.c_str(), f));
    }
  }
  state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ParseDirLines);

void BM_PeerSscanfDirLines(benchmark::State& state) {
  const std::vector<std::string> lines = DirLines(500, "/some/where/deep/in/the/tree");
  // Each width in the sscanf format is one less than its buffer, leaving room for the terminating
  // null. A line splits into words such as "DIR", "[w]", the path and "(Lib1)", with brackets and
  // parentheses left on.
  char keyword[8], mode[8], path[256], name[64];
  for (auto _ : state) {
    for (const std::string& line : lines)
      benchmark::DoNotOptimize(
          std::sscanf(line.c_str(), "%7s %7s %255s %63s", keyword, mode, path, name));
  }
  state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_PeerSscanfDirLines);

// A library "Big<n>" of the current project whose SYM directory holds n
// symbol files.
std::string Library(int n) {
  // One slot per size, indexed by n / 5000: 5000, 10000 and 20000 use slots 1, 2 and 4. New sizes
  // should be multiples of 5000 below 320000, otherwise they share a slot or run past the table. A
  // filled slot returns at once, without opening that project again.
  static std::string made[64];
  std::string& dir = made[n / 5000];
  if (!dir.empty()) return dir;
  Start();
  const std::string root = bench::TempDir("projbench") + "/big" + std::to_string(n);
  fs::create_directories(root + "/proj");
  fs::create_directories(root + "/lib/SYM");
  // 7919 is prime and divides none of the sizes used, so i * 7919 % n hits each number from 0 to n
  // - 1 exactly once, in scattered order. For n = 5000 the files start with sym0.1, sym2919.2,
  // sym838.3.
  for (int i = 0; i < n; ++i)
    std::ofstream(root + "/lib/SYM/sym" + std::to_string(i * 7919 % n) + "." + std::to_string(i % 4 + 1));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the project is opened.
  std::ofstream(root + "/proj/tarn.ini") << "DIR [pw] " << Engine(root + "/lib") << " (Big" << n
                                         << ")\n";
  std::string path = Engine(root + "/proj");
  int st = 0;
  if (ozmOpenProject(path.data(), nullptr, "Lintara", 3, &st) == nullptr || st != 0) std::abort();
  dir = root + "/lib/SYM";
  return dir;
}

void BM_ListFiles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Library(n);
  const std::string lib = "(Big" + std::to_string(n) + ")";
  for (auto _ : state) {
    int count = 0;
    // The lambda captures nothing, so it converts to a plain function pointer, and the counter
    // travels through the void pointer. The comma expression increments it and then returns 0.
    qjListFiles(1, lib.c_str(), "*", [](const char*, void* c) { return ++*static_cast<int*>(c), 0; },
                &count);
    // A listing that drops or repeats files would make the timing meaningless, so the count is
    // checked in each iteration.
    if (count != n) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListFiles)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Uses Library only for the directory path. The vector is created inside the loop, so building and
// sorting the names are both part of the measured time.
void BM_PeerFilesystemList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = Library(n);
  for (auto _ : state) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.size() != static_cast<size_t>(n)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PeerFilesystemList)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// Liveness marks: a process's first mark in a lock folder (made, locked,
// published, and the dead marks no lock names swept) against the least a
// mark needs, open(O_CREAT|O_EXCL) and flock; and the soak of members that
// start work at once, real processes that make their first mark in one
// folder together and end, round after round: a mark lost (found free or gone
// by another member's sweep while its maker lives) fails the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "os/os.h"

namespace {

// A folder holding `dead` marks of ended processes, as a busy lock folder has.
std::string FolderWithDeadMarks(const std::string& name, int dead) {
  const std::string dir = bench::TempDir("liveness") + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (int i = 0; i < dead; ++i) {
    const std::string mark = dir + "/.alive.9" + std::to_string(i) + ".00000000000000aa";
    ::close(::open(mark.c_str(), O_CREAT | O_WRONLY, 0444));
  }
  return dir;
}

void BM_FirstMarkInAFolder(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = FolderWithDeadMarks("first", static_cast<int>(state.range(0)));
    os::DropLivenessMarks();
    state.ResumeTiming();
    if (os::LivenessMark(dir).empty()) state.SkipWithError("no mark");
  }
}
BENCHMARK(BM_FirstMarkInAFolder)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_PeerCreateAndLock(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = FolderWithDeadMarks("peer", static_cast<int>(state.range(0)));
    state.ResumeTiming();
    const int fd = ::open((dir + "/.alive.1." + std::to_string(++n)).c_str(), O_RDONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) state.SkipWithError("no mark");
    ::close(fd);
  }
}
BENCHMARK(BM_PeerCreateAndLock)->Arg(0)->Arg(16)->Unit(benchmark::kMicrosecond);

// 8 members per round, each a process that makes its first mark in the one
// folder, says whether it still stands held, and ends without removing it.
void BM_MembersStartingAtOnce(benchmark::State& state) {
  constexpr int kMembers = 8;
  const std::string dir = FolderWithDeadMarks("members", 0);
  int64_t lost = 0, rounds = 0;
  for (auto _ : state) {
    for (int64_t round = 0; round < state.range(0); ++round, ++rounds) {
      int start[2];
      if (::pipe(start) != 0) return state.SkipWithError("no pipe");
      std::vector<pid_t> members;
      for (int i = 0; i < kMembers; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
          char go = 0;
          if (::read(start[0], &go, 1) != 1) ::_exit(2);
          const std::string mark = os::LivenessMark(dir);
          struct stat st {};
          ::_exit(!mark.empty() && ::stat((dir + "/" + mark).c_str(), &st) == 0 ? 0 : 1);
        }
        members.push_back(child);
      }
      if (::write(start[1], std::string(kMembers, 'g').data(), kMembers) != kMembers) state.SkipWithError("no start");
      for (const pid_t member : members) {
        int status = 0;
        ::waitpid(member, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++lost;
      }
      ::close(start[0]);
      ::close(start[1]);
    }
  }
  state.counters["rounds"] = static_cast<double>(rounds);
  state.counters["lost"] = static_cast<double>(lost);
  if (lost != 0) state.SkipWithError("a member lost its mark");
}
BENCHMARK(BM_MembersStartingAtOnce)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// How long a reader of a design database waits while another process stores
// a large design into it: the store keeps its changed pages in memory until
// its commit, so that a reader waits for the commit alone.
//
// - BM_ReaderWaitDuringStore/N: a process that may only read (started
//   before this one opens the file) reads one small block of the file again
//   and again while this process stores the N-gate project (the gates
//   project of bench/gate_project.h) into it, as `lintara --database` does.
//   Timed: the store. Counters: "reads" the reader made during it, its
//   longest read ("wait_max_ms") and the 99th percentile ("wait_p99_ms"),
//   and the reads that took longer than 10 ms ("waits_10ms").
// - BM_WriterWaitForReaders/R: R processes that may only read (started before
//   this one opens the file) read a block of 2,000 nets again and again, each
//   round in one read scope (a load's read: its shared lock held from its
//   first row to its last), while this process adds one net every 10 ms,
//   each its own commit, which waits for the rounds under way. Timed: one
//   commit.
//   Counters: its longest ("commit_max_ms") and 99th percentile
//   ("commit_p99_ms"), the readers' rounds per commit ("rounds") and their
//   longest round ("round_max_ms"). R 0 is the peer: the same commits with no
//   reader.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/gate_project.h"
#include "bench/sheet_files.h"
#include "platform/db/pellan_access.h"
#include "tools/lintara/store_job.h"

namespace {

using gate_project::Die;
using gate_project::OpenProject;
using namespace Pellan;

struct Shared {
  std::atomic<int> state;  // 0 waiting, 1 read, 2 stop, 3 done
  std::atomic<int64_t> reads, maxNs, p99Ns, over10ms, failures;
};

// A design with only a block "probe" holding one net, to be stored into.
void MakeProbe(const std::string& path) {
  PellanPI db;
  MutableContainerT<ISnapshot> locked;
  MutableContainerT<IBlock> probe;
  MutableContainerT<INet> net;
  if (!db.OpenPellan(ProjectData(path, "bench", true)) || !db.AddSnapshot(locked, "main") ||
      !locked->AddBlock(probe, "probe", false) || !probe->AddNet(net, "n", {eNetTypeSignal}))
    Die("cannot make " + path);
}

// The design opened as a client and its block "probe".
struct Probe {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ContainerT<IBlock const> block;

  bool Open(const std::string& path, const char* client) {
    ListT<BlockInfo> found;
    return db.OpenPellan(ProjectData(path, client, false)) && db.GetSnapshotByName(snapshot, "main") &&
           snapshot->FindBlock(found, "probe", {}) && found.size() == 1 && snapshot->GetBlock(block, found[0].index);
  }
};

// The reader: once told, reads the probe's nets until told to stop.
[[noreturn]] void Read(const std::string& path, Shared* shared) {
  while (shared->state.load() == 0) ::usleep(100);
  Probe opened;
  if (!opened.Open(path, "reader")) ::_exit(2);
  const ContainerT<IBlock const>& probe = opened.block;
  std::vector<int64_t> took;
  took.reserve(1 << 20);
  int64_t failures = 0;
  while (shared->state.load() == 1) {
    const auto start = std::chrono::steady_clock::now();
    IteratorT<INet const> nets;
    String label;
    if (!probe->GetIterNets(nets) || !nets.IsValid() || !nets->GetLabel(label)) ++failures;
    took.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count());
  }
  std::sort(took.begin(), took.end());
  shared->reads = int64_t(took.size());
  shared->maxNs = took.empty() ? 0 : took.back();
  shared->p99Ns = took.empty() ? 0 : took[took.size() * 99 / 100];
  shared->over10ms = int64_t(took.end() - std::upper_bound(took.begin(), took.end(), int64_t(10000000)));
  shared->failures = failures;
  shared->state = 3;
  ::_exit(0);
}

void BM_ReaderWaitDuringStore(benchmark::State& state) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  auto* shared = static_cast<Shared*>(
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  int64_t reads = 0, maxNs = 0, p99Ns = 0, over = 0, failures = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string path = sheet_bench::Root() + "/wait" + std::to_string(round++) + ".db";
    shared->state = 0;
    const pid_t reader = ::fork();  // before this process opens the file
    if (reader == 0) Read(path, shared);
    MakeProbe(path);
    shared->state = 1;
    ::usleep(50000);  // the reader under way
    lintara_host::RoundTripSummary summary;
    {
      sheet_bench::QuietStdout quiet;
      summary = lintara_host::StoreIntoDatabase(path);
    }
    if (!summary.failure.empty() || !summary.stored) Die("the store failed: " + summary.failure);
    state.SetIterationTime(summary.storeSeconds);
    shared->state = 2;
    int status = 0;
    ::waitpid(reader, &status, 0);
    if (shared->state.load() != 3) Die("the reader could not read");
    reads += shared->reads;
    maxNs = std::max<int64_t>(maxNs, shared->maxNs);
    p99Ns = std::max<int64_t>(p99Ns, shared->p99Ns);
    over += shared->over10ms;
    failures += shared->failures;
    std::filesystem::remove(path);
  }
  ::munmap(shared, sizeof(Shared));
  state.counters["reads"] = benchmark::Counter(double(reads), benchmark::Counter::kAvgIterations);
  state.counters["wait_max_ms"] = double(maxNs) / 1e6;
  state.counters["wait_p99_ms"] = double(p99Ns) / 1e6;
  state.counters["waits_10ms"] = benchmark::Counter(double(over), benchmark::Counter::kAvgIterations);
  state.counters["failed"] = double(failures);
}
BENCHMARK(BM_ReaderWaitDuringStore)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The readers' shared state: told to read, to stop; their rounds and
// longest round.
struct Rounds {
  std::atomic<int> state;  // 0 waiting, 1 read, 2 stop
  std::atomic<int> done;
  std::atomic<int64_t> rounds, maxNs, failures;
};

constexpr int kProbeNets = 2000;

// A block "probe" of kProbeNets nets.
void MakeWideProbe(const std::string& path) {
  PellanPI db;
  MutableContainerT<ISnapshot> locked;
  MutableContainerT<IBlock> probe;
  if (!db.OpenPellan(ProjectData(path, "bench", true)) || !db.AddSnapshot(locked, "main") ||
      !locked->AddBlock(probe, "probe", false) || !locked->BeginTransaction())
    Die("cannot make " + path);
  for (int i = 0; i < kProbeNets; ++i) {
    MutableContainerT<INet> net;
    if (!probe->AddNet(net, "n" + std::to_string(i), {eNetTypeSignal})) Die("cannot add a net");
  }
  if (!locked->CommitTransaction()) Die("cannot commit");
}

// A reader: rounds over every net of the probe, each in one read scope.
[[noreturn]] void ReadRounds(const std::string& path, Rounds* shared) {
  while (shared->state.load() == 0) ::usleep(100);
  Probe opened;
  if (!opened.Open(path, "reader")) ::_exit(2);
  while (shared->state.load() == 1) {
    const auto start = std::chrono::steady_clock::now();
    {
      const ReadScope scope(opened.snapshot);
      IteratorT<INet const> nets;
      Result r = opened.block->GetIterNets(nets);
      for (; r && nets.IsValid(); ++nets) {
        String label;
        r = nets->GetLabel(label);
      }
      if (!r) ++shared->failures;
    }
    const int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    ++shared->rounds;
    for (int64_t seen = shared->maxNs.load(); took > seen && !shared->maxNs.compare_exchange_weak(seen, took);) {
    }
  }
  ++shared->done;
  ::_exit(0);
}

void BM_WriterWaitForReaders(benchmark::State& state) {
  const int readers = int(state.range(0));
  const std::string path = sheet_bench::Root() + "/writer_wait.db";
  std::filesystem::remove(path);
  MakeWideProbe(path);
  auto* shared = static_cast<Rounds*>(
      ::mmap(nullptr, sizeof(Rounds), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  shared->state = 0;
  shared->done = 0;
  shared->rounds = 0;
  shared->maxNs = 0;
  shared->failures = 0;
  std::vector<pid_t> pids;
  for (int i = 0; i < readers; ++i) {
    const pid_t pid = ::fork();  // before this process opens the file
    if (pid == 0) ReadRounds(path, shared);
    pids.push_back(pid);
  }
  Probe opened;
  MutableContainerT<IBlock> locked;
  if (!opened.Open(path, "writer") || !LockerT<IBlock>::Lock(opened.block, locked)) Die("cannot open " + path);
  shared->state = 1;
  while (readers > 0 && shared->rounds.load() < readers) ::usleep(1000);  // all under way
  std::vector<int64_t> took;
  int64_t failures = 0;
  int added = 0;
  const int64_t roundsBefore = shared->rounds.load();
  for (auto _ : state) {
    ::usleep(10000);  // the readers read on meanwhile
    MutableContainerT<INet> net;
    const auto start = std::chrono::steady_clock::now();
    if (!locked->AddNet(net, "w" + std::to_string(added++), {eNetTypeSignal})) ++failures;
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    took.push_back(int64_t(seconds * 1e9));
  }
  const int64_t rounds = shared->rounds.load() - roundsBefore;
  shared->state = 2;
  for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
  std::sort(took.begin(), took.end());
  state.counters["commit_max_ms"] = took.empty() ? 0 : double(took.back()) / 1e6;
  state.counters["commit_p99_ms"] = took.empty() ? 0 : double(took[took.size() * 99 / 100]) / 1e6;
  state.counters["rounds"] = benchmark::Counter(double(rounds), benchmark::Counter::kAvgIterations);
  state.counters["round_max_ms"] = double(shared->maxNs.load()) / 1e6;
  state.counters["failed"] = double(failures + shared->failures.load());
  ::munmap(shared, sizeof(Rounds));
  locked.Reset();
  (void)opened.db.ClosePellan();
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriterWaitForReaders)->Arg(0)->Arg(1)->Arg(4)->Iterations(200)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

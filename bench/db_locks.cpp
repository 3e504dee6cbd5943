// Object locks and events of the design database stand-in:
// - a multi-lock of 1,000 Indexes and its release, against the same 1,000
//   byte locks taken and given up with raw fcntl calls on a file;
// - 100,000 writes (net label changes in one transaction) heard by 10
//   observers, against the same writes with no observer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/db_design.h"

using namespace Pellan;
using bench::Check;

namespace {

// Also the number of nets, so kWrites spread over them comes to 100 label changes for each net.
constexpr int kLocks = 1000;
constexpr int kWrites = 100000;
constexpr int kObservers = 10;

// The nets are added in one transaction, and indexes keeps their order of creation, which the
// locking loops follow.
struct Lockable : bench::DbDesign {
  std::vector<Index> indexes;
  Lockable() : DbDesign("locks.db") {
    MutableContainerT<IBlock> top;
    Check(locked->AddBlock(top, "top", false));
    Check(snapshot->BeginTransaction());
    for (int i = 0; i < kLocks; ++i) {
      MutableContainerT<INet> net;
      Index index;
      Check(top->AddNet(net, "n" + std::to_string(i), {eNetTypeSignal}));
      Check(net->GetIndex(index));
      indexes.push_back(index);
    }
    Check(snapshot->CommitTransaction());
  }
};

// Built on the first call and never deleted, so the benchmarks share one design and its setup
// stays outside the timed loops.
Lockable& Locks() {
  static auto* design = new Lockable();
  return *design;
}

void BM_DbMultiLock1000(benchmark::State& state) {
  Lockable& d = Locks();
  IMultiLocker multi;
  ListT<Index> refused;
  Check(d.snapshot->GetMultiLocker(multi));
  for (auto _ : state) {
    for (const Index& index : d.indexes) Check(multi.AddLock(index));
    Check(multi.DoLock(refused));
    Check(multi.UnLock());
  }
  state.SetItemsProcessed(state.iterations() * kLocks);
}
BENCHMARK(BM_DbMultiLock1000);

void BM_FcntlLock1000(benchmark::State& state) {
  Lockable& d = Locks();
  const int fd = ::open((d.path + "-raw").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  auto set = [&](short type, const Index& index) {
    // The braces zero the whole struct: F_OFD_SETLK demands l_pid 0 and fails otherwise.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // Each net gets the one byte at the offset its index gives, so different indexes never
    // overlap. The file may stay empty, since byte locks can lie past its end.
    lock.l_start = off_t(index.ToUInt64());
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) std::abort();
  };
  for (auto _ : state) {
    for (const Index& index : d.indexes) set(F_WRLCK, index);
    for (const Index& index : d.indexes) set(F_UNLCK, index);
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kLocks);
}
BENCHMARK(BM_FcntlLock1000);

class Counter : public EventObserver {
 public:
  void OnBeforeChange(const Index&, int32_t, bool) override { ++count; }
  void OnAfterChange(const Index&, int32_t, bool) override { ++count; }
  int64_t count = 0;
};

// 100,000 label changes over the 1,000 nets, in one transaction.
void Writes(Lockable& d, int round) {
  std::vector<MutableContainerT<INet>> nets(d.indexes.size());
  // Locking precedes the transaction but is part of the timed work, once for each net and round.
  for (size_t i = 0; i < d.indexes.size(); ++i) {
    ContainerT<INet const> net;
    Check(d.uid.GetNet(net, d.indexes[i]));
    Check(LockerT<INet>::Lock(net, nets[i]));
  }
  Check(d.snapshot->BeginTransaction());
  // Writes go round the nets: w 0, 1000 and 2000 all reach net 0. Round and w in the text make
  // each label differ from the one before it, as L0_1000 follows L0_0.
  for (int w = 0; w < kWrites; ++w)
    Check(nets[size_t(w) % nets.size()]->SetLabel("L" + std::to_string(round) + "_" + std::to_string(w)));
  Check(d.snapshot->CommitTransaction());
}

void BM_DbWrites100k(benchmark::State& state) {
  Lockable& d = Locks();
  // Sized once and not grown, because the snapshot is given the elements' addresses. They are
  // removed again before the vector dies; with Arg(0) both loops do nothing.
  std::vector<Counter> observers(size_t(state.range(0)));
  for (Counter& o : observers) Check(d.snapshot->AddEventObserver(&o));
  int round = 0;
  for (auto _ : state) Writes(d, round++);
  for (Counter& o : observers) Check(d.snapshot->RemoveEventObserver(&o));
  state.SetItemsProcessed(state.iterations() * kWrites);
  state.SetLabel(std::to_string(state.range(0)) + " observers");
}
BENCHMARK(BM_DbWrites100k)->Arg(0)->Arg(kObservers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

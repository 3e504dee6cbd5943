// Object locks: counted and shared within a process, exclusive across
// processes (forked children race for them, a killed holder frees them at
// once), the holder's name in the lock information, and the multi-lock that
// takes all of its objects or none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "os/os.h"
#include "support/command_child.h"
#include "platform/db/lock_table.h"

using namespace Pellan;

namespace {

// A design with a block "top" holding ten nets.
struct LockDesign {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ContainerT<IBlock const> block;
  std::vector<ContainerT<INet const>> nets;
  std::vector<Index> netIndexes;

  Result Open(const std::string& path) {
    ListT<BlockInfo> found;
    Result r = db.OpenPellan(ProjectData(path, "locker", false));
    if (r) r = db.GetSnapshotByName(snapshot, "main");
    if (r) r = snapshot->FindBlock(found, "top", {});
    if (r) r = snapshot->GetBlock(block, found[0].index);
    IteratorT<INet const> it;
    if (r) r = block->GetIterNets(it);
    for (; r && it.IsValid(); ++it) {
      nets.push_back(it.GetContainer());
      Index index;
      r = it->GetIndex(index);
      netIndexes.push_back(index);
    }
    return r;
  }
};

using Child = test_support::CommandChild;

// A child that opens the design and locks: 'L' the block, 'U' gives it up,
// 'N' locks net 5, 'M' multi-locks the other nine nets; '1' or '0' answers.
std::function<char(char)> Locker(const std::string& path) {
  auto design = std::make_shared<LockDesign>();
  auto block = std::make_shared<MutableContainerT<IBlock>>();
  auto net = std::make_shared<MutableContainerT<INet>>();
  auto multi = std::make_shared<IMultiLocker>();
  return [=](char command) -> char {
    if (design->nets.empty() && !design->Open(path)) return 'E';
    switch (command) {
      case 'L': return LockerT<IBlock>::Lock(design->block, *block) ? '1' : '0';
      case 'U': return block->IsEmpty() || LockerT<IBlock>::UnLock(*block) ? '1' : '0';
      case 'N': return LockerT<INet>::Lock(design->nets[5], *net) ? '1' : '0';
      case 'M': {
        if (!design->snapshot->GetMultiLocker(*multi)) return 'E';
        for (size_t i = 0; i < design->netIndexes.size(); ++i)
          if (i != 5) multi->AddLock(design->netIndexes[i]);
        ListT<Index> refused;
        return multi->DoLock(refused) ? '1' : '0';
      }
      default: return '?';
    }
  };
}

}  // namespace

class LocksTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    MakeDesign(10);
  }
};

TEST_F(LocksTest, LocksNestWithinAProcessAndGoWithTheirLastHandle) {
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  bool locked = true;
  LockInfo info;
  ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
  EXPECT_FALSE(locked);

  MutableContainerT<IBlock> first, second;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, first)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, second)));  // re-entrant
  ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
  EXPECT_TRUE(locked);
  std::string user, host;
  os::LoginName(user);
  os::HostName(host);
  EXPECT_EQ(info.user, user);
  EXPECT_EQ(info.host, host);
  EXPECT_EQ(info.pid, os::ProcessId());

  // A sub-client shares the process's locks.
  PellanPI sub;
  ContainerT<ISnapshot const> subSnapshot;
  ContainerT<IBlock const> subBlock;
  MutableContainerT<IBlock> subLocked;
  Index blockIndex;
  ASSERT_TRUE(Ok(d.block->GetIndex(blockIndex)));
  ASSERT_TRUE(Ok(sub.AttachSubClient(path_, "sub")));
  ASSERT_TRUE(Ok(sub.GetSnapshotByName(subSnapshot, "main")));
  ASSERT_TRUE(Ok(subSnapshot->GetBlock(subBlock, blockIndex)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(subBlock, subLocked)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::UnLock(subLocked)));
  ASSERT_TRUE(Ok(sub.DetachSubClient()));

  // Counted: the lock stays until every acquisition is given up; a copy of a
  // locked handle shares its acquisition, which goes with the last copy.
  ASSERT_TRUE(Ok(LockerT<IBlock>::UnLock(first)));
  EXPECT_TRUE(first.IsEmpty());
  ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
  EXPECT_TRUE(locked);
  {
    MutableContainerT<IBlock> copy = second;
    second.Reset();
    ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
    EXPECT_TRUE(locked);
  }
  ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
  EXPECT_FALSE(locked);
  EXPECT_TRUE(info.user.empty());
}

TEST_F(LocksTest, TwoProcessesRacingForOneLockHaveExactlyOneWinnerEachRound) {
  Child a(Locker(path_)), b(Locker(path_));
  ASSERT_GT(a.Pid(), 0);
  ASSERT_GT(b.Pid(), 0);
  int winsA = 0;
  for (int round = 0; round < 10000; ++round) {
    Child& first = round % 2 ? a : b;
    Child& second = round % 2 ? b : a;
    first.Send('L');
    second.Send('L');
    const char answerA = a.Receive(), answerB = b.Receive();
    ASSERT_TRUE((answerA == '1') != (answerB == '1')) << "round " << round << ": " << answerA << answerB;
    winsA += answerA == '1';
    a.Send('U');
    b.Send('U');
    ASSERT_EQ(a.Receive(), '1');
    ASSERT_EQ(b.Receive(), '1');
  }
  EXPECT_GT(winsA, 0);
  EXPECT_LT(winsA, 10000);
}

TEST_F(LocksTest, AKilledHolderFreesItsLocksAtOnce) {
  Child holder(Locker(path_));
  ASSERT_EQ(holder.Ask('L'), '1');
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  bool locked = false;
  LockInfo info;
  ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
  EXPECT_TRUE(locked);
  EXPECT_EQ(info.pid, holder.Pid());
  std::string host;
  os::HostName(host);
  EXPECT_EQ(info.host, host);
  MutableContainerT<IBlock> mine;
  Result refused = LockerT<IBlock>::Lock(d.block, mine);
  EXPECT_TRUE(Fails(refused, eCategoryLock, eCodeLockedElsewhere));
  EXPECT_NE(refused.GetDescription().find(std::to_string(holder.Pid())), std::string::npos);
  EXPECT_TRUE(mine.IsEmpty());

  holder.Kill();
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, mine)));
  ASSERT_TRUE(Ok(d.block->IsLocked(locked, info)));
  EXPECT_EQ(info.pid, os::ProcessId());
}

TEST_F(LocksTest, AMultiLockTakesAllOrNothing) {
  // The other processes start before this one opens the file (a forked
  // child never opens a file its parent has open).
  Child other(Locker(path_)), late(Locker(path_));
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  IMultiLocker multi;
  ListT<Index> refused;
  ASSERT_TRUE(Ok(d.snapshot->GetMultiLocker(multi)));

  // Added but not locked: nothing is held.
  for (const Index& index : d.netIndexes) ASSERT_TRUE(Ok(multi.AddLock(index)));
  ASSERT_EQ(other.Ask('N'), '1');  // net 5 is held elsewhere

  EXPECT_TRUE(Fails(multi.DoLock(refused), eCategoryLock, eCodeLockedElsewhere));
  EXPECT_EQ(refused, ListT<Index>({d.netIndexes[5]}));
  EXPECT_TRUE(multi.GetLocked().empty());
  for (size_t i = 0; i < d.nets.size(); ++i) {
    bool locked = false;
    LockInfo info;
    ASSERT_TRUE(Ok(d.nets[i]->IsLocked(locked, info)));
    EXPECT_EQ(locked, i == 5) << i;
  }
  EXPECT_EQ(other.Ask('M'), '1');  // the other nine are free for another process
  other.Kill();

  // Taken whole, duplicates counted once, held until released.
  for (const Index& index : d.netIndexes) ASSERT_TRUE(Ok(multi.AddLock(index)));
  ASSERT_TRUE(Ok(multi.AddLock(d.netIndexes[0])));
  ASSERT_TRUE(Ok(multi.DoLock(refused)));
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(multi.GetLocked().size(), 10u);
  EXPECT_EQ(late.Ask('N'), '0');
  ASSERT_TRUE(Ok(multi.UnLock()));
  EXPECT_EQ(late.Ask('N'), '1');

  IMultiLocker unbound;
  EXPECT_TRUE(Fails(unbound.DoLock(refused), eCategoryModel, eCodeEmptyHandle));
}

// An object made in a transaction is seen by other processes from the commit
// on; its lock is in the lock table by then, and never when it is given up
// before. A second holder of the lock table stands for another process.
TEST_F(LocksTest, ObjectsMadeInATransactionAreLockedForOthersFromTheCommit) {
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, block)));
  detail::LockTable other;
  LockInfo someone;
  someone.pid = 4242;
  ASSERT_TRUE(Ok(other.Open(path_ + "-locks", path_, true, someone, 0)));
  std::vector<uint64_t> refused;
  auto take = [&](const Index& index) {
    const uint64_t key = index.ToUInt64();
    EXPECT_TRUE(Ok(other.Take(&key, 1, 0, refused)));
    if (refused.empty()) {
      EXPECT_TRUE(Ok(other.Drop(&key, 1)));
    }
    return refused.empty();
  };

  ASSERT_TRUE(Ok(d.snapshot->BeginTransaction()));
  MutableContainerT<INet> kept;
  ASSERT_TRUE(Ok(block->AddNet(kept, "kept", {eNetTypeSignal})));
  Index keptIndex;
  ASSERT_TRUE(Ok(kept->GetIndex(keptIndex)));
  bool locked = false;
  LockInfo info;
  ASSERT_TRUE(Ok(kept->IsLocked(locked, info)));
  EXPECT_TRUE(locked);  // held by this process from its creation
  // Someone holding the new Index makes the commit fail and leaves the
  // transaction open.
  const uint64_t keptKey = keptIndex.ToUInt64();
  ASSERT_TRUE(Ok(other.Take(&keptKey, 1, 0, refused)));
  ASSERT_TRUE(refused.empty());
  EXPECT_TRUE(Fails(d.snapshot->CommitTransaction(), eCategoryLock, eCodeLockedElsewhere));
  EXPECT_TRUE(d.snapshot->IsTransactionActive());
  ASSERT_TRUE(Ok(other.Drop(&keptKey, 1)));
  ASSERT_TRUE(Ok(d.snapshot->CommitTransaction()));
  EXPECT_FALSE(take(keptIndex));  // held from the commit

  // Given up before the commit: never in the lock table.
  ASSERT_TRUE(Ok(d.snapshot->BeginTransaction()));
  Index droppedIndex;
  {
    MutableContainerT<INet> dropped;
    ASSERT_TRUE(Ok(block->AddNet(dropped, "dropped", {eNetTypeSignal})));
    ASSERT_TRUE(Ok(dropped->GetIndex(droppedIndex)));
  }
  ASSERT_TRUE(Ok(d.snapshot->CommitTransaction()));
  EXPECT_TRUE(take(droppedIndex));

  // Outside a transaction the call commits at once: locked at once.
  MutableContainerT<INet> direct;
  ASSERT_TRUE(Ok(block->AddNet(direct, "direct", {eNetTypeSignal})));
  Index directIndex;
  ASSERT_TRUE(Ok(direct->GetIndex(directIndex)));
  EXPECT_FALSE(take(directIndex));

  // Released: free for others.
  ASSERT_TRUE(Ok(LockerT<INet>::UnLock(kept)));
  EXPECT_TRUE(take(keptIndex));
}

// A rolled-back transaction gives up the locks of the objects it made: the
// next process to make an object gets the same Index and holds its lock
// alone, this process's later commits do not trip over it, and the handle
// left from the rollback releases nothing when it goes.
TEST_F(LocksTest, ARollbackGivesUpTheLocksOfTheObjectsItMade) {
  // Another process (started before this one opens the file) makes a net
  // in a transaction of its own and keeps it.
  auto theirDesign = std::make_shared<LockDesign>();
  auto net = std::make_shared<MutableContainerT<INet>>();
  Child other([path = path_, theirDesign, net](char command) -> char {
    if (command != 'A') return '?';
    MutableContainerT<IBlock> block;
    LockDesign& theirs = *theirDesign;
    if (!theirs.Open(path) || !LockerT<IBlock>::Lock(theirs.block, block) || !theirs.snapshot->BeginTransaction() ||
        !block->AddNet(*net, "theirs", {eNetTypeSignal}) || !theirs.snapshot->CommitTransaction())
      return 'E';
    return '1';  // the design stays open and the net locked
  });
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, block)));
  ASSERT_TRUE(Ok(d.snapshot->BeginTransaction()));
  MutableContainerT<INet> gone;
  ASSERT_TRUE(Ok(block->AddNet(gone, "gone", {eNetTypeSignal})));
  Index goneIndex;
  ASSERT_TRUE(Ok(gone->GetIndex(goneIndex)));
  ASSERT_TRUE(Ok(d.snapshot->RollbackTransaction()));
  ASSERT_TRUE(Ok(LockerT<IBlock>::UnLock(block)));

  ASSERT_EQ(other.Ask('A'), '1');
  ContainerT<INet const> theirs;
  {
    IteratorT<INet const> nets;
    ASSERT_TRUE(Ok(d.block->GetIterNets(nets)));
    for (; nets.IsValid(); ++nets) {
      String label;
      ASSERT_TRUE(Ok(nets->GetLabel(label)));
      if (label == "theirs") theirs = nets.GetContainer();
    }
  }
  ASSERT_TRUE(theirs.IsValid());
  Index theirIndex;
  ASSERT_TRUE(Ok(theirs->GetIndex(theirIndex)));
  ASSERT_EQ(theirIndex, goneIndex);  // the serial the rollback gave back

  bool locked = false;
  LockInfo info;
  ASSERT_TRUE(Ok(theirs->IsLocked(locked, info)));
  EXPECT_TRUE(locked);
  EXPECT_EQ(info.pid, other.Pid());
  MutableContainerT<INet> mine;
  EXPECT_TRUE(Fails(LockerT<INet>::Lock(theirs, mine), eCategoryLock, eCodeLockedElsewhere));

  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, block)));
  ASSERT_TRUE(Ok(d.snapshot->BeginTransaction()));
  MutableContainerT<INet> later;
  ASSERT_TRUE(Ok(block->AddNet(later, "later", {eNetTypeSignal})));
  EXPECT_TRUE(Ok(d.snapshot->CommitTransaction()));

  gone.Reset();  // the rolled-back acquisition: nothing to give up
  ASSERT_TRUE(Ok(theirs->IsLocked(locked, info)));
  EXPECT_TRUE(locked);
  EXPECT_EQ(info.pid, other.Pid());
}

// Two processes make objects at the same time, each in a block of its own,
// one rolling back every other transaction: no commit trips over a lock the
// rollback left, no Index is made twice, and each kept object is locked by
// the process that made it.
TEST_F(LocksTest, TwoProcessesMakeObjectsInParallelWhileOneRollsBack) {
  {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    MutableContainerT<IBlock> other;
    ASSERT_TRUE(Ok(locked->AddBlock(other, "other", false)));
  }
  // 'R' makes three nets in a transaction: committed, or rolled back when
  // the child rolls back and the round is odd. The made nets stay held.
  auto maker = [path = path_](const char* blockName, bool rollsBack) {
    auto design = std::make_shared<LockDesign>();
    auto block = std::make_shared<MutableContainerT<IBlock>>();
    auto kept = std::make_shared<std::vector<MutableContainerT<INet>>>();
    auto round = std::make_shared<int>(0);
    return [=](char command) -> char {
      if (command != 'R') return '?';
      if (block->IsEmpty()) {
        ListT<BlockInfo> found;
        if (!design->db.OpenPellan(ProjectData(path, "maker", false)) ||
            !design->db.GetSnapshotByName(design->snapshot, "main") ||
            !design->snapshot->FindBlock(found, blockName, {}) || found.empty() ||
            !design->snapshot->GetBlock(design->block, found[0].index) ||
            !LockerT<IBlock>::Lock(design->block, *block))
          return 'E';
      }
      const bool rollBack = rollsBack && (*round)++ % 2 == 1;
      if (!design->snapshot->BeginTransaction()) return 'B';
      std::vector<MutableContainerT<INet>> made(3);
      for (size_t i = 0; i < made.size(); ++i)
        if (!(*block)->AddNet(made[i], "m" + std::to_string(i), {eNetTypeSignal})) return 'A';
      if (rollBack) return design->snapshot->RollbackTransaction() ? '1' : 'R';
      if (!design->snapshot->CommitTransaction()) return 'C';
      for (auto& net : made) kept->push_back(std::move(net));
      return '1';
    };
  };
  Child rolling(maker("top", true)), keeping(maker("other", false));
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    rolling.Send('R');
    keeping.Send('R');
    ASSERT_EQ(rolling.Receive(), '1') << "round " << round;
    ASSERT_EQ(keeping.Receive(), '1') << "round " << round;
  }

  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "check", false))));
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  std::set<Index> seen;
  for (const auto& [name, holder, expected] :
       {std::tuple{"top", rolling.Pid(), 10 + kRounds / 2 * 3}, std::tuple{"other", keeping.Pid(), kRounds * 3}}) {
    SCOPED_TRACE(name);
    ListT<BlockInfo> found;
    ASSERT_TRUE(Ok(snapshot->FindBlock(found, name, {})));
    ContainerT<IBlock const> block;
    ASSERT_TRUE(Ok(snapshot->GetBlock(block, found[0].index)));
    IteratorT<INet const> nets;
    ASSERT_TRUE(Ok(block->GetIterNets(nets)));
    int count = 0;
    for (; nets.IsValid(); ++nets) {
      Index index;
      ASSERT_TRUE(Ok(nets->GetIndex(index)));
      EXPECT_TRUE(seen.insert(index).second);
      String label;
      ASSERT_TRUE(Ok(nets->GetLabel(label)));
      if (label[0] == 'm') {
        bool locked = false;
        LockInfo info;
        ASSERT_TRUE(Ok(nets->IsLocked(locked, info)));
        EXPECT_TRUE(locked);
        EXPECT_EQ(info.pid, holder);
      }
      ++count;
    }
    EXPECT_EQ(count, expected);
  }
}

// Locks released while a batch is open stay refused to others until the
// batch ends; one taken again meanwhile stays held after it.
TEST_F(LocksTest, ABatchGivesUpItsReleasedLocksAtItsEnd) {
  Child other(Locker(path_));
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  std::vector<MutableContainerT<INet>> held(10);
  for (size_t i = 0; i < held.size(); ++i) ASSERT_TRUE(Ok(LockerT<INet>::Lock(d.nets[i], held[i])));
  {
    LockReleaseBatch batch;
    ASSERT_TRUE(Ok(d.snapshot->GetReleaseBatch(batch)));
    for (auto& net : held) net.Reset();
    EXPECT_EQ(other.Ask('N'), '0');  // net 5: released, not yet given up
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(d.nets[5], held[5])));
  }
  EXPECT_EQ(other.Ask('N'), '0');  // taken again in the batch: still ours
  EXPECT_EQ(other.Ask('M'), '1');  // the other nine went
  held[5].Reset();
  EXPECT_EQ(other.Ask('N'), '1');
}

// A holder's locks die with it, whatever it forked: a child that outlives
// its parent keeps none of them.
TEST_F(LocksTest, ALockDiesWithItsHolderWhateverItForked) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(fds[0]);
    LockDesign d;
    MutableContainerT<IBlock> block;
    if (!d.Open(path_) || !LockerT<IBlock>::Lock(d.block, block)) ::_exit(2);
    const pid_t lingering = ::fork();
    if (lingering == 0) {
      for (int i = 0; i < 600; ++i) ::usleep(100000);  // outlives its parent
      ::_exit(0);
    }
    const std::string pid = std::to_string(lingering) + "\n";
    if (::write(fds[1], pid.data(), pid.size()) != ssize_t(pid.size())) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  FILE* in = ::fdopen(fds[0], "r");
  int lingering = 0;
  ASSERT_EQ(std::fscanf(in, "%d", &lingering), 1);
  std::fclose(in);

  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  MutableContainerT<IBlock> mine;
  EXPECT_TRUE(Fails(LockerT<IBlock>::Lock(d.block, mine), eCategoryLock, eCodeLockedElsewhere));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, mine)));  // its child still runs
  ::kill(lingering, SIGKILL);
}

// Holding many locks costs nothing per lock held: one process holds 100,000
// and another is refused each of them, one by one and all at once, then
// takes them all once they are given up.
TEST_F(LocksTest, AHundredThousandLocksHeldAreEachRefusedToAnotherProcess) {
  constexpr uint32_t kCount = 100000;
  // The design's ten nets, then made-up Indexes up to kCount.
  auto indexesOf = [](const LockDesign& d) {
    std::vector<Index> indexes(d.netIndexes);
    for (uint32_t i = 0; indexes.size() < kCount; ++i) indexes.push_back(Index::Make(eObjNet, i + 1, 777777));
    return indexes;
  };
  // 'O': each one refused alone; 'A': all refused at once; 'T': all taken.
  // Started before this process opens the file.
  Child other([path = path_, indexesOf](char command) -> char {
    LockDesign theirs;
    if (!theirs.Open(path)) return 'E';
    const std::vector<Index> indexes = indexesOf(theirs);
    IMultiLocker multi;
    ListT<Index> refused;
    if (!theirs.snapshot->GetMultiLocker(multi)) return 'E';
    if (command == 'O') {
      for (const Index& index : indexes) {
        multi.AddLock(index);
        if (multi.DoLock(refused) || refused.size() != 1 || refused[0] != index) return '0';
      }
      bool locked = false;
      LockInfo info;
      if (!theirs.nets[0]->IsLocked(locked, info) || !locked || info.pid != ::getppid()) return '0';
      return '1';
    }
    for (const Index& index : indexes) multi.AddLock(index);
    const Result r = multi.DoLock(refused);
    if (command == 'A') return !r && refused.size() == indexes.size() ? '1' : '0';
    return r && refused.empty() && multi.GetLocked().size() == indexes.size() ? '1' : '0';
  });
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  const std::vector<Index> indexes = indexesOf(d);
  IMultiLocker multi;
  ListT<Index> refused;
  ASSERT_TRUE(Ok(d.snapshot->GetMultiLocker(multi)));
  for (const Index& index : indexes) ASSERT_TRUE(Ok(multi.AddLock(index)));
  ASSERT_TRUE(Ok(multi.DoLock(refused)));
  ASSERT_EQ(multi.GetLocked().size(), size_t(kCount));
  EXPECT_EQ(other.Ask('O'), '1');
  EXPECT_EQ(other.Ask('A'), '1');
  ASSERT_TRUE(Ok(multi.UnLock()));
  EXPECT_EQ(other.Ask('T'), '1');
}

// A part of a transaction undone takes back its writes and the locks first
// taken in it (held ones stay, and so do the locks of a kept part).
TEST_F(LocksTest, AnUndonePartOfATransactionTakesBackItsWritesAndItsLocks) {
  LockDesign d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  ASSERT_GE(d.nets.size(), 2u);
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, block)));
  Index blockIndex;
  ASSERT_TRUE(Ok(d.block->GetIndex(blockIndex)));
  detail::LockTable other;
  LockInfo someone;
  someone.pid = 4242;
  ASSERT_TRUE(Ok(other.Open(path_ + "-locks", path_, true, someone, 0)));
  auto free = [&](const Index& index) {
    const uint64_t key = index.ToUInt64();
    std::vector<uint64_t> refused;
    EXPECT_TRUE(Ok(other.Take(&key, 1, 0, refused)));
    if (refused.empty()) {
      EXPECT_TRUE(Ok(other.Drop(&key, 1)));
    }
    return refused.empty();
  };
  auto labels = [&] {
    std::vector<std::string> out;
    IteratorT<INet const> nets;
    EXPECT_TRUE(Ok(d.block->GetIterNets(nets)));
    for (; nets.IsValid(); ++nets) {
      String label;
      EXPECT_TRUE(Ok(nets->GetLabel(label)));
      out.push_back(label);
    }
    return out;
  };
  const std::vector<std::string> before = labels();

  EXPECT_TRUE(Fails(TransactionPart(d.snapshot).Begun(), eCategoryTransaction, eCodeNoTransaction));
  ASSERT_TRUE(Ok(d.snapshot->BeginWholeTransaction()));
  MutableContainerT<INet> first, second, made;
  Index madeIndex;
  {
    TransactionPart part(d.snapshot);
    ASSERT_TRUE(Ok(part.Begun()));
    MutableContainerT<IBlock> again;
    ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, again)));  // held before the part
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(d.nets[0], first)));
    ASSERT_TRUE(Ok(first->SetLabel("renamed")));
    ASSERT_TRUE(Ok(block->AddNet(made, "undone", {eNetTypeSignal})));
    EXPECT_FALSE(free(d.netIndexes[0]));
    ASSERT_TRUE(Ok(part.Undo()));
    EXPECT_TRUE(Fails(part.Keep(), eCategoryTransaction, eCodeNoTransaction));
  }
  EXPECT_TRUE(free(d.netIndexes[0]));
  EXPECT_FALSE(free(blockIndex));
  EXPECT_EQ(labels(), before);
  LockInfo info;
  bool locked = true;
  ASSERT_TRUE(Ok(d.nets[0]->IsLocked(locked, info)));
  EXPECT_FALSE(locked);
  first.Reset();  // a release of a lock the part took back does nothing
  made.Reset();

  {
    TransactionPart part(d.snapshot);
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(d.nets[1], second)));
    ASSERT_TRUE(Ok(block->AddNet(made, "kept", {eNetTypeSignal})));
    ASSERT_TRUE(Ok(made->GetIndex(madeIndex)));
    ASSERT_TRUE(Ok(part.Keep()));
  }
  ASSERT_TRUE(Ok(d.snapshot->CommitTransaction()));
  EXPECT_FALSE(free(d.netIndexes[1]));
  EXPECT_FALSE(free(madeIndex));
  std::vector<std::string> after = before;
  after.push_back("kept");
  EXPECT_EQ(labels(), after);
}

// Object locks: counted and shared within a process, exclusive across
// processes (forked children race for them, a killed holder frees them at
// once), the holder's name in the lock information, and the multi-lock that
// takes all of its objects or none.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "platform/os/byte_locks.h"
#include "platform/os/os.h"

using namespace Pellan;

namespace {

// A design with a block "top" holding ten nets.
struct Design {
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

// A forked child that answers one-letter commands over a pipe pair.
class Child {
 public:
  // `serve` gets each command and answers with a letter.
  explicit Child(const std::function<char(char)>& serve) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      char command;
      while (::read(down[0], &command, 1) == 1) {
        char answer = serve(command);
        if (::write(up[1], &answer, 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~Child() {
    ::close(to_);
    ::close(from_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  void Send(char command) { ASSERT_EQ(::write(to_, &command, 1), 1); }
  char Receive() {
    char answer = 0;
    return ::read(from_, &answer, 1) == 1 ? answer : '?';
  }
  char Ask(char command) {
    Send(command);
    return Receive();
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// A child that opens the design and locks: 'L' the block, 'U' gives it up,
// 'N' locks net 5, 'M' multi-locks the other nine nets; '1' or '0' answers.
std::function<char(char)> Locker(const std::string& path) {
  auto design = std::make_shared<Design>();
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
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
    for (int i = 0; i < 10; ++i) {
      MutableContainerT<INet> net;
      ASSERT_TRUE(Ok(top->AddNet(net, "n" + std::to_string(i), {eNetTypeSignal})));
    }
  }
};

TEST_F(LocksTest, LocksNestWithinAProcessAndGoWithTheirLastHandle) {
  Design d;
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
  Design d;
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
  Design d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  IMultiLocker multi;
  ListT<Index> refused;
  ASSERT_TRUE(Ok(d.snapshot->GetMultiLocker(multi)));

  // Added but not locked: nothing is held.
  for (const Index& index : d.netIndexes) ASSERT_TRUE(Ok(multi.AddLock(index)));
  Child other(Locker(path_));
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
  Child late(Locker(path_));
  EXPECT_EQ(late.Ask('N'), '0');
  ASSERT_TRUE(Ok(multi.UnLock()));
  EXPECT_EQ(late.Ask('N'), '1');

  IMultiLocker unbound;
  EXPECT_TRUE(Fails(unbound.DoLock(refused), eCategoryModel, eCodeEmptyHandle));
}

// An object made in a transaction is seen by other processes from the commit
// on; its lock is in the lock file by then, and never when it is given up
// before. Another open of the lock file stands for another process.
TEST_F(LocksTest, ObjectsMadeInATransactionAreLockedForOthersFromTheCommit) {
  Design d;
  ASSERT_TRUE(Ok(d.Open(path_)));
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(d.block, block)));
  const int other = os::ByteLockOpen(path_ + "-locks");
  ASSERT_GE(other, 0);

  ASSERT_TRUE(Ok(d.snapshot->BeginTransaction()));
  MutableContainerT<INet> kept;
  ASSERT_TRUE(Ok(block->AddNet(kept, "kept", {eNetTypeSignal})));
  Index keptIndex;
  ASSERT_TRUE(Ok(kept->GetIndex(keptIndex)));
  bool locked = false;
  LockInfo info;
  ASSERT_TRUE(Ok(kept->IsLocked(locked, info)));
  EXPECT_TRUE(locked);  // held by this process from its creation
  // Someone holding the byte of the new Index makes the commit fail and
  // leaves the transaction open.
  ASSERT_EQ(os::ByteLockTry(other, keptIndex.ToUInt64()), 1);
  EXPECT_TRUE(Fails(d.snapshot->CommitTransaction(), eCategoryLock, eCodeLockedElsewhere));
  EXPECT_TRUE(d.snapshot->IsTransactionActive());
  ASSERT_TRUE(os::ByteUnlock(other, keptIndex.ToUInt64()));
  ASSERT_TRUE(Ok(d.snapshot->CommitTransaction()));
  EXPECT_EQ(os::ByteLockTry(other, keptIndex.ToUInt64()), 0);  // held from the commit

  // Given up before the commit: never in the lock file.
  ASSERT_TRUE(Ok(d.snapshot->BeginTransaction()));
  Index droppedIndex;
  {
    MutableContainerT<INet> dropped;
    ASSERT_TRUE(Ok(block->AddNet(dropped, "dropped", {eNetTypeSignal})));
    ASSERT_TRUE(Ok(dropped->GetIndex(droppedIndex)));
  }
  ASSERT_TRUE(Ok(d.snapshot->CommitTransaction()));
  EXPECT_EQ(os::ByteLockTry(other, droppedIndex.ToUInt64()), 1);
  ASSERT_TRUE(os::ByteUnlock(other, droppedIndex.ToUInt64()));

  // Outside a transaction the call commits at once: locked at once.
  MutableContainerT<INet> direct;
  ASSERT_TRUE(Ok(block->AddNet(direct, "direct", {eNetTypeSignal})));
  Index directIndex;
  ASSERT_TRUE(Ok(direct->GetIndex(directIndex)));
  EXPECT_EQ(os::ByteLockTry(other, directIndex.ToUInt64()), 0);

  // Released: free for others.
  ASSERT_TRUE(Ok(LockerT<INet>::UnLock(kept)));
  EXPECT_EQ(os::ByteLockTry(other, keptIndex.ToUInt64()), 1);
  os::ByteLockClose(other);
}

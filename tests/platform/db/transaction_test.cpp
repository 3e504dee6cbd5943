// Transactions, atomic single calls, Index allocation and creation order,
// the caches following other connections' commits, and read scopes (one
// commit each, another process's commit waiting for them).
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.h"
#include "os/byte_locks.h"
#include "os/os.h"
#include "platform/db/objects_impl.h"
#include "platform/db/session.h"
#include "support/db_peer.h"

using namespace Pellan;

namespace {

std::vector<std::string> Labels(const ContainerT<IBlock const>& block) {
  IteratorT<INet const> nets;
  EXPECT_TRUE(Ok(block->GetIterNets(nets)));
  std::vector<std::string> out;
  for (; nets.IsValid(); ++nets) {
    String label;
    EXPECT_TRUE(Ok(nets->GetLabel(label)));
    out.push_back(label);
  }
  return out;
}

Index AddNet(MutableContainerT<IBlock>& block, const char* label) {
  MutableContainerT<INet> net;
  EXPECT_TRUE(Ok(block->AddNet(net, label, {eNetTypeSignal})));
  Index index;
  net->GetIndex(index);
  return index;
}

// Refuses every add while `refuse` is set (code 999), before it is written.
struct Refuser : EventObserver {
  bool refuse = false;
  void OnBeforeAdd(const Index&, const Index&, int32_t, bool) override {
    if (refuse) throw Result::Failure(eCategoryModel, 999, "refused");
  }
};

}  // namespace

class TransactionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    ASSERT_TRUE(Ok(locked_->AddBlock(block_, "top", false)));
  }
  // Closes the file, runs `whileClosed` on it (SQL), opens it again.
  void Reopen(const std::string& whileClosed = "") {
    block_.Reset();
    locked_.Reset();
    snapshot_.Reset();
    ASSERT_TRUE(Ok(db_.ClosePellan()));
    if (!whileClosed.empty()) Sql(whileClosed);
    OpenMain(db_, snapshot_, locked_);
    ListT<BlockInfo> found;
    ASSERT_TRUE(Ok(snapshot_->FindBlock(found, "top", {})));
    ASSERT_EQ(found.size(), 1u);
    ContainerT<IBlock const> block;
    ASSERT_TRUE(Ok(snapshot_->GetBlock(block, found[0].index)));
    ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(block, block_)));
  }

  PellanPI db_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<ISnapshot> locked_;
  MutableContainerT<IBlock> block_;
};

TEST_F(TransactionTest, CommitKeepsRollbackDropsAndBeginTwiceIsCode25) {
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  EXPECT_TRUE(snapshot_->IsTransactionActive());
  EXPECT_TRUE(Fails(snapshot_->BeginTransaction(), eCategoryTransaction, eCodeTransactionActive));
  AddNet(block_, "kept");
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  EXPECT_FALSE(snapshot_->IsTransactionActive());

  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  AddNet(block_, "dropped");
  MutableContainerT<INet> kept;
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(block_->GetIterNets(nets)));
  ASSERT_TRUE(Ok(LockerT<INet>::Lock(nets.GetContainer(), kept)));
  ASSERT_TRUE(Ok(kept->SetLabel("renamed")));
  EXPECT_EQ(Labels(block_), (std::vector<std::string>{"renamed", "dropped"}));  // seen before the commit
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
  EXPECT_EQ(Labels(block_), (std::vector<std::string>{"kept"}));

  EXPECT_TRUE(Fails(snapshot_->CommitTransaction(), eCategoryTransaction, eCodeNoTransaction));
  EXPECT_TRUE(Fails(snapshot_->RollbackTransaction(), eCategoryTransaction, eCodeNoTransaction));
  Reopen();
  EXPECT_EQ(Labels(block_), (std::vector<std::string>{"kept"}));
}

// A call that fails half-way leaves nothing behind, outside a transaction and
// inside one (where the transaction itself stays usable).
TEST_F(TransactionTest, FailedCallIsUndoneWhole) {
  MutableContainerT<IComp> def, inst;
  MutableContainerT<IPin> pin;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(def, "", "d.1", "", {})));
  ASSERT_TRUE(Ok(def->AddPin(pin, "A", {})));
  // Another writer makes every instance pin insert fail: AddComp has then
  // written its instance row already.
  Sql("CREATE TRIGGER no_pins BEFORE INSERT ON object WHEN NEW.kind = 10 BEGIN SELECT RAISE(ABORT, 'no'); END");
  for (bool inTransaction : {false, true}) {
    if (inTransaction) {
      ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
    }
    Result r = block_->AddComp(inst, def, "U1");
    EXPECT_FALSE(r.IsSuccess());
    EXPECT_TRUE(inst.IsEmpty());
    IteratorT<IComp const> comps;
    ASSERT_TRUE(Ok(block_->GetIterComps(comps, {})));
    EXPECT_EQ(comps.GetCount(), 0u);
    if (inTransaction) {
      EXPECT_TRUE(snapshot_->IsTransactionActive());
      AddNet(block_, "after");
      ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
    }
  }
  Sql("DROP TRIGGER no_pins");
  ASSERT_TRUE(Ok(block_->AddComp(inst, def, "U1")));
  EXPECT_EQ(Labels(block_), (std::vector<std::string>{"after"}));
}

// A transaction kept whole undoes no call alone: a call refused before it
// wrote leaves the transaction going, one that failed after writing fails
// it, and then nothing more is written or committed until the rollback,
// which takes everything back.
TEST_F(TransactionTest, AWholeTransactionIsFailedByACallThatFailedAfterWriting) {
  MutableContainerT<IComp> def, inst;
  MutableContainerT<IPin> pin;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(def, "", "d.1", "", {})));
  ASSERT_TRUE(Ok(def->AddPin(pin, "A", {})));
  Refuser refuser;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  ASSERT_TRUE(Ok(snapshot_->BeginWholeTransaction()));
  AddNet(block_, "kept");
  refuser.refuse = true;
  MutableContainerT<INet> net;
  EXPECT_TRUE(Fails(block_->AddNet(net, "refused", {eNetTypeSignal}), eCategoryModel, 999));
  refuser.refuse = false;
  AddNet(block_, "after the refusal");
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  EXPECT_EQ(Labels(block_), (std::vector<std::string>{"kept", "after the refusal"}));

  Sql("CREATE TRIGGER no_pins BEFORE INSERT ON object WHEN NEW.kind = 10 BEGIN SELECT RAISE(ABORT, 'no'); END");
  ASSERT_TRUE(Ok(snapshot_->BeginWholeTransaction()));
  AddNet(block_, "gone");
  EXPECT_FALSE(block_->AddComp(inst, def, "U1"));  // its instance row is written then
  EXPECT_TRUE(Fails(block_->AddNet(net, "refused", {eNetTypeSignal}), eCategoryTransaction, eCodeTransactionFailed));
  EXPECT_TRUE(Fails(snapshot_->CommitTransaction(), eCategoryTransaction, eCodeTransactionFailed));
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
  Sql("DROP TRIGGER no_pins");
  IteratorT<IComp const> comps;
  ASSERT_TRUE(Ok(block_->GetIterComps(comps, {})));
  EXPECT_EQ(comps.GetCount(), 0u);
  EXPECT_EQ(Labels(block_), (std::vector<std::string>{"kept", "after the refusal"}));
  AddNet(block_, "later");
  EXPECT_EQ(Labels(block_).back(), "later");
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));
}

TEST_F(TransactionTest, IndexesAreNeverHandedOutTwice) {
  std::set<uint64_t> seen;
  auto fresh = [&](Index index) {
    EXPECT_FALSE(index.IsEmpty());
    EXPECT_EQ(index.GetType(), eObjNet);
    EXPECT_TRUE(seen.insert(index.ToUInt64()).second) << std::hex << index.ToUInt64();
  };
  Index first = AddNet(block_, "a");
  fresh(first);
  ASSERT_TRUE(Ok(block_->RemoveNet(first)));
  fresh(AddNet(block_, "b"));  // not the removed one's
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  fresh(AddNet(block_, "c"));
  fresh(AddNet(block_, "d"));
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
  fresh(AddNet(block_, "e"));  // not the rolled-back ones'
  Reopen();
  fresh(AddNet(block_, "f"));  // the file remembers its high-water mark
  // Every net lives in its block's container, its serial counting up.
  Index f = AddNet(block_, "g");
  fresh(f);
  EXPECT_EQ(f.GetContainer(), first.GetContainer());
  ContainerT<INet const> net;
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot_->GetUIDManager(uid)));
  EXPECT_TRUE(Fails(uid.GetNet(net, first), eCategoryModel, eCodeNoObject));
}

// Containers made in a rolled-back transaction are gone for good: the session
// keeps nothing of them, so that a process rolling back again and again does
// not grow.
TEST_F(TransactionTest, ARolledBackTransactionLeavesNoStateOfItsContainers) {
  const auto* core = dynamic_cast<const detail::ObjectCore*>(snapshot_.Get());
  ASSERT_NE(core, nullptr);
  AddNet(block_, "a");
  const size_t tracked = core->S().TrackedContainers();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
    MutableContainerT<IBlock> other;
    ASSERT_TRUE(Ok(locked_->AddBlock(other, "other", false)));
    AddNet(other, "n");  // a serial drawn from the new block's container
    other.Reset();
    ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
    EXPECT_EQ(core->S().TrackedContainers(), tracked);
  }
  // What a committed transaction made stays tracked.
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  MutableContainerT<IBlock> kept;
  ASSERT_TRUE(Ok(locked_->AddBlock(kept, "kept", false)));
  AddNet(kept, "n");
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  EXPECT_EQ(core->S().TrackedContainers(), tracked + 1);
}

// A new container's row is written once, as the transaction commits, with
// the last serial drawn from it; containers of a refused call or an undone
// part leave no row, and the file's mark goes on from the written serial.
TEST_F(TransactionTest, ANewContainersRowIsWrittenOnceAtTheCommitWithItsSerial) {
  const auto* core = dynamic_cast<const detail::ObjectCore*>(snapshot_.Get());
  ASSERT_NE(core, nullptr);
  const detail::Session& session = core->S();
  Refuser refuser;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  AddNet(block_, "x");
  const int64_t rowsBefore = Query("SELECT count(*) FROM container");
  const uint64_t inserts = session.Runs(detail::Sql::kContainerInsert);

  for (bool whole : {false, true}) {
    ASSERT_TRUE(Ok(whole ? snapshot_->BeginWholeTransaction() : snapshot_->BeginTransaction()));
    MutableContainerT<IBlock> kept, refused, undone;
    ASSERT_TRUE(Ok(locked_->AddBlock(kept, whole ? "kept2" : "kept", false)));
    uint32_t container = 0;
    for (const char* label : {"a", "b", "c"}) container = AddNet(kept, label).GetContainer();
    refuser.refuse = true;
    EXPECT_TRUE(Fails(locked_->AddBlock(refused, "refused", false), eCategoryModel, 999));
    refuser.refuse = false;
    {
      TransactionPart part(snapshot_);
      ASSERT_TRUE(Ok(part.Begun()));
      ASSERT_TRUE(Ok(locked_->AddBlock(undone, "undone", false)));
      AddNet(undone, "n");
      undone.Reset();
      ASSERT_TRUE(Ok(part.Undo()));
    }
    // A refused call wrote nothing: even a transaction kept whole goes on.
    ASSERT_TRUE(Ok(snapshot_->CommitTransaction())) << whole;
    EXPECT_EQ(Query("SELECT serial FROM container WHERE number = " + std::to_string(container)), 3) << whole;
  }
  EXPECT_EQ(Query("SELECT count(*) FROM container"), rowsBefore + 2);
  EXPECT_EQ(session.Runs(detail::Sql::kContainerInsert), inserts + 2);
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));

  Reopen();
  ListT<BlockInfo> found;
  ASSERT_TRUE(Ok(snapshot_->FindBlock(found, "kept", {})));
  ASSERT_EQ(found.size(), 1u);
  ContainerT<IBlock const> stored;
  MutableContainerT<IBlock> kept;
  ASSERT_TRUE(Ok(snapshot_->GetBlock(stored, found[0].index)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(stored, kept)));
  EXPECT_EQ(AddNet(kept, "d").GetSerial(), 4u);
}

TEST_F(TransactionTest, ListingsFollowCreationOrder) {
  std::vector<Index> made;
  for (const char* label : {"n5", "n1", "n9", "n3"}) made.push_back(AddNet(block_, label));
  ASSERT_TRUE(Ok(block_->RemoveNet(made[1])));
  AddNet(block_, "n0");
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(block_->GetIterNets(nets)));
  ASSERT_TRUE(Ok(block_->RemoveNet(made[2])));  // after the listing was taken
  std::vector<std::string> labels;
  size_t invalid = 0;
  for (; nets.IsValid(); ++nets) {
    String label;
    if (nets->IsValid() && nets->GetLabel(label))
      labels.push_back(label);
    else
      ++invalid;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"n5", "n3", "n0"}));
  EXPECT_EQ(invalid, 1u);
  nets.Reset();
  EXPECT_TRUE(nets.IsValid());
}

TEST_F(TransactionTest, OtherConnectionsCommitsAreSeen) {
  Index net = AddNet(block_, "mine");
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot_->GetUIDManager(uid)));
  ContainerT<INet const> handle;
  ASSERT_TRUE(Ok(uid.GetNet(handle, net)));
  String label;
  ASSERT_TRUE(Ok(handle->GetLabel(label)));  // now cached
  Sql("UPDATE object SET label = 'theirs' WHERE idx = " + KeyText(net));
  ASSERT_TRUE(Ok(handle->GetLabel(label)));
  EXPECT_EQ(label, "theirs");
  // A serial taken by the other writer is not handed out here.
  Index next = Index::Make(eObjNet, net.GetSerial() + 1, net.GetContainer());
  Sql("INSERT INTO object(idx, kind, snap, parent) SELECT " + KeyText(next) +
      ", 14, snap, parent FROM object WHERE idx = " + KeyText(net) +
      "; UPDATE container SET serial = serial + 1 WHERE number = " + std::to_string(net.GetContainer()));
  EXPECT_NE(AddNet(block_, "later"), next);
  EXPECT_EQ(Labels(block_).size(), 3u);
}

// Whether process `pid` holds SQLite's reserved lock of the file (has begun
// to write), as this process (which holds the file open) can ask.
bool HoldsReserved(const std::string& path, int pid) {
  os::FileId id;
  int holder = 0;
  bool writes = false;
  return os::PathFileId(path, id) && os::PosixLockHolder(id, path, 0x40000001, 1, holder, writes) && holder == pid;
}

// A read scope is one read: its reads see the file as its first read found
// it, however long it lasts, and another process's commit waits for it
// (within the lock time-out) and is seen once the scope ends. A scope held
// past the lock time-out makes that commit fail, naming this process. Outside
// a scope every call sees what others committed before it.
TEST_F(TransactionTest, AReadScopeSeesOneCommitAndAnotherProcessesCommitWaitsForIt) {
  const Index net = AddNet(block_, "mine");
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot_->GetUIDManager(uid)));
  ContainerT<INet const> handle;
  ASSERT_TRUE(Ok(uid.GetNet(handle, net)));
  Index topIndex;
  ASSERT_TRUE(Ok(block_->GetIndex(topIndex)));
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(snapshot_->GetBlock(top, topIndex)));
  block_.Reset();  // "top" free for the other process
  // Two other processes, each with its lock time-out, started at once.
  const int timeouts[2] = {4000, 200};
  std::unique_ptr<test_support::DbPeer> others[2];
  for (int i = 0; i < 2; ++i) {
    os::SetEnv("QRL_PELLAN_STORE_RETRIES", std::to_string(timeouts[i]).c_str());  // the peer's
    others[i] = std::make_unique<test_support::DbPeer>(std::vector<std::string>{"serve", path_});
  }
  os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
  for (int i = 0; i < 2; ++i) {
    const int timeout = timeouts[i];
    SCOPED_TRACE("lock time-out " + std::to_string(timeout));
    test_support::DbPeer& other = *others[i];
    ASSERT_EQ(other.Ask("open"), "ok");
    const std::vector<std::string> before = Labels(top);
    std::atomic<bool> done(false);
    std::string answer;
    std::thread writer;
    {
      ReadScope outer(snapshot_);
      ReadScope inner(snapshot_);  // nests
      EXPECT_TRUE(outer.Outermost());
      EXPECT_FALSE(inner.Outermost());
      String label;
      ASSERT_TRUE(Ok(handle->GetLabel(label)));
      writer = std::thread([&] {
        answer = other.Ask("add theirs" + std::to_string(timeout));
        done = true;
      });
      // Read on for longer than the short time-out (until its writer has
      // given up): the same commit throughout.
      const int64_t start = os::MonotonicMillis();
      for (int64_t now = start; now - start < 300 || (timeout < 600 && !done.load() && now - start < 20000);
           now = os::MonotonicMillis()) {
        EXPECT_EQ(Labels(top), before);
        os::SleepMillis(10);
      }
      EXPECT_EQ(done.load(), timeout < 600);  // the long one still waits
      EXPECT_FALSE(outer.Changed());
    }
    writer.join();  // its commit follows the scope's end
    if (timeout >= 600) {
      EXPECT_EQ(answer, "ok");
      std::vector<std::string> after = before;
      after.push_back("theirs" + std::to_string(timeout));
      EXPECT_EQ(Labels(top), after);
    } else {
      EXPECT_EQ(answer.rfind("error 3 27 ", 0), 0u) << answer;
      EXPECT_NE(answer.find("process " + std::to_string(os::ProcessId()) + " of user "), std::string::npos) << answer;
      EXPECT_NE(answer.find("kept a read of it open"), std::string::npos) << answer;
      EXPECT_EQ(Labels(top), before);
    }
  }
  Sql("UPDATE object SET label = 'changed' WHERE idx = " + KeyText(net));
  String label;
  ASSERT_TRUE(Ok(handle->GetLabel(label)));
  EXPECT_EQ(label, "changed");
  ReadScope none{ContainerT<ISnapshot const>()};  // a null snapshot: nothing to hold
  EXPECT_FALSE(none.Changed());
}

// This process's own writes inside a scope end its held read: its reads go on
// over its writes as long as no other process committed since its first
// read, and a write that finds another's commit is undone and fails
// (eCodeChanged), as does every later read of the scope; the next scope reads
// the file anew.
TEST_F(TransactionTest, AWriteInsideAScopeKeepsItsCommitOrFailsAsChanged) {
  AddNet(block_, "mine");
  Index topIndex;
  ASSERT_TRUE(Ok(block_->GetIndex(topIndex)));
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(snapshot_->GetBlock(top, topIndex)));
  {
    ReadScope scope(snapshot_);
    EXPECT_EQ(Labels(top), (std::vector<std::string>{"mine"}));
    AddNet(block_, "later");
    EXPECT_EQ(Labels(top), (std::vector<std::string>{"mine", "later"}));
    ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));  // so does a transaction
    AddNet(block_, "within");
    ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
    EXPECT_EQ(Labels(top), (std::vector<std::string>{"mine", "later", "within"}));
    EXPECT_FALSE(scope.Changed());
  }
  block_.Reset();  // "top" free for the other process
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "4000");
  test_support::DbPeer other({"serve", path_});
  os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
  ASSERT_EQ(other.Ask("open"), "ok");
  std::string answer;
  {
    ReadScope scope(snapshot_);
    EXPECT_EQ(Labels(top).size(), 3u);
    std::thread writer([&] { answer = other.Ask("add theirs"); });
    while (!HoldsReserved(path_, other.Pid())) os::SleepMillis(1);
    // Its commit waits for the scope's read; this write lets it through first.
    MutableContainerT<IBlock> late;
    EXPECT_TRUE(Fails(locked_->AddBlock(late, "late", false), eCategoryTransaction, eCodeChanged));
    writer.join();
    EXPECT_EQ(answer, "ok");
    EXPECT_TRUE(scope.Changed());
    IteratorT<INet const> nets;
    EXPECT_TRUE(Fails(top->GetIterNets(nets), eCategoryTransaction, eCodeChanged));
  }
  EXPECT_EQ(Labels(top), (std::vector<std::string>{"mine", "later", "within", "theirs"}));
  ListT<BlockInfo> found;
  ASSERT_TRUE(Ok(snapshot_->FindBlock(found, "late", {})));
  EXPECT_TRUE(found.empty());  // the failed write left nothing
}

// Files of the first format (keyed by the Index, an older label index) and
// of format 4 (keyed container first) are brought up to date.
TEST_F(TransactionTest, AFileOfAnOlderFormatIsBroughtUpToDate) {
  const struct {
    int format;
    std::string schema;
  } cases[] = {
      {1, "DROP INDEX object_label_set; CREATE INDEX object_label ON object(parent, label COLLATE NOCASE) WHERE kind = 7"},
      {4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::string> labels = Labels(block_);
    const Index first = AddNet(block_, "first");
    AddNet(block_, "second");
    labels.insert(labels.end(), {"first", "second"});
    Reopen(OlderKeyOrderSql(c.format) + c.schema);
    EXPECT_EQ(Labels(block_), labels);
    AddNet(block_, "third");
    labels.push_back("third");
    EXPECT_EQ(Labels(block_), labels);
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_schema WHERE name = 'object_label'"), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_schema WHERE name = 'object_label_set'"), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'pellan_old_%'"), 0);
    EXPECT_EQ(Query("SELECT count(*) FROM object WHERE idx = " + KeyText(first)), 1);
    EXPECT_EQ(Query("SELECT value FROM meta WHERE key = 'format'"), detail::kFormat);
  }
}

// The content version counts the committed transactions that changed a row
// (an open one tells whether it has; setting a value an object holds already
// changes none), and a file reopened goes on from it; a mark is kept like any
// change and goes with a rollback.
TEST_F(TransactionTest, TheContentVersionCountsChangingCommitsAndMarksFollowTheTransaction) {
  auto version = [&] {
    int64_t v = -1;
    EXPECT_TRUE(Ok(snapshot_->GetContentVersion(v)));
    return v;
  };
  auto mark = [&] {
    int64_t v = -2;
    EXPECT_TRUE(Ok(snapshot_->GetMark("m", v)));
    return v;
  };
  const int64_t start = version();
  EXPECT_EQ(mark(), -1);
  AddNet(block_, "a");  // a call of its own
  EXPECT_EQ(version(), start + 1);
  // Setting what an object holds already writes nothing.
  ASSERT_TRUE(Ok(block_->SetName("top")));
  ASSERT_TRUE(Ok(block_->SetAsTopLevel(true)));
  EXPECT_EQ(version(), start + 1);

  EXPECT_FALSE(snapshot_->IsTransactionChanged());  // outside a transaction

  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  EXPECT_EQ(Labels(block_).size(), 1u);  // reads only
  EXPECT_FALSE(snapshot_->IsTransactionChanged());
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  EXPECT_EQ(version(), start + 1);

  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  AddNet(block_, "b");
  ASSERT_TRUE(Ok(locked_->SetMark("m", 7)));
  EXPECT_EQ(mark(), 7);
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
  EXPECT_EQ(version(), start + 1);
  EXPECT_EQ(mark(), -1);

  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  AddNet(block_, "c");
  EXPECT_TRUE(snapshot_->IsTransactionChanged());
  EXPECT_EQ(version(), start + 1);  // counted by the commit
  ASSERT_TRUE(Ok(locked_->SetMark("m", 8)));
  ASSERT_TRUE(Ok(snapshot_->CommitTransaction()));
  EXPECT_EQ(version(), start + 2);
  Reopen();
  EXPECT_EQ(version(), start + 2);
  EXPECT_EQ(mark(), 8);
}

namespace {
int64_t g_clock = 0;
int64_t FakeMillis() { return g_clock; }
void FakeSleep(int64_t ms) { g_clock += ms; }
}  // namespace

TEST_F(TransactionTest, AnotherWriterMakesTheCallBusyAfterTheTimeOut) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  os::SetClock(nullptr, FakeMillis, FakeSleep);
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "300");  // the busy wait ends at the lock time-out
  g_clock = 1000;
  EXPECT_TRUE(Fails(snapshot_->BeginTransaction(), eCategoryTransaction, eCodeBusy));
  os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
  EXPECT_GE(g_clock, 1300);
  EXPECT_LT(g_clock, 1400);
  MutableContainerT<INet> net;
  EXPECT_TRUE(Fails(block_->AddNet(net, "x", {}), eCategoryTransaction, eCodeBusy));
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  os::SetClock(nullptr, nullptr, nullptr);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(Ok(block_->AddNet(net, "x", {})));
}

TEST_F(TransactionTest, ClientsOfOneFileShareItsTransaction) {
  std::filesystem::create_directory_symlink(dir_, dir_ + "/link");
  PellanPI sub;
  ASSERT_TRUE(Ok(sub.AttachSubClient(dir_ + "/link/./design.db", "ObjectHolder42")));
  ContainerT<ISnapshot const> seen;
  ASSERT_TRUE(Ok(sub.GetSnapshotByName(seen, "main")));
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  Index net = AddNet(block_, "uncommitted");
  EXPECT_TRUE(seen->IsTransactionActive());
  EXPECT_TRUE(Fails(seen->BeginTransaction(), eCategoryTransaction, eCodeTransactionActive));
  IUIDManager uid;
  ASSERT_TRUE(Ok(seen->GetUIDManager(uid)));
  ContainerT<INet const> handle;
  ASSERT_TRUE(Ok(uid.GetNet(handle, net)));  // the sub-client sees the write before the commit
  ASSERT_TRUE(Ok(seen->CommitTransaction()));
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  // The main client leaving closes the file, sub-clients or not: they and
  // their handles answer that it is closed, and no side file of SQLite's is
  // left.
  block_.Reset();
  locked_.Reset();
  String label;
  EXPECT_TRUE(Ok(handle->GetLabel(label)));
  ASSERT_TRUE(Ok(db_.ClosePellan()));
  EXPECT_TRUE(Fails(handle->GetLabel(label), eCategoryIo, eCodeClosed));
  EXPECT_TRUE(Fails(sub.GetSnapshotByName(seen, "main"), eCategoryIo, eCodeClosed));
  for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(path_ + side)) << side;
  // Opened again, the file serves the sub-client and its handles again.
  ASSERT_TRUE(Ok(db_.OpenPellan(ProjectData(path_, "again", false))));
  EXPECT_TRUE(Ok(handle->GetLabel(label)));
  EXPECT_TRUE(Ok(sub.DetachSubClient()));
}

// A listing longer than the part of it read whole: its later rows, their
// attributes and pins are read as they are asked for, and stay exact through
// this connection's changes and another's.
TEST_F(TransactionTest, ALongListingReadsItsLaterRowsExactly) {
  constexpr int kComps = 9000;
  MutableContainerT<IComp> def;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(def, "lib", "and.1", "and.1", {eCompTypeSymbol})));
  MutableContainerT<IPin> a, b;
  ASSERT_TRUE(Ok(def->AddPin(a, "A", {ePinTypeIn})));
  ASSERT_TRUE(Ok(def->AddPin(b, "B", {ePinTypeOut})));
  ASSERT_TRUE(Ok(locked_->BeginTransaction()));
  std::vector<Index> comps;
  for (int i = 0; i < kComps; ++i) {
    MutableContainerT<IComp> comp;
    ASSERT_TRUE(Ok(block_->AddComp(comp, def, "U" + std::to_string(i))));
    if (i % 1000 == 999) {
      ASSERT_TRUE(Ok(comp->SetAttribute("N", std::to_string(i), eAttrType2)));
    }
    comps.emplace_back();
    comp->GetIndex(comps.back());
  }
  ASSERT_TRUE(Ok(locked_->CommitTransaction()));
  Reopen();  // nothing cached: the listing comes from the file

  const auto walk = [&](std::vector<std::string>& labels, std::vector<Index>& pins) {
    labels.clear();
    pins.clear();
    IteratorT<IComp const> it;
    ASSERT_TRUE(Ok(block_->GetIterComps(it, {eCompTypeAny})));
    for (; it.IsValid(); ++it) {
      String label;
      ASSERT_TRUE(Ok(it->GetLabel(label)));
      labels.push_back(label);
      IteratorT<IPin const> p;
      ASSERT_TRUE(Ok(it->GetIterPins(p)));
      for (; p.IsValid(); ++p) {
        pins.emplace_back();
        p->GetIndex(pins.back());
      }
    }
  };
  std::vector<std::string> labels;
  std::vector<Index> pins;
  walk(labels, pins);
  ASSERT_EQ(labels.size(), size_t(kComps));
  EXPECT_EQ(labels[8500], "U8500");
  EXPECT_EQ(labels.back(), "U8999");
  EXPECT_EQ(pins.size(), size_t(2 * kComps));
  EXPECT_EQ(std::set<Index>(pins.begin(), pins.end()).size(), pins.size());

  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot_->GetUIDManager(uid)));
  ContainerT<IComp const> late;
  ASSERT_TRUE(Ok(uid.GetComp(late, comps[8999])));
  std::string value;
  ASSERT_TRUE(Ok(late->GetAttribute("N", value, eAttrType2)));
  EXPECT_EQ(value, "8999");

  // Another writer relabels a late row and moves a pin between two late
  // components; this connection removes one.
  Sql("UPDATE object SET label = 'theirs' WHERE idx = " + KeyText(comps[8700]));
  Sql("UPDATE object SET parent = " + KeyText(comps[8801]) + " WHERE idx = " + KeyText(pins[2 * 8800]));
  ASSERT_TRUE(Ok(block_->RemoveComp(comps[8600])));
  walk(labels, pins);
  ASSERT_EQ(labels.size(), size_t(kComps - 1));
  EXPECT_EQ(labels[8699], "theirs");
  EXPECT_EQ(labels[8600], "U8601");
  EXPECT_EQ(pins.size(), size_t(2 * kComps - 2));
  ContainerT<IComp const> gainer;
  ASSERT_TRUE(Ok(uid.GetComp(gainer, comps[8801])));
  IteratorT<IPin const> gained;
  ASSERT_TRUE(Ok(gainer->GetIterPins(gained)));
  EXPECT_EQ(gained.GetCount(), 3u);
}

// The sheet update queue: registration rules, and stores that commit or
// roll back as a whole (database and memory), with failures injected at any
// job, lock waits that time out, nested stores and killed processes.
#include "dbstore/update_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "dbload/sheet_range.h"
#include "dbstore/store_support.h"
#include "dbstore/store_fixture.h"
#include "model/core/text.h"
#include "model/nets/net.h"
#include "os/os.h"
#include "support/child_process.h"
#include "support/db_peer.h"

namespace {

using namespace store_test;

// With an owner the text hangs from it and b is not used; without one it goes straight onto the
// block. The returned pointer is for looking at the text, and callers do not delete it.
text* AddText(int type, const char* value, net_comp_or_pin* owner, block* b) {
  auto* t = new text(int8_t(type));
  t->SetValue(value);
  if (owner != nullptr) {
    owner->AddText(t);
  } else {
    b->AddObject(t, false);
  }
  return t;
}

class Registration : public StoreTest {};

TEST_F(Registration, UpdatesAreKeptOnceAndRemovalKeysBlockThem) {
  object* line = AddLine(1);
  // The second registration of the same object finds it already in the list and adds nothing.
  queue_->RegisterUpdate(line);
  queue_->RegisterUpdate(line);
  EXPECT_EQ(queue_->GetUpdates().size(), 1u);
  EXPECT_TRUE(queue_->IsChanged());

  // An index makes the line count as stored, and that decides what a removal leaves behind: here a
  // key with this index, further down, for a line without an index, nothing.
  const Index stored = Index::Make(eObjQrlLine, 9, 1);
  line->SetIndex(stored);
  queue_->RegisterRemove(line);
  EXPECT_TRUE(queue_->GetUpdates().empty());
  ASSERT_EQ(queue_->GetRemovalKeys().size(), 1u);
  queue_->RegisterUpdate(line);  // its key blocks it
  EXPECT_TRUE(queue_->GetUpdates().empty());
  // Dropping the key opens the object to updates again, as the next registration shows.
  queue_->RemoveFromRegisterRemove(stored);
  EXPECT_TRUE(queue_->GetRemovalKeys().empty());
  queue_->RegisterUpdate(line);
  EXPECT_EQ(queue_->GetUpdates().size(), 1u);

  object* fresh = AddLine(2);  // never stored: removal only takes it out
  queue_->RegisterUpdate(fresh);
  queue_->RegisterRemove(fresh);
  // Two updates were waiting, line and fresh; the removal took out fresh and left line.
  EXPECT_EQ(queue_->GetUpdates().size(), 1u);
  EXPECT_TRUE(queue_->GetRemovalKeys().empty());
}

// Registering the label alone brings in its net, and through the net the other text. The three end
// up in the list once each, so the mutual registration does not run in circles.
TEST_F(Registration, NetsAndTheirTextsRegisterEachOther) {
  net* n = q_alloc_net();
  sheet_->AddObject(n, false);
  text* label = AddText(OBJ_LABEL, "CLK", n, sheet_.get());
  text* attr = AddText(OBJ_ATTRIBUTE, "A=1", n, sheet_.get());
  queue_->RegisterUpdate(label);
  const std::list<object*>& updates = queue_->GetUpdates();
  EXPECT_EQ(updates.size(), 3u);
  for (object* o : {static_cast<object*>(n), static_cast<object*>(label), static_cast<object*>(attr)})
    EXPECT_NE(std::find(updates.begin(), updates.end(), o), updates.end());
}

TEST_F(Registration, TextRemovalKeys) {
  // An attribute of a never-stored owner leaves no key; a sheet attribute
  // (no owner) leaves one with an empty index.
  net* fresh = q_alloc_net();
  sheet_->AddObject(fresh, false);
  queue_->RegisterRemove(AddText(OBJ_ATTRIBUTE, "A=1", fresh, sheet_.get()));
  EXPECT_TRUE(queue_->GetRemovalKeys().empty());
  text* sheetAttr = AddText(OBJ_ATTRIBUTE, "TITLE=x", nullptr, sheet_.get());
  queue_->RegisterRemove(sheetAttr);
  ASSERT_EQ(queue_->GetRemovalKeys().size(), 1u);
  EXPECT_TRUE(queue_->GetRemovalKeys().front().index.IsEmpty());
  EXPECT_TRUE(queue_->GetRemovalKeys().front().attribute);
  // Empties the queue so that the key counts below start from zero.
  queue_->Discard();

  // Removing the owner drops its attribute keys and keeps its label keys.
  net* n = q_alloc_net();
  sheet_->AddObject(n, false);
  const Index stored = Index::Make(eObjQrlNet, 5, 1);
  n->SetIndex(stored);
  queue_->RegisterRemove(AddText(OBJ_ATTRIBUTE, "A=1", n, sheet_.get()));
  queue_->RegisterRemove(AddText(OBJ_LABEL, "CLK", n, sheet_.get()));
  ASSERT_EQ(queue_->GetRemovalKeys().size(), 2u);
  queue_->RegisterRemove(n);
  // The count stays at 2 although a key was added: the attribute key went and the net's own key
  // came. The label key now stands first, and the net's key, which has no text object, last.
  ASSERT_EQ(queue_->GetRemovalKeys().size(), 2u);
  EXPECT_TRUE(queue_->GetRemovalKeys().front().label);
  EXPECT_EQ(queue_->GetRemovalKeys().back().textObject, nullptr);
  EXPECT_EQ(queue_->GetRemovalKeys().back().index, stored);
}

// Switching updates off holds back the store and the discard but not the registration, so the line
// registered meanwhile is written by the first store after switching on again.
TEST_F(Registration, ADisabledQueueRegistersButNeitherStoresNorDiscards) {
  object* line = AddLine(1);
  queue_->SetEnableUpdates(false);
  queue_->RegisterUpdate(line);
  EXPECT_EQ(Store(), "");
  queue_->Discard();
  EXPECT_EQ(CountNets(), 0);
  EXPECT_EQ(queue_->GetUpdates().size(), 1u);
  queue_->SetEnableUpdates(true);
  EXPECT_EQ(Store(), "");
  EXPECT_EQ(CountNets(), 1);
}

// Despite the variable's name, its value is a time in milliseconds. Leading blanks and trailing
// letters are ignored, so "250ms" gives 250. Text without a number, or a number too large for 32
// bits, gives the default of 5000. Zero is raised to 1, 60001 is cut to 60000, and -5 gives 60000
// as well.
TEST(StoreTimeout, ReadFromTheEnvironmentAtEveryStore) {
  const struct {
    const char* value;
    int64_t ms;
  } cases[] = {{nullptr, 5000}, {"abc", 5000}, {"", 5000},        {"0", 1},          {"250", 250},
               {"250ms", 250},  {"  42", 42},   {"60000", 60000}, {"60001", 60000}, {"-5", 60000},
               {"99999999999", 5000}};
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
    } else {
      os::SetEnv("QRL_PELLAN_STORE_RETRIES", c.value);
    }
    EXPECT_EQ(Q::StoreLockTimeoutMs(), c.ms) << (c.value ? c.value : "unset");
  }
  // Later tests in this process store with the default again.
  os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
}

class Stores : public StoreTest {
 protected:
  // The ids run from 1 to n, so the nets the test jobs add are labelled N1 to Nn.
  std::vector<object*> AddLines(int n) {
    std::vector<object*> lines;
    for (int i = 1; i <= n; ++i) {
      lines.push_back(AddLine(i));
      queue_->RegisterUpdate(lines.back());
    }
    return lines;
  }
  // Paths the top block's configuration has: made by its flattening.
  size_t PathCount() {
    IUIDManager manager;
    EXPECT_TRUE(Ok(snapshot_->GetUIDManager(manager)));
    ContainerT<IConfig const> config;
    EXPECT_TRUE(Ok(manager.GetConfig(config, configIndex_)));
    IteratorT<IPath const> paths;
    EXPECT_TRUE(Ok(config->GetIterPaths(paths)));
    return paths.GetCount();
  }
  int32_t FlatteningMode() {
    IUIDManager manager;
    EXPECT_TRUE(Ok(snapshot_->GetUIDManager(manager)));
    ContainerT<IConfig const> config;
    EXPECT_TRUE(Ok(manager.GetConfig(config, configIndex_)));
    // Starts at a value no test expects, so a failed read cannot pass for a mode.
    int32_t mode = -1;
    EXPECT_TRUE(Ok(config->GetFlatteningMode(mode)));
    return mode;
  }
};

TEST_F(Stores, CommitsEveryJobAndEmptiesTheQueue) {
  const std::vector<object*> lines = AddLines(3);
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(CountNets(), 3);
  // The index came from the job, which recorded it through the journal; its type shows that it is
  // the net's.
  for (object* o : lines) EXPECT_EQ(o->GetIndex().GetType(), eObjNet);
  EXPECT_TRUE(queue_->GetUpdates().empty());
  EXPECT_FALSE(queue_->IsChanged());
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  EXPECT_EQ(FlatteningMode(), 1);
  EXPECT_EQ(queue_->GetVisitor().GetObjectHolder()->LockedCount(), 0u);
  // The store's own view lock is given up; the sheet's stays.
  bool locked = false;
  LockInfo info;
  ASSERT_TRUE(Ok(view_->IsLocked(locked, info)));
  // The fixture's sheetView_ still holds its lock on the view, so a store that released more than
  // its own lock would show here.
  EXPECT_TRUE(locked);

  ASSERT_EQ(Store(), "");  // nothing registered: nothing written
  EXPECT_EQ(CountNets(), 3);
}

// Fifteen failures hit the same queue and the same four lines, so a round passes when the one
// before it left nothing behind. Failing at job 0 leaves no net to undo, at job 2 two nets and at
// job 3 three.
TEST_F(Stores, AFailureAtAnyJobRollsBackDatabaseAndMemoryAndKeepsTheEdits) {
  const struct {
    const char* name;
    std::function<void()> thrower;
    std::string message;
  } kinds[] = {
      {"string", [] { throw std::string("boom"); }, "boom"},
      {"chars", [] { throw "chars"; }, "chars"},
      {"result", [] { throw Result::Failure(eCategoryIo, eCodeIo, "disk says no"); }, "disk says no"},
      {"std::exception", [] { throw std::runtime_error("std"); }, "std"},
      {"other", [] { throw 7; }, "unknown error"},
  };
  const std::vector<object*> lines = AddLines(4);
  for (const auto& kind : kinds) {
    for (int failAt : {0, 2, 3}) {
      SCOPED_TRACE(std::string(kind.name) + " at job " + std::to_string(failAt));
      // A fresh Injection sets the executed count back to 0; otherwise the job numbers would run
      // on from the round before and failAt would not match again.
      injection_ = Injection{failAt, kind.thrower, 0};
      // The helper catches std::string and nothing else, so this also checks that the queue turned
      // all five kinds of throw into a string.
      EXPECT_EQ(Store(), kind.message);
      EXPECT_EQ(CountNets(), 0);
      for (object* o : lines) EXPECT_TRUE(o->GetIndex().IsEmpty());  // the journal undid them
      EXPECT_EQ(queue_->GetUpdates().size(), lines.size());
      EXPECT_TRUE(queue_->IsChanged());
      EXPECT_FALSE(snapshot_->IsTransactionActive());
      EXPECT_EQ(FlatteningMode(), 1);  // rolled back with the rest
      EXPECT_EQ(queue_->GetVisitor().GetObjectHolder()->LockedCount(), 0u);
    }
  }
  // The default failAt of -1 matches no job number, so the same edits now go through.
  injection_ = Injection{};
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(CountNets(), 4);
}

TEST_F(Stores, AMissingSymbolPassesThroughAfterTheRollback) {
  AddLines(2);
  injection_ = Injection{1, [] { throw DesignConversion::CSymbolNotFoundException("lib:sym"); }, 0};
  // Calls the queue directly, as this exception keeps its type instead of becoming a string. It is
  // thrown at job 1, when one net has already been written and has to be rolled back.
  EXPECT_THROW(queue_->Store(true), DesignConversion::CSymbolNotFoundException);
  EXPECT_EQ(CountNets(), 0);
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  EXPECT_EQ(queue_->GetUpdates().size(), 2u);
  injection_ = Injection{};
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(CountNets(), 2);
}

TEST_F(Stores, TheBlockAnswersFalseAndTheMessageReachesTheUser) {
  AddLines(1);
  // After the release queue_ is null, so from here the store has to go through the sheet, which
  // also deletes the queue.
  sheet_->SetUpdateQueue(queue_.release());  // the sheet owns its queue
  const struct {
    std::function<void()> thrower;
    const char* message;
  } failures[] = {
      {[] { throw std::string("boom"); }, "boom"},
      {[] { throw DesignConversion::CSymbolNotFoundException("lib:sym"); }, "lib:sym"},
  };
  for (const auto& f : failures) {
    injection_ = Injection{0, f.thrower, 0};
    testing::internal::CaptureStdout();
    // The block catches both kinds of failure, including the missing symbol that the queue passes
    // on as an exception, and turns them into false, a printed message and the last store error.
    EXPECT_FALSE(sheet_->StoreUpdateQueue());
    EXPECT_NE(testing::internal::GetCapturedStdout().find(f.message), std::string::npos);
    EXPECT_EQ(sheet_->GetLastStoreError(), f.message);
    EXPECT_EQ(CountNets(), 0);
  }
  injection_ = Injection{};
  EXPECT_TRUE(sheet_->StoreUpdateQueue());
  // A store that succeeds clears the error text the failed ones left.
  EXPECT_EQ(sheet_->GetLastStoreError(), "");
  EXPECT_EQ(CountNets(), 1);
}

class CountingAction : public Qrl::IUpdateAction {
 public:
  CountingAction(int* runs, bool failFirst) : runs_(runs), failFirst_(failFirst) {}
  void Run() override {
    // The run is counted before the throw, so a failed first run is included in the count.
    if (++*runs_ == 1 && failFirst_) throw std::string("action failed");
  }

 private:
  int* runs_;
  bool failFirst_;
};

// No object is registered, so a waiting action alone is enough to make a store do work. The failed
// store puts the action back and the next one runs it again, which gives two runs in all.
TEST_F(Stores, QueuedActionsRunFirstAndWaitAgainAfterAFailure) {
  int runs = 0;
  queue_->AddAction(std::make_unique<CountingAction>(&runs, true));
  EXPECT_EQ(Store(), "action failed");
  EXPECT_TRUE(queue_->HasPendingActions());
  EXPECT_EQ(Store(), "");
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(queue_->HasPendingActions());
}

// Runs a store of another sheet inside the outer store, dropping its
// message as a block does.
class CatchingInnerStore : public Qrl::IUpdateAction {
 public:
  explicit CatchingInnerStore(Q::SheetUpdateQueue* inner) : inner_(inner) {}
  void Run() override {
    try {
      // Messages thrown as strings are dropped here and other exceptions go on to the outer store.
      // The inner queue is borrowed and must outlive the action.
      inner_->Store(true);
    } catch (const std::string&) {
    }
  }

 private:
  Q::SheetUpdateQueue* inner_;
};

TEST_F(Stores, ANestedStoreJoinsTheOuterOneAndItsFailureFailsBoth) {
  MutableContainerT<ISnapshot> locked;
  ASSERT_TRUE(Ok(LockerT<ISnapshot>::Lock(snapshot_, locked)));
  MutableContainerT<IGroup> group;
  ASSERT_TRUE(Ok(locked->AddGroup(group, "2", eGroupTypeSheet)));
  ASSERT_TRUE(Ok(group->SetOwner(topIndex_)));
  MutableContainerT<IBlock> top;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top_, top)));
  MutableContainerT<IBlockViewQrl> view;
  ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, top, ContainerT<IGroup const>(group))));
  // Gives up the lock on the block before the stores, whose holder takes the block's lock itself.
  top.Reset();
  block sheet2(KIND_SCHEMATIC);
  sheet2.SetSheetName(Qrl::SheetName("2"));
  Q::SheetUpdateQueue inner(snapshot_, ContainerT<IPath const>(), top_, ContainerT<IBlockViewQrl const>(view), &sheet2,
                            ContainerT<IGroup const>(group));
  simple_object* innerLine = q_alloc_line();
  // The id 100 keeps the inner net's label, N100, apart from the outer ones, N1 and N2.
  innerLine->SetId(100);
  sheet2.AddObject(innerLine, false);

  // Jobs run: the inner store's net (0), then the outer store's (1).
  for (int failAt : {0, 1}) {
    SCOPED_TRACE("failure at job " + std::to_string(failAt));
    const int before = CountNets();
    queue_->RegisterUpdate(AddLine(failAt + 1));
    inner.RegisterUpdate(innerLine);
    queue_->AddAction(std::make_unique<CatchingInnerStore>(&inner));
    injection_ = Injection{failAt, [] { throw std::string("boom"); }, 0};
    // At job 0 the inner store fails and the action drops its message, yet the outer store still
    // ends with it. At job 1 the inner store had succeeded, and the outer failure takes its net
    // and the line's index back.
    EXPECT_EQ(Store(), "boom");
    EXPECT_EQ(CountNets(), before);
    EXPECT_TRUE(innerLine->GetIndex().IsEmpty());
    EXPECT_FALSE(snapshot_->IsTransactionActive());
    // The inner sheet's edits wait for its next store, whether or not its
    // own part had succeeded.
    EXPECT_EQ(inner.GetUpdates().size(), 1u);
    // Discard drops the outer line's update but leaves the waiting action, so the next store adds
    // the inner net alone and the count rises by one.
    queue_->Discard();
    injection_ = Injection{};
    ASSERT_TRUE(queue_->HasPendingActions());
    ASSERT_EQ(Store(), "");  // runs the left action: the inner store commits with it
    EXPECT_FALSE(queue_->HasPendingActions());
    EXPECT_EQ(CountNets(), before + 1);
    EXPECT_FALSE(innerLine->GetIndex().IsEmpty());
    // The line goes into the second round as never stored, so the check for an empty index means
    // something there too.
    innerLine->SetIndex(Index());
  }
}

// This clock moves by sleeping alone, so the elapsed time is the sum of the pauses and the test
// takes no real time.
int64_t fakeClock = 0;
std::vector<int64_t> sleeps;
// The wall clock stands still: a wait measured by it would never end.
int64_t FakeNow() { return 1000; }
int64_t FakeMonotonic() { return fakeClock; }
void FakeSleep(int64_t ms) {
  sleeps.push_back(ms);
  fakeClock += ms;
}

TEST_F(Stores, TheLockWaitSleepsGrowingPausesUntilTheTimeOut) {
  AddLines(1);
  // The lock has to be held by a separate process, so that the store runs into it as into another
  // program's and has to wait.
  test_support::DbPeer other({"serve", path_});  // another process, holding "top"
  ASSERT_EQ(other.Ask("open"), "ok");
  ASSERT_EQ(other.Ask("lock top"), "ok");
  const pid_t holder = other.Pid();
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "100");
  fakeClock = 0;
  sleeps.clear();
  os::SetClock(FakeNow, FakeMonotonic, FakeSleep);
  // The clock and the variable are put back before anything is checked, so a failed check cannot
  // leave them changed.
  const std::string message = Store();
  os::SetClock(nullptr, nullptr, nullptr);
  os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
  other.Kill();

  // The failure is the text callers compare; the holder of what it waited
  // for is named beside it.
  EXPECT_EQ(message, "LOCKING_ERROR");
  const std::string holderText = Qrl::Pellan::LastLockingFailure();
  EXPECT_NE(holderText.find("(process " + std::to_string(holder) + ")"), std::string::npos) << holderText;
  // Elapsed 0, 1, 3, 7, 15, 31, 63: the last pause stops one past the time-out.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 38}));
  EXPECT_EQ(CountNets(), 0);
  EXPECT_EQ(queue_->GetUpdates().size(), 1u);
  ASSERT_EQ(Store(), "");  // the holder is gone
  EXPECT_EQ(CountNets(), 1);
}

TEST_F(Stores, AnotherClientsOpenTransactionIsNeitherRolledBackNorUsedUnlessAsked) {
  // An application client of the same file with work it has not committed.
  PellanPI app;
  ASSERT_TRUE(Ok(app.OpenPellan(ProjectData(path_, "app", false))));
  ContainerT<ISnapshot const> appSnapshot;
  ASSERT_TRUE(Ok(app.GetSnapshotByName(appSnapshot, "main")));
  // The block is locked within one call and let go at its end, so what the store meets afterwards
  // is the open transaction.
  auto appAddsNet = [&](const char* label) {
    ContainerT<IBlock const> top;
    ASSERT_TRUE(Ok(appSnapshot->GetBlock(top, topIndex_)));
    MutableContainerT<IBlock> locked;
    ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top, locked)));
    MutableContainerT<INet> added;
    ASSERT_TRUE(Ok(locked->AddNet(added, label, {})));
  };
  ASSERT_TRUE(Ok(appSnapshot->BeginTransaction()));
  appAddsNet("APP");
  AddLines(1);

  // The store asks for a transaction of its own and cannot have one, so it refuses instead of
  // joining work it does not control.
  const std::string refused = Store();
  EXPECT_NE(refused.find("another client has a transaction open"), std::string::npos) << refused;
  EXPECT_TRUE(appSnapshot->IsTransactionActive());
  EXPECT_EQ(CountNets(), 1);  // the client's net, still uncommitted
  EXPECT_EQ(queue_->GetUpdates().size(), 1u);  // the edit waits for the next store
  ASSERT_TRUE(Ok(appSnapshot->CommitTransaction()));
  // With the client's transaction committed, the edit that was refused goes through: one net of
  // the client plus one of the sheet.
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(CountNets(), 2);

  // A store told to run without a transaction of its own runs inside the
  // client's, whose rollback then takes it back.
  ASSERT_TRUE(Ok(appSnapshot->BeginTransaction()));
  queue_->RegisterUpdate(AddLine(7));
  ASSERT_EQ(Store(false), "");
  EXPECT_TRUE(appSnapshot->IsTransactionActive());
  // The third net is visible but not committed, and the client's rollback brings the count back to
  // 2.
  EXPECT_EQ(CountNets(), 3);
  ASSERT_TRUE(Ok(appSnapshot->RollbackTransaction()));
  EXPECT_EQ(CountNets(), 2);
  // So do the stores made inside a unit asked to run in it.
  ASSERT_TRUE(Ok(appSnapshot->BeginTransaction()));
  queue_->RegisterUpdate(AddLine(8));
  {
    // The second argument lets the unit run inside the client's open transaction. Its Commit then
    // ends the unit alone: the client's transaction stays active and can still take the net back.
    Q::StoreTransaction unit(snapshot_, true);
    ASSERT_EQ(Store(), "");
    unit.Commit();
  }
  EXPECT_TRUE(appSnapshot->IsTransactionActive());
  EXPECT_EQ(CountNets(), 3);
  ASSERT_TRUE(Ok(appSnapshot->RollbackTransaction()));
  EXPECT_EQ(CountNets(), 2);
  appSnapshot.Reset();
  ASSERT_TRUE(Ok(app.ClosePellan()));
}

TEST_F(Stores, ATopLevelBlockWithoutDefaultConfigurationIsLeftOutOfTheFlattening) {
  {
    // Another client's top-level block without a configuration.
    MutableContainerT<ISnapshot> locked;
    ASSERT_TRUE(Ok(LockerT<ISnapshot>::Lock(snapshot_, locked)));
    MutableContainerT<IBlock> orphan;
    ASSERT_TRUE(Ok(locked->AddBlock(orphan, "orphan", false)));
    // Being top level is what brings the block before the flattening; having no configuration, it
    // is named in the output and passed over, and the store still succeeds.
    ASSERT_TRUE(Ok(orphan->SetAsTopLevel(true)));
  }
  AddLines(2);
  testing::internal::CaptureStdout();
  const std::string message = Store();
  // The capture ends before the first check, so a failure report reaches the console.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "");
  EXPECT_EQ(CountNets(), 2);
  EXPECT_NE(out.find("orphan"), std::string::npos) << out;
  EXPECT_EQ(FlatteningMode(), 1);
  // The block "top" holds no component, so its configuration has the root path and no other.
  EXPECT_EQ(PathCount(), 1u);  // the other configuration was flattened
}

TEST_F(Stores, UnderADeferralStoresLeaveTheConfigurationsToOneFlatteningAtTheEnd) {
  AddLines(1);
  {
    // The deferral lasts as long as this object, so it needs a name; an unnamed one would end with
    // its own statement.
    const Q::FlatteningDeferral deferred;
    ASSERT_EQ(Store(), "");
    EXPECT_EQ(CountNets(), 1);
    // The net is committed but no path has been made: the store left the flattening out.
    EXPECT_EQ(PathCount(), 0u);
    Q::FlattenDesign(snapshot_);
  }
  EXPECT_EQ(PathCount(), 1u);
}

TEST_F(Stores, StoresInsideAStoreTransactionCommitOrRollBackWithIt) {
  const std::vector<object*> lines = AddLines(2);
  {
    // A unit that goes out of scope without Commit rolls back, and that includes a store inside it
    // that had already reported success.
    Q::StoreTransaction unit(snapshot_);
    ASSERT_EQ(Store(), "");  // joins
    EXPECT_TRUE(snapshot_->IsTransactionActive());
    EXPECT_FALSE(lines[0]->GetIndex().IsEmpty());
  }  // no commit: everything goes back, the edits wait again
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  EXPECT_EQ(CountNets(), 0);
  EXPECT_TRUE(lines[0]->GetIndex().IsEmpty());
  EXPECT_EQ(queue_->GetUpdates().size(), 2u);

  {
    Q::StoreTransaction unit(snapshot_);
    injection_ = Injection{1, [] { throw std::string("boom"); }, 0};
    EXPECT_EQ(Store(), "boom");
    injection_ = Injection{};
    // Catching the message of a failed store does not rescue the unit: Commit throws, and the
    // scope's end then takes back the net written before the failure.
    EXPECT_THROW(unit.Commit(), std::string);  // a store inside failed: nothing commits
  }
  EXPECT_EQ(CountNets(), 0);

  {
    // A queue that is gone before the unit ends is not touched by its rollback.
    Q::StoreTransaction unit(snapshot_);
    ASSERT_EQ(Store(), "");
    // The unit still has the rollback of this store ahead of it when the queue is destroyed, so it
    // must not keep using the queue.
    queue_.reset();
  }
  EXPECT_EQ(CountNets(), 0);
  queue_ = std::make_unique<Q::SheetUpdateQueue>(snapshot_, ContainerT<IPath const>(), top_, view_, sheet_.get(), group_);
  // The new queue starts empty and the old one took its list with it, so the lines have to be
  // registered again.
  for (object* o : lines) queue_->RegisterUpdate(o);

  {
    Q::StoreTransaction unit(snapshot_);
    ASSERT_EQ(Store(), "");
    unit.Commit();
  }
  EXPECT_EQ(CountNets(), 2);
  EXPECT_FALSE(lines[1]->GetIndex().IsEmpty());
}

// The failure comes at job 2, after two nets were written. With no transaction to take them back,
// the indexes of their lines must stay too; undoing them would make the next store add the nets a
// second time.
TEST_F(Stores, WithoutATransactionWhatRanBeforeTheFailureStays) {
  const std::vector<object*> lines = AddLines(3);
  injection_ = Injection{2, [] { throw std::string("boom"); }, 0};
  EXPECT_EQ(Store(false), "boom");
  EXPECT_EQ(CountNets(), 2);
  EXPECT_FALSE(lines[0]->GetIndex().IsEmpty());  // memory agrees with the database
  EXPECT_TRUE(lines[2]->GetIndex().IsEmpty());
}

TEST_F(Stores, StoreSheetBlockWritesTheWholeSheetAndGivesAttributeIdsTheSheetPartOnce) {
  MutableContainerT<IGroup> group;
  // Writing the sheet id needs a locked group, while the fixture keeps a read-only one; the lock
  // is given up again before the store.
  ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(group_, group)));
  ASSERT_TRUE(Qrl::WriteSheetId(group, 3));
  group.Reset();
  // The two lines are not registered: StoreSheetBlock takes the sheet's objects by itself.
  AddLine(1);
  AddLine(2);
  text* plain = AddText(OBJ_ATTRIBUTE, "TITLE=x", nullptr, sheet_.get());
  // The sheet part is the sheet id shifted left by 22 bits: 3 << 22 is 12582912, so this id
  // becomes 12582917.
  plain->SetTextId(5);
  text* carried = AddText(OBJ_ATTRIBUTE, "REV=1", nullptr, sheet_.get());
  // This id already has the sheet part, and adding it again would change the key, so it must come
  // out as it went in.
  carried->SetTextId((3 << 22) + 7);
  text* none = AddText(OBJ_ATTRIBUTE, "DATE=y", nullptr, sheet_.get());
  // An id of -1 gets no sheet part.
  none->SetTextId(-1);
  const int32_t objectId = plain->GetId().Value();

  std::string error = "untouched";
  // The caller owns the returned queue. On success the error text is emptied, whatever it held
  // before.
  std::unique_ptr<Q::SheetUpdateQueue> stored(
      Q::StoreSheetBlock(sheet_.get(), snapshot_, ContainerT<IPath const>(), top_, sheetView_, &error, true));
  ASSERT_NE(stored, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(CountNets(), 2);
  // The attribute id (the display records' key) gets the sheet part; the
  // object id stays.
  EXPECT_EQ(plain->GetTextId().Value(), (3 << 22) + 5);
  EXPECT_EQ(carried->GetTextId().Value(), (3 << 22) + 7);
  EXPECT_EQ(none->GetTextId().Value(), -1);
  EXPECT_EQ(plain->GetId().Value(), objectId);

  sheet_->SetSheetName(Qrl::SheetName("9"));  // no group of that name
  error = "untouched";
  // Without a group for the sheet the result is null and the error text stays as passed in, so a
  // caller has to test the pointer and not the text.
  EXPECT_EQ(Q::StoreSheetBlock(sheet_.get(), snapshot_, ContainerT<IPath const>(), top_, sheetView_, &error, true),
            nullptr);
  EXPECT_EQ(error, "untouched");
}

// ---- Killed stores ----

// The child's jobs report their number before they run, so the parent can
// kill the store at a chosen point.
class ReportingJob : public Q::BlockJob {
 public:
  ReportingJob(const Q::BlockContext& context, object* o, int fd) : BlockJob(context), object_(o), fd_(fd) {}
  void CollectLocks(Q::IndexSet*) override {}
  void Execute() override {
    const char mark = 'J';
    // One byte is sent per job, before its net is added. If the pipe fails the child leaves
    // through _exit, which skips the exit handlers inherited from the test process.
    if (::write(fd_, &mark, 1) != 1) ::_exit(5);
    MutableContainerT<INet> added;
    ThrowIfFailed((*context_.lockedBlock)->AddNet(added, "K" + std::to_string(object_->GetId().Value()), {}));
  }

 private:
  object* object_;
  int fd_;
};

class ReportingMaker : public Q::StoreJobMaker {
 public:
  explicit ReportingMaker(int fd) : fd_(fd) {}
  void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object* o) override {
    // Takes any object of the pass without asking its type, which is enough because the writer's
    // sheet holds nothing but lines.
    if (pass == Q::VisitPass::kTextsGraphics) v.AddFirstJob(std::make_unique<ReportingJob>(v.MakeBlockContext(), o, fd_));
  }

 private:
  int fd_;
};

// Large enough to kill a store at many points: a full run sends eight job bytes and one more after
// the store has returned.
constexpr int kKillJobs = 8;

// Runs in the forked child and must not return, or the child would carry on with the parent's
// tests. The exit codes tell the steps apart: 2 for opening the design, 3 for the view, 4 for the
// store, 5 for the pipe.
[[noreturn]] void RunKilledStore(const std::string& path, int fd) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ListT<BlockInfo> found;
  ContainerT<IBlock const> top;
  ListT<GroupInfo> groups;
  if (!db.OpenPellan(ProjectData(path, "writer", false)) || !db.GetSnapshotByName(snapshot, "main") ||
      !snapshot->FindBlock(found, "top", {}) || !snapshot->GetBlock(top, found[0].index) ||
      !top->GetListOwnedGroups(groups, eGroupTypeSheet) || groups.size() != 1)
    ::_exit(2);
  const ContainerT<IGroup const> group = Q::GetGroupByIndex(snapshot, groups[0].index);
  ContainerT<IBlockViewQrl const> view;
  if (!IBlockViewQrl::Init(view, top, group)) ::_exit(3);
  block sheet(KIND_SCHEMATIC);
  sheet.SetSheetName(Qrl::SheetName("1"));
  ReportingMaker maker(fd);
  // The fixture took the store's graphic jobs out before the fork, so this maker stands in for
  // them in the child.
  Q::AddStoreJobMaker(&maker);
  Q::SheetUpdateQueue queue(snapshot, ContainerT<IPath const>(), top, view, &sheet, group);
  for (int i = 0; i < kKillJobs; ++i) {
    simple_object* line = q_alloc_line();
    line->SetId(i);
    sheet.AddObject(line, false);
    queue.RegisterUpdate(line);
  }
  try {
    queue.Store(true);
  } catch (...) {
    ::_exit(4);
  }
  const char done = 'D';
  if (::write(fd, &done, 1) != 1) ::_exit(5);
  // Waits to be killed, so a writer that ends by itself has failed at some step.
  for (;;) ::pause();
}

TEST_F(StoreTest, AKilledStoreLeavesAllOrNoneOfItsChanges) {
  // The child inherits the registered makers; left in, this one would add a second net per line
  // and the count of eight would not hold.
  Q::RemoveStoreJobMaker(&maker_);
  sheetView_.Reset();  // the writer locks the view itself
  // The writers are forked: this process closes the design first (a child
  // never opens a file its parent has open, nor uses what it made of it: the
  // queue and the caches it holds go too) and counts through opens of its
  // own, between the writers.
  queue_.reset();
  ASSERT_TRUE(Ok(db_.ClosePellan()));
  // The database and its handles are local, so they are closed again when the call returns and
  // nothing is open in this process at the next fork.
  auto countNets = [&] {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    ContainerT<IBlock const> top;
    IteratorT<INet const> nets;
    EXPECT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "counter", false))));
    EXPECT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
    EXPECT_TRUE(Ok(snapshot->GetBlock(top, topIndex_)));
    EXPECT_TRUE(Ok(top->GetIterNets(nets)));
    return int(nets.GetCount());
  };
  // The fixed seed gives the same sequence of kill points in each run, so a failing trial can be
  // repeated.
  std::mt19937 random(45);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Nets of completed stores pile up over the trials, so a trial is judged by the difference.
    const int before = countNets();
    // Kill after that many job reports (kKillJobs + 1: after the store returned).
    const int killAfter = int(random() % (kKillJobs + 2));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      RunKilledStore(path_, fds[1]);
    }
    ::close(fds[1]);
    int status = 0;
    // This process has closed its own write end, so the pipe reports its end if the child dies
    // early, instead of leaving the reader waiting.
    const int seen = child_process::KillAfterReports(child, fds[0], killAfter, &status);
    ASSERT_EQ(status, child_process::kCrashed) << "the writer ended by itself, status " << status;
    ASSERT_EQ(seen, killAfter);

    const int added = countNets() - before;
    // After eight reports the store may be killed on either side of its commit, so both 0 and 8
    // are right, but nothing between.
    EXPECT_TRUE(added == 0 || added == kKillJobs) << added;
    // The ninth report is written after Store returned, so a kill from then on must find all eight
    // nets on disk.
    if (killAfter == kKillJobs + 1) {
      EXPECT_EQ(added, kKillJobs);  // the store had returned
    }
  }
}

}  // namespace

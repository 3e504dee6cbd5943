// The object holder: one lock per object and store, read-only handles kept
// across stores, handles dropped before deletes and rollbacks, one holder per
// snapshot shared by use count, and nothing cached or registered on failure.
#include "dbstore/object_holder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db_design_fixture.h"

namespace {

using namespace Pellan;
using Qrl::Pellan::ObjectHolder;

class ObjectHolderTest : public DbDesignTest {
 protected:
  void SetUp() override {
    DbDesignTest::SetUp();
    holder_ = ObjectHolder::Acquire(snapshot_);
    ASSERT_NE(holder_, nullptr);
  }
  // Counts lock notices from here on.
  void Watch() { ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&locks_))); }
  void TearDown() override {
    (void)snapshot_->RemoveEventObserver(&locks_);
    if (holder_) ObjectHolder::Release(snapshot_);
    DbDesignTest::TearDown();
  }

  ObjectHolder* holder_ = nullptr;
  LockCounter locks_;
};

TEST_F(ObjectHolderTest, LocksOncePerStoreAndKeepsReadOnlyHandlesAcrossStores) {
  const Index comp = AddRes("R1");
  Watch();
  MutableContainerT<IComp>& first = holder_->GetMutable<IComp>(comp);
  MutableContainerT<IComp>& again = holder_->GetMutable<IComp>(comp);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(locks_.locks[comp], 1);
  EXPECT_TRUE(Ok(first->SetLabel("R9")));
  const ContainerT<IComp const>& readable = holder_->Get<IComp>(comp);
  EXPECT_EQ(&readable, &holder_->Get<IComp>(comp));

  holder_->ReleaseLocked();  // the store ends
  EXPECT_EQ(locks_.unlocks[comp], 1);
  EXPECT_EQ(holder_->LockedCount(), 0u);
  EXPECT_EQ(holder_->ReadOnlyCount(), 1u);
  String label;
  EXPECT_TRUE(Ok(holder_->Get<IComp>(comp)->GetLabel(label)));
  EXPECT_EQ(label, "R9");

  holder_->GetMutable<IComp>(comp);  // the next store locks again
  EXPECT_EQ(locks_.locks[comp], 2);
  holder_->Clear();
  EXPECT_EQ(locks_.unlocks[comp], 2);
  EXPECT_EQ(holder_->ReadOnlyCount(), 0u);
}

// A component just added comes locked: kept, its handle serves GetMutable
// without a second lock, and goes with the store's other locked handles.
TEST_F(ObjectHolderTest, AKeptHandleServesGetMutableAndIsReleasedWithTheOthers) {
  Watch();
  MutableContainerT<IComp> added;
  ASSERT_TRUE(Ok(top_->AddComp(added, res_, "R1")));
  Index comp;
  ASSERT_TRUE(Ok(added->GetIndex(comp)));
  EXPECT_EQ(locks_.locks[comp], 1);
  MutableContainerT<IComp>& kept = holder_->Keep(std::move(added));
  EXPECT_EQ(&kept, &holder_->GetMutable<IComp>(comp));
  EXPECT_EQ(locks_.locks[comp], 1);
  EXPECT_TRUE(Ok(kept->SetLabel("R2")));
  holder_->ReleaseLocked();
  EXPECT_EQ(locks_.unlocks[comp], 1);
  EXPECT_EQ(holder_->LockedCount(), 0u);
}

TEST_F(ObjectHolderTest, AFailedLookupThrowsItsResultAndCachesNothing) {
  const Index comp = AddRes("R1");
  const Index missing = Index::Make(eObjNet, 9999, comp.GetContainer());
  Watch();
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t code;
  } cases[] = {
      {"no such net", [&] { holder_->Get<INet>(missing); }, eCodeNoObject},
      {"no such net to lock", [&] { holder_->GetMutable<INet>(missing); }, eCodeNoObject},
      {"a component asked for as a net", [&] { holder_->Get<INet>(comp); }, eCodeNoObject},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Fails(Thrown(c.call), eCategoryModel, c.code)) << c.what;
    EXPECT_EQ(holder_->LockedCount() + holder_->ReadOnlyCount(), 0u) << c.what;
  }
  EXPECT_TRUE(locks_.locks.empty());

  // A cached Index asked for as another interface is refused, not misread.
  holder_->Get<IComp>(comp);
  EXPECT_TRUE(Fails(Thrown([&] { holder_->Get<IBus>(comp); }), eCategoryModel, eCodeWrongKind));
  EXPECT_TRUE(holder_->IsCached(comp));
}

TEST_F(ObjectHolderTest, ADeleteForgetsOnlyTheDeletedObject) {
  const Index kept = AddNet("KEEP");
  const Index doomed = AddNet("GONE");
  const Index other = AddNet("OTHER");
  holder_->Get<INet>(kept);
  holder_->Get<INet>(doomed);
  holder_->GetMutable<INet>(doomed);

  ASSERT_TRUE(Ok(top_->RemoveNet(other)));  // not cached: nothing changes
  EXPECT_EQ(holder_->ReadOnlyCount(), 2u);
  EXPECT_EQ(holder_->LockedCount(), 1u);

  ASSERT_TRUE(Ok(top_->RemoveNet(doomed)));
  EXPECT_FALSE(holder_->IsCached(doomed));
  EXPECT_TRUE(holder_->IsCached(kept));
  EXPECT_EQ(holder_->LockedCount(), 0u);
}

TEST_F(ObjectHolderTest, ForgettingADefinitionPinForgetsEveryPinFetchedForIt) {
  std::vector<Index> r1, r2;
  AddRes("R1", &r1);
  AddRes("R2", &r2);
  ASSERT_EQ(r1.size(), 2u);
  auto fetch = [&] {
    holder_->Get<IPin>(r1[0]);
    holder_->GetMutable<IPin>(r2[0]);
    holder_->Get<IPin>(r1[1]);
    holder_->Get<IPin>(pinA_);  // a definition pin is recorded under itself
  };
  fetch();
  const std::vector<Index> recorded = holder_->RecordedPins(pinA_);
  EXPECT_EQ(std::set<Index>(recorded.begin(), recorded.end()), (std::set<Index>{r1[0], r2[0], pinA_}));

  holder_->Forget(pinA_);
  for (const Index& gone : {r1[0], r2[0], pinA_}) EXPECT_FALSE(holder_->IsCached(gone));
  EXPECT_TRUE(holder_->IsCached(r1[1]));
  EXPECT_TRUE(holder_->RecordedPins(pinA_).empty());

  // The same through the database: the definition pin removed with its
  // instance pins.
  fetch();
  holder_->ReleaseLocked();
  holder_->GetMutable<IPin>(r2[0]);
  ASSERT_TRUE(Ok(res_->RemovePin(pinA_)));
  for (const Index& gone : {r1[0], r2[0], pinA_}) EXPECT_FALSE(holder_->IsCached(gone));
  EXPECT_TRUE(holder_->IsCached(r1[1]));
}

TEST_F(ObjectHolderTest, ARollbackEmptiesBothMapsAndThePinRecord) {
  std::vector<Index> pins;
  AddRes("R1", &pins);
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  const Index made = AddNet("NEW");
  holder_->Get<INet>(made);
  holder_->GetMutable<INet>(made);
  holder_->Get<IPin>(pins[0]);
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));

  EXPECT_EQ(holder_->LockedCount() + holder_->ReadOnlyCount(), 0u);
  EXPECT_EQ(holder_->RecordedPinCount(), 0u);
  // The rolled-back net is fetched anew, and is gone.
  EXPECT_TRUE(Fails(Thrown([&] { holder_->Get<INet>(made); }), eCategoryModel, eCodeNoObject));
}

TEST_F(ObjectHolderTest, ThePinRecordHoldsEachCachedPinOnceAndNoOther) {
  std::vector<Index> pins;
  AddRes("R1", &pins);
  // Store after store: a pin locked, its read-only handle kept.
  for (int store = 0; store < 50; ++store) {
    holder_->GetMutable<IPin>(pins[0]);
    holder_->Get<IPin>(pins[0]);
    holder_->GetMutable<IPin>(pins[1]);
    holder_->ReleaseLocked();
  }
  EXPECT_EQ(holder_->RecordedPins(pinA_), std::vector<Index>{pins[0]});
  EXPECT_EQ(holder_->RecordedPinCount(), 1u);  // pins[1] has no handle left
  holder_->Forget(pins[0]);
  EXPECT_EQ(holder_->RecordedPinCount(), 0u);
  holder_->Get<IPin>(pins[1]);
  holder_->Clear();
  EXPECT_EQ(holder_->RecordedPinCount(), 0u);
}

TEST_F(ObjectHolderTest, APeekServesAHeldHandleAndCachesNothingItself) {
  std::vector<Index> pins;
  AddRes("R1", &pins);
  Watch();
  // Not held: a handle of its own, neither cached, recorded nor locked.
  const ContainerT<IPin const> peeked = holder_->Peek<IPin>(pins[0]);
  Index seen;
  EXPECT_TRUE(Ok(peeked->GetIndex(seen)));
  EXPECT_EQ(seen, pins[0]);
  EXPECT_FALSE(holder_->IsCached(pins[0]));
  EXPECT_EQ(holder_->RecordedPinCount(), 0u);
  EXPECT_TRUE(locks_.locks.empty());
  // Held: the holder's own object, locked or read-only.
  MutableContainerT<IPin>& locked = holder_->GetMutable<IPin>(pins[0]);
  EXPECT_EQ(holder_->Peek<IPin>(pins[0]).Get(), locked.Get());
  const ContainerT<IPin const>& readable = holder_->Get<IPin>(pins[1]);
  EXPECT_EQ(holder_->Peek<IPin>(pins[1]).Get(), readable.Get());
  EXPECT_EQ(holder_->LockedCount() + holder_->ReadOnlyCount(), 2u);
  EXPECT_EQ(locks_.locks[pins[0]], 1);
  // A missing pin throws as Get does, and leaves nothing.
  const Index missing = Index::Make(eObjPin, 9999, pins[0].GetContainer());
  EXPECT_TRUE(Fails(Thrown([&] { holder_->Peek<IPin>(missing); }), eCategoryModel, eCodeNoObject));
  EXPECT_FALSE(holder_->IsCached(missing));
}

TEST_F(ObjectHolderTest, OneHolderPerSnapshotLivesUntilItsLastRelease) {
  // Another client's handle of the same snapshot finds the same holder.
  PellanPI other;
  ContainerT<ISnapshot const> again;
  ASSERT_TRUE(Ok(other.AttachSubClient(path_, "second")));
  ASSERT_TRUE(Ok(other.GetSnapshotByName(again, "main")));
  EXPECT_EQ(ObjectHolder::Acquire(again), holder_);
  ObjectHolder::Release(snapshot_);
  EXPECT_EQ(ObjectHolder::Find(again), holder_);

  const Index net = AddNet("N");
  holder_->Get<INet>(net);
  ObjectHolder::Release(again);
  holder_ = nullptr;
  EXPECT_EQ(ObjectHolder::Find(snapshot_), nullptr);
  ObjectHolder::Release(snapshot_);  // no holder: nothing

  // The deleted holder hears no more events.
  ASSERT_TRUE(Ok(top_->RemoveNet(net)));
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));
}

// A snapshot whose database cannot be joined.
class UnreachableSnapshot : public ISnapshot {
 public:
  explicit UnreachableSnapshot(std::string database) : database_(std::move(database)) {}
  Result GetInfo(SnapshotInfo& info) const override {
    info.database = database_;
    info.name = "main";
    info.gindex = GIndex(77, Index::Make(eObjSnapshot, 1, 1));
    return Result::Success();
  }

 private:
  std::string database_;
};

TEST_F(ObjectHolderTest, AHolderThatCannotBeBuiltIsNeitherEnteredNorHandedOut) {
  const ContainerT<ISnapshot const> unreachable(std::make_shared<UnreachableSnapshot>(dir_ + "/missing.db"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_TRUE(Fails(Thrown([&] { ObjectHolder::Acquire(unreachable); }), eCategoryIo, eCodeCannotOpen));
    EXPECT_EQ(ObjectHolder::Find(unreachable), nullptr);
  }
  EXPECT_TRUE(Fails(Thrown([] { ObjectHolder::Acquire(ContainerT<ISnapshot const>()); }), eCategoryModel,
                    eCodeEmptyHandle));
}

}  // namespace

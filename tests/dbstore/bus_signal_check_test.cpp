// After load: bus signals naming a removed graphical net are cleared,
// reported once per bus and queued for a rewrite of "___Signals" that runs
// at the next store, writes only a changed text and never fails the store.
#include "dbstore/bus_signal_check.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "db_design_fixture.h"
#include "dbload/load_diagnostics.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

class BusSignalCheck : public DbDesignTest {
 protected:
  void SetUp() override {
    DbDesignTest::SetUp();
    view_ = &AddSheet("1");
    sheet_ = std::make_unique<block>(KIND_SCHEMATIC);
  }
  void TearDown() override {
    sheet_.reset();
    DbDesignTest::TearDown();
  }

  // A live graphical net, or one removed again (its Index names nothing).
  Index QrlNet(const std::string& label, bool keep) {
    const Index q = AddQrlNet(*view_, AddNet(label), label);
    if (!keep) {
      EXPECT_TRUE(Ok((*view_)->RemoveByIndex(q)));
    }
    return q;
  }
  // An in-memory bus with the members, their records holding `indexes`, and
  // a database bus behind it.
  bus* AddBus(const std::string& label, const std::vector<Index>& indexes) {
    bus* b = q_alloc_bus();
    sheet_->AddObject(b, false);
    std::list<std::string> members;
    for (size_t i = 0; i < indexes.size(); ++i) members.push_back(label + std::to_string(i));
    b->SetSignals(members);
    for (size_t i = 0; i < indexes.size(); ++i) b->GetPellanSignal(static_cast<int>(i)).SetIndex(indexes[i]);
    MutableContainerT<IBus> db;
    EXPECT_TRUE(Ok(top_->AddBus(db, label)));
    Index index;
    EXPECT_TRUE(Ok(db->GetIndex(index)));
    b->SetIndex(index);
    return b;
  }
  std::string StoredSignals(const Index& bus) {
    std::string value;
    (void)Q::GetBusByIndex(snapshot_, bus)->GetAttribute(Q::MangledName("___Signals"), value);
    return value;
  }
  static std::string Pair(int pos, const Index& i) {
    return std::to_string(pos) + "," + std::to_string(static_cast<int64_t>(i.ToUInt64()));
  }

  MutableContainerT<IBlockViewQrl>* view_ = nullptr;
  std::unique_ptr<block> sheet_;
};

TEST_F(BusSignalCheck, ClearsStaleSignalsReportsOncePerBusAndQueuesTheRewrite) {
  const Index live0 = QrlNet("L0", true), live1 = QrlNet("L1", true);
  bus* good = AddBus("G", {live0, live1});
  bus* bare = AddBus("E", {Index(), Index()});
  bus* stale = AddBus("S", {QrlNet("X0", false), live1, QrlNet("X2", false)});

  Q::ErrorCounter errors;
  std::list<std::unique_ptr<Qrl::IUpdateAction>> pending;
  pending.push_back(nullptr);  // the sheet's earlier actions stay first
  testing::internal::CaptureStdout();
  Q::CheckBusSignals(snapshot_, sheet_.get(), &errors, pending);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(errors.GetCount(), 1);
  EXPECT_EQ(good->GetPellanSignal(0).GetIndex(), live0);
  EXPECT_TRUE(bare->GetPellanSignal(0).GetIndex().IsEmpty());
  EXPECT_TRUE(stale->GetPellanSignal(0).GetIndex().IsEmpty());
  EXPECT_EQ(stale->GetPellanSignal(1).GetIndex(), live1);
  EXPECT_TRUE(stale->GetPellanSignal(2).GetIndex().IsEmpty());

  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending.front(), nullptr);
  auto* action = dynamic_cast<Q::BusSignalsRewriteAction*>(pending.back().get());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetBusIndex(), stale->GetIndex());
  EXPECT_EQ(action->GetText(), Pair(1, live1));

  // Nothing was written at load; the store's run writes the repaired text.
  EXPECT_EQ(StoredSignals(stale->GetIndex()), "");
  action->Run();
  EXPECT_EQ(StoredSignals(stale->GetIndex()), Pair(1, live1));
  EXPECT_EQ(StoredSignals(good->GetIndex()), "");
}

TEST_F(BusSignalCheck, RewriteWritesOnlyAChangedTextAndSwallowsFailures) {
  bus* b = AddBus("B", {QrlNet("Q", true)});
  const std::string text = Q::FormatBusSignals(b);
  MutableContainerT<IBus> locked = Q::LockBus(Q::GetBusByIndex(snapshot_, b->GetIndex()));
  EXPECT_TRUE(Q::SetBusAttributeIfChanged(locked, "___Signals", text));
  EXPECT_FALSE(Q::SetBusAttributeIfChanged(locked, "___Signals", text));
  locked.Reset();

  // The bus is gone before the store: the action does nothing, quietly.
  Q::BusSignalsRewriteAction action(snapshot_, b);
  ASSERT_TRUE(Ok(top_->RemoveBus(b->GetIndex())));
  EXPECT_NO_THROW(action.Run());
}

TEST_F(BusSignalCheck, FormatsPositionsAndSignedIndexesOfRecordedSignalsOnly) {
  bus* b = AddBus("F", {Index(5), Index(), Index(~uint64_t{0})});
  EXPECT_EQ(Q::FormatBusSignals(b), "0,5,2,-1");
  bus* none = AddBus("N", {Index()});
  EXPECT_EQ(Q::FormatBusSignals(none), "");
}

}  // namespace

// The bus store: the texts of the bus and ripper attributes, how they are
// read back, and that a bus attribute is written only when its text changed.
#include "dbstore/bus_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_design_fixture.h"
#include "dbload/load_diagnostics.h"
#include "dbload/sheet_fixture.h"
#include "dbstore/signal_routines.h"
#include "dbstore/update_queue.h"
#include "model/buses/bus.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

TEST(BusAttributeTexts, FormatsOfEveryAttribute) {
  // No recorded pairs give an empty text, not a lone separator. Otherwise each pair adds its
  // signal position and then its net Index, so positions 0 and 2 with Indexes 5 and 9 give
  // "0,5,2,9", and an unrecorded position 1 simply does not appear.
  EXPECT_EQ(Q::FormatSignalPairs({}), "");
  EXPECT_EQ(Q::FormatSignalPairs({{0, Index(5)}, {2, Index(9)}}), "0,5,2,9");
  EXPECT_EQ(Q::FormatSignalPairs({{1, Index(~uint64_t(0))}}), "1,-1");  // printed signed

  EXPECT_EQ(Q::FormatSignalNames({}), "");
  EXPECT_EQ(Q::FormatSignalNames({"A", "B", "C"}), "A,B,C");

  EXPECT_EQ(Q::FormatSignalAliasing({}), "");
  // Each group is written as "$" and its count, then "$" before each name. Names differing only in
  // case count as one, so B, A, a shrinks to A, B with count 2. An empty group still writes "$0",
  // which keeps the later groups at their positions.
  EXPECT_EQ(Q::FormatSignalAliasing({{"B", "A", "a"}, {"C"}, {}}), "$2$A$B$1$C$0");  // ordered, each once

  // The map is filled with key 1 before key 0, yet the text starts with key 0: the output order
  // follows the keys, not the order of insertion.
  ripper r(0, 0, nullptr, nullptr, 0, ripper::SignalMap{{1, 4}, {0, 3}}, false);
  EXPECT_EQ(Q::FormatSignalMap(&r), "0,3,1,4");
  // The same all-ones Index prints as -1 in the signal pairs above. The two attributes use
  // different number forms, so a change to one formatter must not be carried over to the other.
  EXPECT_EQ(Q::FormatRipperBus(Index(~uint64_t(0))), "18446744073709551615");  // printed unsigned
}

TEST(BusAttributeTexts, AliasingReadsBackGroupByGroupAndStopsAtDamage) {
  using Groups = std::vector<std::vector<std::string>>;
  // Reading keeps the groups completed before the damage and drops the rest without an error:
  // "$1$A$x" still yields {A}, while "$3$A$B" promises three names, holds two and yields nothing.
  // "$1$" is not damage but one group with one empty name. The twenty-digit count does not fit in
  // 64 bits, so it also covers overflow while the number is read.
  const struct {
    const char* text;
    Groups groups;
  } cases[] = {
      {"", {}},
      {"$2$A$B$1$C$0", {{"A", "B"}, {"C"}, {}}},
      {"$0$0", {{}, {}}},
      {"$1$", {{""}}},
      {"$3$A$B", {}},                   // fewer names than counted
      {"$1$A$x", {{"A"}}},              // no count after "$"
      {"$99999999999999999999$A", {}},  // a count past the text
      {"1$A", {}},
      {"$1$A$", {{"A"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Q::ParseSignalAliasing(c.text), c.groups) << c.text;
}

class BusAttributes : public DbDesignTest {};

TEST_F(BusAttributes, WrittenUnderTheMangledNameOnlyWhenChanged) {
  MutableContainerT<IBus> b;
  ASSERT_TRUE(Ok(top_->AddBus(b, "D[0:1]")));
  const std::string mangled = Q::MangledName("___SignalNames");
  // Guards the test itself: if mangling returned the name unchanged, reading back through the
  // mangled name below would not show which of the two names was written.
  ASSERT_NE(mangled, "___SignalNames");

  EXPECT_TRUE(Q::SetBusAttributeIfChanged(b, "___SignalNames", "A,B"));  // no attribute yet
  EXPECT_FALSE(Q::SetBusAttributeIfChanged(b, "___SignalNames", "A,B"));
  EXPECT_TRUE(Q::SetBusAttributeIfChanged(b, "___SignalNames", "A"));
  std::string stored;
  ASSERT_TRUE(Ok(b->GetAttribute(mangled, stored)));
  EXPECT_EQ(stored, "A");

  // Replaces the "A" left by the writes above with "A,B" and adds the signal pairs in the same
  // call; the loop below reads all three attributes back by their mangled names.
  Q::WriteBusSignalAttributes(b, {{1, Index(7)}}, {"A", "B"});
  Q::WriteSignalAliasing(b, {{"A"}, {}});
  const struct {
    const char* name;
    const char* value;
  } expected[] = {{"___Signals", "1,7"}, {"___SignalNames", "A,B"}, {"___SignalAliasing", "$1$A$0"}};
  for (const auto& e : expected) {
    ASSERT_TRUE(Ok(b->GetAttribute(Q::MangledName(e.name), stored))) << e.name;
    EXPECT_EQ(stored, e.value) << e.name;
  }
}

// A loaded database sheet with two placed resistors (R1, R2); buses drawn on
// it are stored through its queue and read back from fresh loads.
class BusStore : public SheetTest {
 protected:
  static constexpr int32_t kUnit = 25400;  // database units per in-memory unit

  void SetUp() override {
    SheetTest::SetUp();
    // Stands in for the loading of component symbols: it builds a bare symbol block with one pin
    // for each pin of the database definition. Each pin carries its definition pin's Index, which
    // ties the symbol to the database.
    Q::GetLoadSeams().loadComponentBlock = [](const Q::LoadSeams::Snapshot& s, const Index& d) -> block* {
      const ContainerT<IComp const> def = Q::GetCompByIndex(s, d);
      auto* symbol = new block(KIND_SYMBOL);
      symbol->SetIndex(d);
      IteratorT<IPin const> pins;
      EXPECT_TRUE(Ok(def->GetIterPins(pins)));
      for (; pins.IsValid(); ++pins) {
        pin* p = q_alloc_pin();
        p->SetId(symbol->GetLastId());
        p->SetIndex(Q::GetPinIndex(pins.GetContainer()));
        symbol->AddObject(p, false);
      }
      return symbol;
    };
    Open();
    Free(OpenSheet("top", "1"));
    MutableContainerT<IBlock> top = Q::LockBlock(Q::FindBlockByName(snapshot_, "top"));
    MutableContainerT<IBlockViewQrl> view = Q::LockBlockView(ViewOf("top", "1"));
    MutableContainerT<IComp> def;
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(def, "lib", "res", "sym", {eCompTypeSymbol})));
    for (const char* name : {"1", "2"}) {
      MutableContainerT<IPin> p;
      ASSERT_TRUE(Ok(def->AddPin(p, name, {ePinTypeIn})));
    }
    int32_t id = 1;
    for (const char* label : {"R1", "R2"}) {
      MutableContainerT<IComp> c;
      ASSERT_TRUE(Ok(top->AddComp(c, ContainerT<IComp const>(def), label)));
      CompDataQrl data;
      // The position uses id before the next line steps it, so R1 gets id 1 at x = 100 in-memory
      // units (2540000 in the database) and R2 gets id 2 at x = 200.
      data.x = 100 * id * kUnit;
      data.id = id++;
      ASSERT_TRUE(Ok(view->SetCompData(ContainerT<IComp const>(c), data)));
      IteratorT<IPin const> pins;
      ASSERT_TRUE(Ok(c->GetIterPins(pins)));
      // These are the pins of the placed components, not those of the definition, since a bus
      // joint is matched to a connection by the instance pin's Index.
      for (; pins.IsValid(); ++pins) pins_.push_back(Q::GetPinIndex(pins.GetContainer()));
    }
  }
  // The current block is cleared first, so the global does not outlive the sheet it points to. The
  // loop then takes symbol blocks off the global list one at a time; it ends because each call
  // removes the front entry.
  void TearDown() override {
    q_set_block(nullptr);
    SheetTest::TearDown();
    while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
  }

  // Each call builds a new in-memory sheet and makes it the current block. Tests keep using a bus
  // from an earlier load next to the new one, so this must not free the previous sheet.
  Q::DataModel::PellanBlock* Load() {
    Q::DataModel::PellanBlock* b = OpenSheet("top", "1");
    EXPECT_NE(b, nullptr);
    q_set_block(b);
    return b;
  }

  // A bus along the points with the label; a point with a pin Index is that
  // pin's joint.
  bus* DrawBus(block* b, const std::vector<std::tuple<int, int, Index>>& points, const char* label) {
    bus* u = q_alloc_bus();
    u->SetId(q_get_next_id(b));
    u->SetBlock(b);
    b->AddObject(u, false);
    std::vector<joint*> joints;
    for (const auto& [x, y, p] : points) {
      joint* j = q_new_joint(u, x, y);
      if (!p.IsEmpty()) {
        // Looks through the connections of every component on the sheet for the one holding this
        // pin Index. If none matches, the joint stays unattached and no error is raised here, so
        // the failure shows only in later checks of the pin's nets.
        for (object* o : b->GetObjects()) {
          if (o->GetType() != OBJ_COMPONENT) continue;
          auto* c = static_cast<component*>(o);
          for (connection* cn = c->GetConnections(); cn != nullptr; cn = cn->next)
            if (cn->GetIndex() == p) Q::AttachJointToPin(u, c, cn, j);
        }
      }
      joints.push_back(j);
    }
    // Joins neighbouring points, so n points give n - 1 segments. The label below hangs on the
    // bus's segments, so they must exist before it is made, and a bus needs at least two points.
    for (size_t i = 1; i < joints.size(); ++i) q_new_segment(u, joints[i - 1], joints[i]);
    text* l = q_alloc_label();
    l->SetString(label, l->GetPropType());
    l->SetSubObject(u->GetSegments());
    u->AddText(l);
    u->SetSignals(label);
    return u;
  }

  // Returns the error text of a failed store, or an empty string on success. A failure with an
  // empty message becomes "(empty)" so that it cannot pass for success. Exceptions of other types
  // are not caught and fail the test.
  static std::string Store(block* b) {
    try {
      b->GetUpdateQueue()->Store(true);
    } catch (const std::string& message) {
      return message.empty() ? "(empty)" : message;
    }
    return "";
  }

  // Returns null when the sheet has no bus, which is why callers assert on the result. With
  // several buses the expectation fails and the last one found is returned.
  static bus* OnlyBus(block* b) {
    bus* found = nullptr;
    for (object* o : b->GetObjects())
      if (IsBusObject(o)) {
        EXPECT_EQ(found, nullptr);
        found = static_cast<bus*>(o);
      }
    return found;
  }

  // Takes the plain attribute name and fails the test when the attribute is not found. An empty
  // result without a failure therefore means that an empty text was stored.
  std::string Attribute(const Index& b, const std::string& name) {
    std::string value;
    EXPECT_TRUE(Q::FindBusAttribute(Q::GetBusByIndex(snapshot_, b), name, value)) << name;
    return value;
  }

  NetDataQrl RecordOf(const Index& qrlNet) {
    NetDataQrl data;
    EXPECT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrlNet)->GetData(data)));
    return data;
  }
  Index DbNetOf(const Index& qrlNet) {
    ContainerT<INet const> n;
    EXPECT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrlNet)->GetNet(n)));
    return Q::GetNetIndex(n);
  }
  std::vector<Index> NetsOnPin(const Index& p) {
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(Q::GetPinByIndex(snapshot_, p)->GetIterNetsConnected(it)));
    std::vector<Index> out;
    // A connection without a valid net is kept as an empty Index rather than skipped, so both the
    // count and the positions still match the pin's connections.
    for (; it.IsValid(); ++it) out.push_back(it->IsValid() ? Q::GetNetIndex(it.GetContainer()) : Index());
    return out;
  }
  size_t DbNetCount() {
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(Q::FindBlockByName(snapshot_, "top")->GetIterNets(it)));
    size_t count = 0;
    for (; it.IsValid(); ++it) ++count;
    return count;
  }
  bool Exists(const Index& qrlNet) {
    IUIDManager m;
    EXPECT_TRUE(Ok(snapshot_->GetUIDManager(m)));
    ContainerT<INetQrl const> q;
    return m.GetQrlNet(q, qrlNet).IsSuccess();
  }

  std::vector<Index> pins_;  // R1.1, R1.2, R2.1, R2.2
};

TEST_F(BusStore, BusWithAPinRoundTripsWithOneNetPerSignalConnectedInSignalOrder) {
  auto* b = Load();
  bus* u = DrawBus(b, {{100, 0, pins_[0]}, {100, 80, {}}}, "D[0:1]");
  ASSERT_EQ(u->NumSignals(), 2);
  u->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");

  ASSERT_EQ(u->GetIndex().GetType(), eObjBus);
  EXPECT_EQ(Q::GetBusLabel(Q::GetBusByIndex(snapshot_, u->GetIndex())), "D[0:1]");
  EXPECT_EQ(Attribute(u->GetIndex(), "___SignalNames"), "D0,D1");
  EXPECT_EQ(Attribute(u->GetIndex(), "___SignalAliasing"), "$1$D0$1$D1");
  Q::SignalList signals;
  Q::ReadSignalList(Q::GetBusByIndex(snapshot_, u->GetIndex()), signals);
  ASSERT_EQ(signals.size(), 2u);
  std::vector<Index> nets;
  for (const Q::SignalEntry& e : signals) {
    EXPECT_EQ(e.net, u->GetPellanSignal(e.signal).GetIndex());
    const NetDataQrl record = RecordOf(e.net);
    EXPECT_EQ(record.id, -1);  // a signal's drawing, not a net of the sheet
    EXPECT_EQ(record.name, u->GetSignal(e.signal));
    EXPECT_EQ(record.segments.joints.size(), 2u);
    nets.push_back(DbNetOf(e.net));
  }
  // Comparing whole vectors checks order and count together: pin R1.1 must hold the net of D0,
  // then the net of D1, and nothing else.
  EXPECT_EQ(NetsOnPin(pins_[0]), nets);  // one connection per signal, in order
  EXPECT_EQ(DbNetCount(), 2u);

  // A fresh load gives the same bus; storing it unchanged keeps everything.
  auto* again = Load();
  bus* loaded = OnlyBus(again);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetMembers(), u->GetMembers());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(loaded->GetPellanSignal(i).GetIndex(), u->GetPellanSignal(i).GetIndex());
  loaded->RegisterUpdate(again);
  ASSERT_EQ(Store(again), "");
  // The second store must reuse what the first one wrote. Connecting again without checking would
  // give the pin four entries instead of two, and new drawings would change the signal Indexes.
  EXPECT_EQ(NetsOnPin(pins_[0]), nets);
  EXPECT_EQ(DbNetCount(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(loaded->GetPellanSignal(i).GetIndex(), u->GetPellanSignal(i).GetIndex());
}

TEST_F(BusStore, UnusedBusKeepsNoNetsRenamedMembersRenameTheirNetsAndUnheldDrawingsGo) {
  auto* b = Load();
  bus* loose = DrawBus(b, {{300, 0, {}}, {300, 80, {}}}, "A[0:2]");
  loose->RegisterUpdate(b);
  bus* u = DrawBus(b, {{100, 0, pins_[0]}, {100, 80, {}}}, "D[0:1]");
  u->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  // This bus touches no pin, so its names are stored but no signal gets a net. The two nets
  // counted below both belong to the other bus.
  EXPECT_EQ(Attribute(loose->GetIndex(), "___Signals"), "");
  EXPECT_EQ(Attribute(loose->GetIndex(), "___SignalNames"), "A0,A1,A2");
  EXPECT_EQ(DbNetCount(), 2u);
  const Index d0 = u->GetPellanSignal(0).GetIndex(), d1 = u->GetPellanSignal(1).GetIndex();

  // New members take the records by position: the drawings are renamed.
  u->SetSignals("E[0:1]");
  u->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  EXPECT_EQ(u->GetPellanSignal(0).GetIndex(), d0);
  EXPECT_EQ(RecordOf(d0).name, "E0");
  EXPECT_EQ(Attribute(u->GetIndex(), "___SignalNames"), "E0,E1");
  EXPECT_EQ(DbNetCount(), 2u);

  // A drawing the stored list names and no record holds any more is removed;
  // the signal joins its namesake net again through a new drawing.
  u->GetPellanSignal(1).SetIndex(Index());
  u->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  EXPECT_FALSE(Exists(d1));
  const Index e1 = u->GetPellanSignal(1).GetIndex();
  ASSERT_EQ(e1.GetType(), eObjQrlNet);
  EXPECT_NE(e1, d1);
  // Still two, because the new drawing is attached to the existing net E1 instead of creating a
  // third.
  EXPECT_EQ(DbNetCount(), 2u);
  EXPECT_EQ(u->GetPellanSignals().size(), 2u);
}

TEST_F(BusStore, StaleSignalFoundAtLoadIsRepairedAtTheNextStore) {
  auto* b = Load();
  bus* u = DrawBus(b, {{100, 0, pins_[0]}, {100, 80, {}}}, "D[0:1]");
  u->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index gone = u->GetPellanSignal(1).GetIndex();
  {
    // The inner scope ends the life of the locked view before the sheet is loaded again.
    MutableContainerT<IBlockViewQrl> view = Q::LockBlockView(ViewOf("top", "1"));
    ASSERT_TRUE(Ok(view->RemoveByIndex(gone)));
  }

  // The load clears the record and queues the rewrite; the next store
  // writes the signal list without it, then the bus store draws it anew.
  auto* again = Load();
  bus* loaded = OnlyBus(again);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->GetPellanSignal(1).GetIndex().IsEmpty());
  const Index kept = loaded->GetPellanSignal(0).GetIndex();
  // The bus is not registered here, so this store runs just the rewrite queued by the load: the
  // text shrinks to the pair for position 0 and no drawing is made. Registering the bus afterwards
  // is what gets signal 1 drawn again.
  ASSERT_EQ(Store(again), "");
  EXPECT_EQ(Attribute(loaded->GetIndex(), "___Signals"),
            "0," + std::to_string(static_cast<int64_t>(kept.ToUInt64())));
  loaded->RegisterUpdate(again);
  ASSERT_EQ(Store(again), "");
  const Index redrawn = loaded->GetPellanSignal(1).GetIndex();
  ASSERT_EQ(redrawn.GetType(), eObjQrlNet);
  EXPECT_NE(redrawn, gone);
  EXPECT_EQ(loaded->GetPellanSignal(0).GetIndex(), kept);
  EXPECT_EQ(NetsOnPin(pins_[0]).size(), 2u);
}

TEST_F(BusStore, RolledBackStoreTakesTheNewIndexesBack) {
  auto* b = Load();
  bus* u = DrawBus(b, {{100, 0, pins_[0]}, {100, 80, {}}}, "D[0:1]");
  u->RegisterUpdate(b);
  // A job after the bus's fails the store.
  struct Failing final : Q::StoreJob {
    void CollectLocks(Q::IndexSet*) override {}
    // Throws a std::string because that is the type the Store helper catches and returns as text.
    void Execute() override { throw std::string("boom"); }
  };
  struct FailingMaker final : Q::StoreJobMaker {
    void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object* o) override {
      if (pass == Q::VisitPass::kBuses && IsBusObject(o)) v.AddFirstJob(std::make_unique<Failing>());
    }
  } maker;
  Q::AddStoreJobMaker(&maker);
  EXPECT_EQ(Store(b), "boom");
  // The maker is a local object registered by pointer, so it must be taken out before the test
  // ends, and before the second store, which is expected to succeed.
  Q::RemoveStoreJobMaker(&maker);
  // An Index kept after the rollback would name a bus the database does not hold, and the retry
  // would take the bus for one already stored.
  EXPECT_TRUE(u->GetIndex().IsEmpty());
  EXPECT_TRUE(u->GetPellanSignal(0).GetIndex().IsEmpty());
  EXPECT_EQ(DbNetCount(), 0u);
  // The bus is not registered a second time: a failed store leaves its update queued, so storing
  // again is enough to write it.
  ASSERT_EQ(Store(b), "");
  EXPECT_EQ(u->GetIndex().GetType(), eObjBus);
}

}  // namespace

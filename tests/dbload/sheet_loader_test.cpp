// The sheet model loader over a sheet built through the database stand-in:
// components share their symbol, net joints meet the component pins, buses
// get their members and signal Indexes, rippers attach to their bus, and
// what cannot be loaded is left out (with a queued removal only for a
// ripper whose bus is not on the sheet).
#include "dbload/sheet_loader.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbload/sheet_fixture.h"
#include "model/buses/bus.h"
#include "model/core/block_refs.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"
#include "support/fake_update_queue.h"

namespace {

using namespace Pellan;
using Qrl::Pellan::DataModel::PellanBlock;
using Qrl::Pellan::DataModel::RemoveCompAction;
using Qrl::Pellan::LoadSeams;

constexpr int32_t kUnit = 25400;  // database units per in-memory unit

class SheetLoader : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    ForgetSymbols();  // a test before, in the same process, may have left some
    // Symbols: a block per definition, its pins carrying the definition
    // pins' Indexes; "ghost" gives none.
    Qrl::Pellan::GetLoadSeams().loadComponentBlock = [this](const LoadSeams::Snapshot& s, const Index& d) -> block* {
      ++symbolLoads_;
      const ContainerT<IComp const> def = Qrl::Pellan::GetCompByIndex(s, d);
      if (Qrl::Pellan::GetCompName(def) == "ghost") return nullptr;
      auto* symbol = new block(KIND_SYMBOL);
      symbol->SetIndex(d);
      IteratorT<IPin const> pins;
      EXPECT_TRUE(Ok(def->GetIterPins(pins)));
      for (; pins.IsValid(); ++pins) {
        pin* p = q_alloc_pin();
        p->SetId(symbol->GetLastId());
        p->SetIndex(Qrl::Pellan::GetPinIndex(pins.GetContainer()));
        symbol->AddObject(p, false);
      }
      return symbol;
    };
    Qrl::Pellan::GetLoadSeams().makeSheetUpdateQueue = [this](const Qrl::Pellan::SheetQueueParts&) {
      queue_ = new test_support::KeepingQueue;
      return static_cast<Qrl::IUpdateQueue*>(queue_);
    };
    Open();
    PellanBlock* made = OpenSheet("top", "1");
    ASSERT_NE(made, nullptr);
    Free(made);
    dbBlock_ = Qrl::Pellan::LockBlock(Qrl::Pellan::FindBlockByName(snapshot_, "top"));
    view_ = Qrl::Pellan::LockBlockView(ViewOf("top", "1"));
  }
  void TearDown() override {
    view_.Reset();
    dbBlock_.Reset();
    SheetTest::TearDown();
    ForgetSymbols();
  }
  static void ForgetSymbols() {
    while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
  }

  ContainerT<IComp const> Definition(const std::string& name, int pins, ECompType type = eCompTypeSymbol) {
    MutableContainerT<IComp> def;
    EXPECT_TRUE(Ok(locked_->AddCompDefinition(def, "lib", name, "sym", {type})));
    for (int i = 1; i <= pins; ++i) {
      MutableContainerT<IPin> p;
      EXPECT_TRUE(Ok(def->AddPin(p, std::to_string(i), {ePinTypeIn})));
    }
    return ContainerT<IComp const>(def);
  }
  // An instance placed on the sheet at (x, y) in memory units.
  MutableContainerT<IComp> Place(const ContainerT<IComp const>& def, const std::string& label, int32_t x, int32_t y,
                                 int32_t id) {
    MutableContainerT<IComp> c;
    EXPECT_TRUE(Ok(dbBlock_->AddComp(c, def, label)));
    CompDataQrl data;
    data.x = x * kUnit;
    data.y = y * kUnit;
    data.id = id;
    EXPECT_TRUE(Ok(view_->SetCompData(ContainerT<IComp const>(c), data)));
    return c;
  }
  Index PinOf(const MutableContainerT<IComp>& c, int n) {
    IteratorT<IPin const> pins;
    EXPECT_TRUE(Ok(c->GetIterPins(pins)));
    for (int i = 1; i < n; ++i) ++pins;
    return Qrl::Pellan::GetPinIndex(pins.GetContainer());
  }
  // A joint list and one segment per neighbouring pair.
  static ListSegmentsQrl Chain(const std::vector<ListSegmentsQrlJoint>& joints) {
    ListSegmentsQrl list;
    for (const ListSegmentsQrlJoint& j : joints) list.joints.push_back(j);
    for (int32_t i = 0; i + 1 < int32_t(joints.size()); ++i) list.segments.push_back({i, i + 1});
    return list;
  }
  static ListSegmentsQrlJoint J(int32_t x, int32_t y, Index index = Index()) { return {x * kUnit, y * kUnit, index}; }
  // A bus drawn in `view` along y = 100 from x = 0 to 200 (BusLine).
  static ListSegmentsQrl BusLine() { return Chain({J(0, 100), J(200, 100)}); }
  MutableContainerT<IBus> DrawBus(const MutableContainerT<IBlockViewQrl>& view, const std::string& name, int32_t id) {
    MutableContainerT<IBus> b;
    EXPECT_TRUE(Ok(dbBlock_->AddBus(b, name)));
    BusDataQrl data;
    data.segments = BusLine();
    data.id = id;
    EXPECT_TRUE(Ok(view->SetBusData(ContainerT<IBus const>(b), data)));
    return b;
  }
  // Answers the graphical net's Index.
  Index DrawNet(const std::string& label, int32_t id, const ListSegmentsQrl& segments) {
    MutableContainerT<INet> n;
    EXPECT_TRUE(Ok(dbBlock_->AddNet(n, label, {eNetTypeSignal})));
    NetDataQrl data;
    data.segments = segments;
    data.name = label;
    data.id = id;
    MutableContainerT<INetQrl> drawn;
    EXPECT_TRUE(Ok(view_->AddNetQrl(drawn, ContainerT<INet const>(n), data)));
    Index index;
    EXPECT_TRUE(Ok(drawn->GetIndex(index)));
    return index;
  }
  template <class T>
  std::vector<T*> Objects(block* b, int type) {
    std::vector<T*> out;
    for (object* o : b->GetObjects())
      if (o->GetType() == type) out.push_back(static_cast<T*>(o));
    return out;
  }

  MutableContainerT<IBlock> dbBlock_;
  MutableContainerT<IBlockViewQrl> view_;
  test_support::KeepingQueue* queue_ = nullptr;
  int symbolLoads_ = 0;
};

TEST_F(SheetLoader, ComponentsShareTheirSymbolAndNetJointsMeetTheirPins) {
  const ContainerT<IComp const> res = Definition("res", 2);
  MutableContainerT<IComp> r1 = Place(res, "R1", 10, 20, 1);
  MutableContainerT<IComp> r2 = Place(res, "R2", 50, 20, 2);
  Place(Definition("ghost", 1), "G1", 0, 0, 3);  // no symbol: left out
  Place(res, "ripper", 70, 20, 4);               // a component, only labelled like a ripper
  DrawNet("N1", 10, Chain({J(10, 30, PinOf(r1, 1)), J(30, 30), J(50, 30, PinOf(r2, 2))}));
  DrawNet("N2", 11, Chain({J(0, 0, Index::Make(eObjPin, 999, 1)), J(0, 5)}));  // an unknown pin
  MutableContainerT<ILineQrl> line;
  ASSERT_TRUE(Ok(view_->AddLine(line, LineDataQrl{{}, {{0, 0}, {kUnit, kUnit}}})));
  view_.Reset();

  PellanBlock* b = OpenSheet("top", "1");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->isReadOnly());
  const std::vector<component*> comps = Objects<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(comps.size(), 3u);
  EXPECT_EQ(comps[0]->GetSymbol(), comps[1]->GetSymbol());
  EXPECT_FALSE(comps[2]->IsRipper());
  EXPECT_EQ(symbolLoads_, 2);  // res once, ghost once
  EXPECT_EQ(q_dtypes[KIND_SYMBOL].blocks.size(), 1u);
  EXPECT_EQ(comps[0]->GetX(), 10);
  EXPECT_EQ(comps[0]->GetY(), 20);
  EXPECT_EQ(comps[0]->GetIndex(), Qrl::Pellan::GetCompIndex(r1));
  EXPECT_EQ(comps[1]->GetId().Value(), 2);

  const std::vector<net*> nets = Objects<net>(b, OBJ_NET);
  ASSERT_EQ(nets.size(), 2u);
  net* n1 = nets[0]->GetId().Value() == 10 ? nets[0] : nets[1];
  int pinJoints = 0;
  for (joint* j = n1->GetJoints(); j != nullptr; j = j->next) {
    if (j->Type() != JOINT_PIN) continue;
    ++pinJoints;
    EXPECT_TRUE(j->slot[3] == comps[0] || j->slot[3] == comps[1]);
  }
  EXPECT_EQ(pinJoints, 2);
  EXPECT_EQ(b->GetLastObjectId(), 11);
  EXPECT_EQ(Objects<object>(b, OBJ_LINE).size(), 1u);
}

TEST_F(SheetLoader, BusesGetMembersAndSignalIndexesAndRippersAttachOrAreQueuedForRemoval) {
  MutableContainerT<IBus> dbBus = DrawBus(view_, "D[0:2]", 20);
  ASSERT_TRUE(Ok(dbBus->SetAttribute(Qrl::Pellan::MangledName("___SignalNames"), "A,,B,C")));
  // Signal A's graphical net repeats the bus geometry (object id -1).
  const Index signalA = DrawNet("A", -1, BusLine());
  const std::string signals = "0," + std::to_string(static_cast<int64_t>(signalA.ToUInt64())) + ",7,6,1";
  ASSERT_TRUE(Ok(dbBus->SetAttribute(Qrl::Pellan::MangledName("___Signals"), signals)));
  const Index busIndex = Qrl::Pellan::GetBusIndex(ContainerT<IBus const>(dbBus));

  // Three rippers: one on the bus, one whose bus is not on the sheet, one
  // whose bus cannot be read; each ripped net names its ripper.
  const ContainerT<IComp const> rip = Definition("rip", 1, eCompTypeRipper);
  struct Ripper {
    const char* busText;  // null: no "___Bus"
    int32_t x;
  };
  const Ripper rippers[] = {{"", 50}, {"12345", 100}, {nullptr, 150}};
  std::vector<Index> ripperIndexes;
  int32_t id = 30;
  for (const Ripper& r : rippers) {
    MutableContainerT<IComp> c = Place(rip, "ripper", r.x, 100, id);
    const Index index = Qrl::Pellan::GetCompIndex(c);
    ripperIndexes.push_back(index);
    const std::string busText = r.busText == nullptr ? "" : *r.busText ? r.busText : std::to_string(busIndex.ToUInt64());
    if (r.busText != nullptr) {
      ASSERT_TRUE(Ok(c->SetAttribute(Qrl::Pellan::MangledName("___Bus"), busText, eAttrType2)));
    }
    ASSERT_TRUE(Ok(c->SetAttribute(Qrl::Pellan::MangledName("___SignalMap"), "0,1,1,9", eAttrType2)));
    DrawNet("S" + std::to_string(id), id + 10, Chain({J(r.x, 100, index), J(r.x, 150)}));
    ++id;
  }
  view_.Reset();

  testing::internal::CaptureStdout();
  PellanBlock* b = OpenSheet("top", "1");
  const std::string messages = testing::internal::GetCapturedStdout();
  ASSERT_NE(b, nullptr);
  // The message says what the next store does with the ripper left out.
  EXPECT_NE(messages.find("left out of the sheet; when its bus is not on the sheet or does not reach it, the next "
                          "store of the sheet removes it from the database"),
            std::string::npos)
      << messages;
  const std::vector<net*> all = Objects<net>(b, OBJ_NET);
  bus* loaded = nullptr;
  for (net* n : all)
    if (n->IsBus()) loaded = static_cast<bus*>(n);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->NumSignals(), 3);
  EXPECT_STREQ(loaded->GetSignal(0), "A");
  EXPECT_STREQ(loaded->GetSignal(2), "C");
  EXPECT_EQ(loaded->GetPellanSignal(0).GetIndex(), signalA);
  EXPECT_TRUE(loaded->GetPellanSignal(1).GetIndex().IsEmpty());  // (7, 6) is out of range, 1 unpaired

  const std::vector<component*> comps = Objects<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(comps.size(), 1u);
  ASSERT_TRUE(comps[0]->IsRipper());
  ripper* r = static_cast<ripper*>(comps[0]);
  EXPECT_EQ(r->GetBus(), loaded);
  EXPECT_EQ(r->GetSignalMap(), (ripper::SignalMap{{0, 1}}));  // (1, 9) is past the bus
  EXPECT_EQ(r->GetIndex(), ripperIndexes[0]);

  // Only the ripper whose bus is not on the sheet is queued for removal;
  // running the action removes it from the database.
  ASSERT_NE(queue_, nullptr);
  ASSERT_EQ(queue_->actions.size(), 1u);
  auto* action = dynamic_cast<RemoveCompAction*>(queue_->actions[0].get());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetComp(), ripperIndexes[1]);
  action->Run();
  ContainerT<IComp const> gone;
  IUIDManager manager;
  ASSERT_TRUE(Ok(snapshot_->GetUIDManager(manager)));
  EXPECT_FALSE(manager.GetComp(gone, ripperIndexes[1]));
  EXPECT_TRUE(Ok(manager.GetComp(gone, ripperIndexes[2])));
}

// A segment the model cannot hold is left out, as the sheet-file reader
// does: a joint takes four segments, a pin joint two, and a segment joins
// two joints. A ripper whose net joint already holds three segments cannot
// make it its pin joint: the ripper is not attached (and not removed).
// Every segment left is held by both its joints.
TEST_F(SheetLoader, SegmentsAJointCannotHoldAreLeftOut) {
  const ContainerT<IComp const> res = Definition("res", 1);
  MutableContainerT<IComp> r1 = Place(res, "R1", 0, 0, 1);
  ListSegmentsQrl star;
  star.joints = {J(50, 50), J(50, 60), J(60, 50), J(50, 40), J(40, 50), J(60, 60), J(0, 0, PinOf(r1, 1)),
                 J(0, 10), J(10, 0), J(10, 10)};
  // Five segments at joint 0 (the fifth left out), one from joint 0 to
  // itself (left out), three at the pin joint 6 (the third left out).
  star.segments = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 0}, {6, 7}, {6, 8}, {6, 9}};
  DrawNet("STAR", 10, star);

  MutableContainerT<IBus> dbBus;
  ASSERT_TRUE(Ok(dbBlock_->AddBus(dbBus, "D[0:1]")));
  BusDataQrl data;
  data.segments = Chain({J(0, 100), J(200, 100)});
  data.id = 20;
  ASSERT_TRUE(Ok(view_->SetBusData(ContainerT<IBus const>(dbBus), data)));
  MutableContainerT<IComp> rip = Place(Definition("rip", 1, eCompTypeRipper), "ripper", 100, 100, 30);
  const Index ripIndex = Qrl::Pellan::GetCompIndex(rip);
  ASSERT_TRUE(Ok(rip->SetAttribute(Qrl::Pellan::MangledName("___Bus"),
                                   std::to_string(Qrl::Pellan::GetBusIndex(ContainerT<IBus const>(dbBus)).ToUInt64()),
                                   eAttrType2)));
  ASSERT_TRUE(Ok(rip->SetAttribute(Qrl::Pellan::MangledName("___SignalMap"), "0,0", eAttrType2)));
  ListSegmentsQrl ripped;
  ripped.joints = {J(100, 100, ripIndex), J(100, 150), J(150, 100), J(100, 50)};
  ripped.segments = {{0, 1}, {0, 2}, {0, 3}};
  DrawNet("S", 40, ripped);
  view_.Reset();

  PellanBlock* b = OpenSheet("top", "1");
  ASSERT_NE(b, nullptr);
  std::map<int, int> segments;  // by net id
  for (net* n : Objects<net>(b, OBJ_NET)) {
    for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      ++segments[n->GetId().Value()];
      for (joint* end : {s->first, s->second}) {
        bool held = false;
        for (int i = 0; i < end->SegmentCount(); ++i) held = held || end->Segment(i) == s;
        EXPECT_TRUE(held) << "net " << n->GetId().Value();
      }
    }
  }
  EXPECT_EQ(segments[10], 6);
  EXPECT_EQ(segments[40], 3);
  EXPECT_TRUE(Objects<component>(b, OBJ_COMPONENT).size() == 1u);  // R1, no ripper
  ASSERT_NE(queue_, nullptr);
  EXPECT_TRUE(queue_->actions.empty());
}


// Each net loads with its own drawings, in their order, wherever the view
// lists them among other nets' drawings; a drawing left by a removed net
// loads as nothing.
TEST_F(SheetLoader, EachNetLoadsItsOwnDrawingsInTheirOrder) {
  std::map<std::string, MutableContainerT<INet>> nets;
  for (const char* name : {"A", "B", "GONE"})
    ASSERT_TRUE(Ok(dbBlock_->AddNet(nets[name], name, {eNetTypeSignal})));
  const auto draw = [&](const char* name, int32_t id) {
    NetDataQrl data;
    data.segments = Chain({J(0, id), J(10, id)});
    data.name = name;
    data.id = id;
    MutableContainerT<INetQrl> drawn;
    EXPECT_TRUE(Ok(view_->AddNetQrl(drawn, ContainerT<INet const>(nets[name]), data)));
  };
  draw("B", 20);
  draw("A", 10);
  draw("GONE", 30);
  draw("B", 21);
  draw("A", 11);
  ASSERT_TRUE(Ok(dbBlock_->RemoveNet(Qrl::Pellan::GetNetIndex(ContainerT<INet const>(nets["GONE"])))));
  view_.Reset();

  PellanBlock* b = OpenSheet("top", "1");
  ASSERT_NE(b, nullptr);
  std::vector<int> ids;
  for (net* n : Objects<net>(b, OBJ_NET)) {
    ids.push_back(int(n->GetId().Value()));
    ASSERT_NE(n->GetJoints(), nullptr);
    EXPECT_EQ(n->GetJoints()->y, ids.back()) << "net " << ids.back() << " took another drawing";
  }
  EXPECT_EQ(ids, (std::vector<int>{10, 11, 20, 21}));  // nets in listing order, each with its drawings
}

// A sheet holds what its view draws: the instance, bus and ripper another
// sheet of the block draws are left out, the symbol only they use is never
// loaded, and nothing is queued against them; that sheet loads them.
TEST_F(SheetLoader, ObjectsAnotherSheetDrawsAreLeftOutAndTheirSymbolsNotLoaded) {
  PellanBlock* made = OpenSheet("top", "2");
  ASSERT_NE(made, nullptr);
  Free(made);
  MutableContainerT<IBlockViewQrl> second = Qrl::Pellan::LockBlockView(ViewOf("top", "2"));
  const ContainerT<IComp const> res = Definition("res", 1);
  const ContainerT<IComp const> cap = Definition("cap", 1);
  const ContainerT<IComp const> rip = Definition("rip", 1, eCompTypeRipper);
  Place(res, "R1", 0, 0, 1);

  const auto drawOnSecond = [&](const ContainerT<IComp const>& def, const std::string& label, int32_t id) {
    MutableContainerT<IComp> c;
    EXPECT_TRUE(Ok(dbBlock_->AddComp(c, def, label)));
    CompDataQrl data;
    data.x = 100 * kUnit;
    data.id = id;
    EXPECT_TRUE(Ok(second->SetCompData(ContainerT<IComp const>(c), data)));
    return c;
  };
  drawOnSecond(cap, "C1", 2);
  MutableContainerT<IBus> dbBus = DrawBus(second, "D[0:1]", 3);
  const Index busIndex = Qrl::Pellan::GetBusIndex(ContainerT<IBus const>(dbBus));
  MutableContainerT<IComp> ripper = drawOnSecond(rip, "ripper", 4);
  ASSERT_TRUE(Ok(ripper->SetAttribute(Qrl::Pellan::MangledName("___Bus"), std::to_string(busIndex.ToUInt64()),
                                      eAttrType2)));
  view_.Reset();
  second.Reset();

  symbolLoads_ = 0;
  PellanBlock* first = OpenSheet("top", "1");
  ASSERT_NE(first, nullptr);
  const std::vector<component*> comps = Objects<component>(first, OBJ_COMPONENT);
  ASSERT_EQ(comps.size(), 1u);
  EXPECT_EQ(comps[0]->GetId().Value(), 1);
  EXPECT_TRUE(Objects<net>(first, OBJ_NET).empty());
  EXPECT_EQ(symbolLoads_, 1);
  ASSERT_NE(queue_, nullptr);
  EXPECT_TRUE(queue_->actions.empty());
  Free(first);

  PellanBlock* other = OpenSheet("top", "2");
  ASSERT_NE(other, nullptr);
  std::vector<int> ids;
  for (component* c : Objects<component>(other, OBJ_COMPONENT)) ids.push_back(int(c->GetId().Value()));
  EXPECT_EQ(ids, (std::vector<int>{2}));  // the ripper rips no net: not attached
  EXPECT_EQ(Objects<net>(other, OBJ_NET).size(), 1u);
  EXPECT_EQ(symbolLoads_, 2);  // and now the symbol of C1
  Free(other);
}

}  // namespace

// The net store: nets drawn on a loaded database sheet are stored through the
// sheet's update queue and come back from a fresh load with the same joints,
// segments, labels and pin connections; a net named like a database net
// joins it; pin connections follow the drawing; a rolled-back store leaves
// no Index behind.
#include "dbstore/net_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dbload/sheet_fixture.h"
#include "dbstore/object_holder.h"
#include "dbstore/signal_routines.h"
#include "dbstore/update_queue.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;
using Qrl::Pellan::DataModel::PellanBlock;

constexpr int32_t kUnit = 25400;  // database units per in-memory unit

// What a net looks like on the sheet, independent of ids and chain order.
struct Shape {
  std::set<std::tuple<int, int, int, int>> segments;  // (x1, y1, x2, y2), ends ordered
  std::set<std::tuple<int, int, uint64_t>> pins;      // pin joints with their pin's Index
  std::string label;
  bool operator==(const Shape&) const = default;
};

Shape ShapeOf(const net* n) {
  Shape s;
  for (const segment* g = n->GetSegments(); g != nullptr; g = g->next) {
    auto a = std::make_pair(g->first->x, g->first->y), b = std::make_pair(g->second->x, g->second->y);
    // Puts the smaller end first, so a segment from (150, 50) to (150, 0) is recorded as (150, 0,
    // 150, 50) whichever way it was drawn or loaded.
    if (b < a) std::swap(a, b);
    s.segments.insert({a.first, a.second, b.first, b.second});
  }
  // Joints without a pin are not recorded by themselves; they show up as segment ends.
  for (const joint* j = n->GetJoints(); j != nullptr; j = j->next)
    if (j->IsConnected() && j->GetConnection() != nullptr)
      s.pins.insert({j->x, j->y, j->GetConnection()->GetIndex().ToUInt64()});
  // A net without a label leaves the string empty, so losing a label changes the shape.
  if (const text* l = n->GetLabelStruct()) s.label = l->GetString();
  return s;
}

class NetStore : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    // Symbols: a block per definition whose pins carry the definition pins' Indexes.
    Q::GetLoadSeams().loadComponentBlock = [](const Q::LoadSeams::Snapshot& s, const Index& d) -> block* {
      // Stands in for loading a symbol from a library: the block is built from the definition's
      // pins in the database. The seam is set before the first sheet is opened, so later loads go
      // through it.
      const ContainerT<IComp const> def = Q::GetCompByIndex(s, d);
      auto* symbol = new block(KIND_SYMBOL);
      symbol->SetIndex(d);
      IteratorT<IPin const> pins;
      EXPECT_TRUE(Ok(def->GetIterPins(pins)));
      for (; pins.IsValid(); ++pins) {
        pin* p = q_alloc_pin();
        p->SetId(symbol->GetLastId());
        // The definition pin's Index is what ties a pin of the symbol block to its counterpart in
        // the database.
        p->SetIndex(Q::GetPinIndex(pins.GetContainer()));
        symbol->AddObject(p, false);
      }
      return symbol;
    };
    Open();
    // Opened and freed at once, because the view looked up below has to exist before components
    // can be placed on it.
    Free(OpenSheet("top", "1"));  // creates the sheet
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
      // In database units: id 1 gives 100 * 1 * 25400 = 2540000, which is x = 100 in memory, and
      // id 2 gives x = 200. The tests draw their pin joints near these positions.
      data.x = 100 * id * kUnit;
      data.id = id++;
      ASSERT_TRUE(Ok(view->SetCompData(ContainerT<IComp const>(c), data)));
      IteratorT<IPin const> pins;
      ASSERT_TRUE(Ok(c->GetIterPins(pins)));
      for (; pins.IsValid(); ++pins) pins_.push_back(Q::GetPinIndex(pins.GetContainer()));
    }
  }
  void TearDown() override {
    // The current block is a global, so it is reset before the base fixture closes down and cannot
    // keep pointing at a sheet of this test. The symbol blocks made by the seam sit in another
    // global list, which is emptied last so that the next test starts without them.
    q_set_block(nullptr);
    SheetTest::TearDown();
    while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
  }

  // Also makes the sheet the current block. A test that loads twice frees the first block in
  // between.
  PellanBlock* Load() {
    PellanBlock* b = OpenSheet("top", "1");
    EXPECT_NE(b, nullptr);
    q_set_block(b);
    return b;
  }

  // The connection of the component's pin with that database Index.
  static std::pair<component*, connection*> FindPin(block* b, const Index& pin) {
    // Connections hang off components, so other objects are skipped. Both pointers are null when
    // no component on the sheet has the pin.
    for (object* o : b->GetObjects()) {
      if (o->GetType() != OBJ_COMPONENT) continue;
      auto* c = static_cast<component*>(o);
      for (connection* cn = c->GetConnections(); cn != nullptr; cn = cn->next)
        if (cn->GetIndex() == pin) return {c, cn};
    }
    return {nullptr, nullptr};
  }

  // A net along the points; a point with a pin Index becomes that pin's
  // joint. The label goes on the first segment.
  net* Draw(block* b, const std::vector<std::tuple<int, int, Index>>& points, const char* label) {
    net* n = q_alloc_net();
    n->SetId(q_get_next_id(b));
    n->SetBlock(b);
    b->AddObject(n, false);
    std::vector<joint*> joints;
    for (const auto& [x, y, p] : points) {
      joint* j = q_new_joint(n, x, y);
      // An empty Index marks a free point. For the others, the component and its connection are
      // both needed to attach the joint.
      if (!p.IsEmpty()) {
        auto [c, cn] = FindPin(b, p);
        EXPECT_NE(cn, nullptr);
        Q::AttachJointToPin(n, c, cn, j);
      }
      joints.push_back(j);
    }
    for (size_t i = 1; i < joints.size(); ++i) q_new_segment(n, joints[i - 1], joints[i]);
    if (label != nullptr) {
      text* l = q_alloc_label();
      l->SetString(label, l->GetPropType());
      l->SetSubObject(n->GetSegments());
      n->AddText(l);
    }
    return n;
  }

  // Turns a thrown message into a return value, so "" means success. An empty message becomes
  // "(empty)", as it would otherwise look like success. Exceptions of other types pass through.
  static std::string Store(block* b) {
    try {
      b->GetUpdateQueue()->Store(true);
    } catch (const std::string& message) {
      return message.empty() ? "(empty)" : message;
    }
    return "";
  }

  // The nets in memory, as opposed to DbNets. Buses have the object type of nets too and are
  // filtered out.
  static std::vector<net*> Nets(block* b) {
    std::vector<net*> out;
    for (object* o : b->GetObjects())
      if (o->GetType() == OBJ_NET && !IsBusObject(o)) out.push_back(static_cast<net*>(o));
    return out;
  }

  // Reads the top block in the database, so the count shows what was really written, whatever the
  // sheet in memory holds.
  std::vector<ContainerT<INet const>> DbNets() {
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(Q::FindBlockByName(snapshot_, "top")->GetIterNets(it)));
    std::vector<ContainerT<INet const>> out;
    for (; it.IsValid(); ++it) out.push_back(it.GetContainer());
    return out;
  }

  // The Indexes of the nets in the pin's slots (holes empty).
  std::vector<Index> NetsOnPin(const Index& pin) {
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(Q::GetPinByIndex(snapshot_, pin)->GetIterNetsConnected(it)));
    std::vector<Index> out;
    // A slot that was given up still takes part in the iteration as an invalid container. Keeping
    // it as an empty Index keeps the position in the vector equal to the slot number.
    for (; it.IsValid(); ++it) {
      Index i;
      if (it->IsValid()) {
        EXPECT_TRUE(Ok(it->GetIndex(i)));
      }
      out.push_back(i);
    }
    return out;
  }

  // Fetches a copy of the stored record, so a later store does not alter one taken earlier.
  NetDataQrl RecordOf(const Index& qrlNet) {
    NetDataQrl data;
    EXPECT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrlNet)->GetData(data)));
    return data;
  }

  // Goes from a graphical net to the database net it belongs to; two graphical nets of one name
  // answer the same Index.
  Index DbNetOf(const Index& qrlNet) {
    ContainerT<INet const> n;
    EXPECT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrlNet)->GetNet(n)));
    return Q::GetNetIndex(n);
  }

  // A placed instance of a new definition with pins of those names and
  // types; answers the instance's pins in order.
  std::vector<Index> Place(const std::string& name, const std::vector<std::pair<std::string, BitContainerT<EPinType>>>& pins,
                           int32_t id) {
    MutableContainerT<IBlock> top = Q::LockBlock(Q::FindBlockByName(snapshot_, "top"));
    MutableContainerT<IBlockViewQrl> view = Q::LockBlockView(ViewOf("top", "1"));
    MutableContainerT<IComp> def;
    EXPECT_TRUE(Ok(locked_->AddCompDefinition(def, "lib", name, "sym", {eCompTypeSymbol})));
    // The pins go on the definition before the component is added, because the instance's pins are
    // read back right after it is placed.
    for (const auto& [pinName, types] : pins) {
      MutableContainerT<IPin> p;
      EXPECT_TRUE(Ok(def->AddPin(p, pinName, types)));
    }
    MutableContainerT<IComp> c;
    EXPECT_TRUE(Ok(top->AddComp(c, ContainerT<IComp const>(def), name + "1")));
    CompDataQrl data;
    // The id also sets the position, so id 3 lands at x = 300. SetUp has used 1 and 2.
    data.x = 100 * id * kUnit;
    data.id = id;
    EXPECT_TRUE(Ok(view->SetCompData(ContainerT<IComp const>(c), data)));
    std::vector<Index> out;
    IteratorT<IPin const> it;
    EXPECT_TRUE(Ok(c->GetIterPins(it)));
    for (; it.IsValid(); ++it) out.push_back(Q::GetPinIndex(it.GetContainer()));
    return out;
  }

  // The context a removal job of the loaded sheet has, outside a store.
  struct Direct {
    // Members are initialised in the order of their declaration, and the context takes pointers to
    // the view, the locked block, the holder and the journal. It must therefore stay the last
    // member, which also makes it the first one destroyed.
    explicit Direct(NetStore& t)
        : snapshot(t.snapshot_),
          top(Q::FindBlockByName(t.snapshot_, "top")),
          view(Q::LockBlockView(t.ViewOf("top", "1"))),
          lockedTop(Q::LockBlock(top)),
          holder(Q::ObjectHolder::Acquire(t.snapshot_)),
          context(&view, &lockedTop, top, t.snapshot_, {}, nullptr, holder, &journal) {}
    ~Direct() {
      // Objects locked through the holder are let go before the holder is given back; the release
      // pairs with the Acquire in the constructor. The locks on the view and the block end after
      // that, with the members.
      holder->ReleaseLocked();
      Q::ObjectHolder::Release(snapshot);
    }
    ContainerT<ISnapshot const> snapshot;
    ContainerT<IBlock const> top;
    MutableContainerT<IBlockViewQrl> view;
    MutableContainerT<IBlock> lockedTop;
    Q::ObjectHolder* holder;
    Q::StoreJournal journal;
    Q::BlockContext context;
  };

  // Also true for an empty list, so a pin passes whether its slot was left as a hole or is gone
  // altogether.
  static bool AllHoles(const std::vector<Index>& slots) {
    return std::all_of(slots.begin(), slots.end(), [](const Index& i) { return i.IsEmpty(); });
  }

  std::vector<Index> pins_;  // R1.1, R1.2, R2.1, R2.2
};

TEST_F(NetStore, NetsRoundTripThroughStoreAndLoad) {
  PellanBlock* b = Load();
  // Four points with pins at both ends: three segments and two pin joints. The second net has one
  // pin and one free end.
  net* data = Draw(b, {{100, 0, pins_[0]}, {150, 0, {}}, {150, 50, {}}, {200, 50, pins_[2]}}, "DATA");
  net* loose = Draw(b, {{110, 0, pins_[1]}, {110, 40, {}}}, nullptr);
  // Taken before the store, so that the loaded nets are compared with the drawing and not with
  // something the store may have changed.
  const Shape dataShape = ShapeOf(data), looseShape = ShapeOf(loose);
  ASSERT_EQ(dataShape.segments.size(), 3u);
  ASSERT_EQ(dataShape.pins.size(), 2u);
  data->RegisterUpdate(b);
  loose->RegisterUpdate(b);
  // Registering only queues the nets; this call writes them both.
  ASSERT_EQ(Store(b), "");

  // Each net got one graphical net of its own database net.
  ASSERT_EQ(data->GetIndex().GetType(), eObjQrlNet);
  ASSERT_EQ(loose->GetIndex().GetType(), eObjQrlNet);
  ASSERT_EQ(DbNets().size(), 2u);
  const NetDataQrl record = RecordOf(data->GetIndex());
  EXPECT_EQ(record.name, "DATA");
  EXPECT_EQ(record.id, data->GetId().Value());
  EXPECT_EQ(record.segments.joints.size(), 4u);
  EXPECT_EQ(record.segments.segments.size(), 3u);
  // The label refers to its segment by number, and -1 stands for no label, as the unlabelled net
  // shows.
  EXPECT_NE(record.label.segment, -1);
  EXPECT_EQ(RecordOf(loose->GetIndex()).label.segment, -1);  // no label
  const Index dataNet = DbNetOf(data->GetIndex());
  EXPECT_EQ(Q::ThrowingCall(Q::GetNetByIndex(snapshot_, dataNet), &INet::GetLabel), "DATA");
  EXPECT_EQ(NetsOnPin(pins_[0]), std::vector<Index>{dataNet});
  EXPECT_EQ(NetsOnPin(pins_[2]), std::vector<Index>{dataNet});
  EXPECT_EQ(NetsOnPin(pins_[1]), std::vector<Index>{DbNetOf(loose->GetIndex())});
  // R2.2 was not drawn to, so it has no slot at all, not even a hole.
  EXPECT_TRUE(NetsOnPin(pins_[3]).empty());

  // Freed first, so that the second load has to build the sheet from the database.
  Free(b);
  PellanBlock* again = Load();
  std::vector<Shape> shapes;
  for (net* n : Nets(again)) shapes.push_back(ShapeOf(n));
  ASSERT_EQ(shapes.size(), 2u);
  // Counted rather than compared by position, as the order in which nets come back is not fixed.
  EXPECT_TRUE(std::count(shapes.begin(), shapes.end(), dataShape) == 1) << "DATA did not come back";
  EXPECT_TRUE(std::count(shapes.begin(), shapes.end(), looseShape) == 1) << "the unlabelled net did not come back";
}

TEST_F(NetStore, StoringAnUnchangedNetAgainKeepsItsConnections) {
  PellanBlock* b = Load();
  net* n = Draw(b, {{100, 0, pins_[0]}, {200, 0, pins_[2]}}, "A");
  n->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index qrl = n->GetIndex(), dbNet = DbNetOf(qrl);
  const NetDataQrl first = RecordOf(qrl);

  // Registered without any change, so the second store works on a net that already has an Index
  // and connected pins. It must find these again and neither create a net nor add connections.
  n->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  EXPECT_EQ(n->GetIndex(), qrl);
  EXPECT_EQ(DbNets().size(), 1u);
  EXPECT_TRUE(Q::NetDataEqual(RecordOf(qrl), first));
  EXPECT_EQ(NetsOnPin(pins_[0]), std::vector<Index>{dbNet});  // one slot, not a second one
  EXPECT_EQ(NetsOnPin(pins_[2]), std::vector<Index>{dbNet});
}

TEST_F(NetStore, AJointTakenOffAPinDisconnectsThatPinOnly) {
  PellanBlock* b = Load();
  net* n = Draw(b, {{100, 0, pins_[0]}, {200, 0, pins_[2]}}, "A");
  n->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index dbNet = DbNetOf(n->GetIndex());

  // Takes the joint off R2.1 and leaves the segment in place. The pin connection in the database
  // has to follow at the next store, while R1.1 is not disturbed.
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next)
    if (j->IsConnected() && j->GetConnection()->GetIndex() == pins_[2]) j->Disconnect();
  n->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  EXPECT_EQ(NetsOnPin(pins_[0]), std::vector<Index>{dbNet});
  EXPECT_TRUE(AllHoles(NetsOnPin(pins_[2])));
}

TEST_F(NetStore, ANewNetNamedLikeADatabaseNetJoinsIt) {
  PellanBlock* b = Load();
  net* first = Draw(b, {{100, 0, pins_[0]}, {100, 50, {}}}, "CLK");
  first->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index clk = DbNetOf(first->GetIndex());

  // Letter case does not part names.
  net* second = Draw(b, {{200, 0, pins_[2]}, {200, 50, {}}}, "clk");
  second->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  // Two graphical nets now share one database net, and the pins of both drawings hold that net.
  ASSERT_EQ(DbNets().size(), 1u);
  EXPECT_EQ(DbNetOf(second->GetIndex()), clk);
  EXPECT_NE(second->GetIndex(), first->GetIndex());
  EXPECT_EQ(NetsOnPin(pins_[2]), std::vector<Index>{clk});
  EXPECT_EQ(NetsOnPin(pins_[0]), std::vector<Index>{clk});
}

// Another tool may keep a graphical net's name only in its label display.
TEST_F(NetStore, ANameHeldOnlyInAnotherToolsLabelLoadsAndJoinsItsNamesakes) {
  PellanBlock* b = Load();
  net* first = Draw(b, {{100, 0, pins_[0]}, {100, 50, {}}}, "CLK");
  first->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index drawn = first->GetIndex(), clk = DbNetOf(drawn);
  {
    NetDataQrl record = RecordOf(drawn);
    // Removes the name from both fields that carry it. The label text is left alone, and the
    // assertion below makes sure that there is one to fall back on.
    record.name.clear();
    record.joinedNames.clear();
    ASSERT_FALSE(record.label.text.text.empty());
    // The lock ends with this block, before the sheet is freed and loaded again.
    MutableContainerT<INetQrl> locked;
    ASSERT_TRUE(Ok(LockerT<INetQrl>::Lock(Q::GetQrlNetByIndex(snapshot_, drawn), locked)));
    ASSERT_TRUE(Ok(locked->SetData(record)));
  }
  Free(b);

  b = Load();
  std::vector<std::string> labels;
  for (net* n : Nets(b)) labels.push_back(ShapeOf(n).label);
  // The label on the sheet comes back although the record has no name.
  EXPECT_EQ(labels, std::vector<std::string>{"CLK"});
  net* second = Draw(b, {{200, 0, pins_[2]}, {200, 50, {}}}, "clk");
  second->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  ASSERT_EQ(DbNets().size(), 1u);
  // Joining needs the name held in the label as well: were it ignored, "clk" would find no
  // namesake and a second database net would appear.
  EXPECT_EQ(DbNetOf(second->GetIndex()), clk);
  EXPECT_EQ(NetsOnPin(pins_[2]), std::vector<Index>{clk});
}

TEST_F(NetStore, RemovingTheOnlyGraphicalNetRemovesItsDatabaseNet) {
  PellanBlock* b = Load();
  net* n = Draw(b, {{100, 0, pins_[0]}, {200, 0, pins_[2]}}, "A");
  n->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  {
    // The braces matter: the locks and the holder are released at the end of the block, before the
    // database is read again.
    Direct d(*this);
    Q::RemoveGraphicalNet(d.context, n->GetIndex());
  }
  // With its last drawing gone, the database net goes too, and the pins give up their slots.
  EXPECT_TRUE(DbNets().empty());
  EXPECT_TRUE(AllHoles(NetsOnPin(pins_[0])));
  EXPECT_TRUE(AllHoles(NetsOnPin(pins_[2])));
}

TEST_F(NetStore, RemovingOneOfTwoGraphicalNetsKeepsTheNetAndThePinsOfTheOther) {
  PellanBlock* b = Load();
  net* first = Draw(b, {{100, 0, pins_[0]}, {100, 50, {}}}, "CLK");
  net* second = Draw(b, {{200, 0, pins_[2]}, {200, 50, {}}}, "CLK");
  first->RegisterUpdate(b);
  second->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index clk = DbNetOf(first->GetIndex());
  // Both nets were new in the same store, yet the shared name put them on one database net.
  ASSERT_EQ(DbNetOf(second->GetIndex()), clk);
  {
    Direct d(*this);
    Q::RemoveGraphicalNet(d.context, second->GetIndex());
  }
  ASSERT_EQ(DbNets().size(), 1u);
  // Only the pin reached by the removed drawing is let go. The net keeps its other pin and its
  // label.
  EXPECT_EQ(NetsOnPin(pins_[0]), std::vector<Index>{clk});
  EXPECT_TRUE(AllHoles(NetsOnPin(pins_[2])));
  EXPECT_EQ(Q::ThrowingCall(Q::GetNetByIndex(snapshot_, clk), &INet::GetLabel), "CLK");
}

// A pin that is not the first of its name is connected together with the
// first one; that one stays while another graphical net still reaches it.
TEST_F(NetStore, TheFirstPinOfANameFollowsItsNamesakes) {
  // The names "A" and "a" count as the same, and the first pin carries the flag that marks it as
  // first of its name.
  const std::vector<Index> dual = Place("dual", {{"A", {ePinTypeIn, ePinTypeFirstOfName}}, {"a", {ePinTypeIn}}}, 3);
  const Index first = dual[0], second = dual[1];
  PellanBlock* b = Load();
  net* viaSecond = Draw(b, {{300, 0, second}, {300, 50, {}}}, "S");
  viaSecond->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  const Index s = DbNetOf(viaSecond->GetIndex());
  EXPECT_EQ(NetsOnPin(second), std::vector<Index>{s});
  // No joint touches this pin; it is connected because its namesake is.
  EXPECT_EQ(NetsOnPin(first), std::vector<Index>{s});

  // Draws to the first pin directly, under the same name, so it now has two reasons to be on S.
  // They must share one slot.
  net* viaFirst = Draw(b, {{310, 0, first}, {310, 50, {}}}, "S");
  viaFirst->RegisterUpdate(b);
  ASSERT_EQ(Store(b), "");
  EXPECT_EQ(NetsOnPin(first), std::vector<Index>{s});  // still one slot

  {
    Direct d(*this);
    // Removes the drawing that reached the second pin. The first pin must not go with it, since
    // viaFirst still reaches it.
    Q::RemoveGraphicalNet(d.context, viaSecond->GetIndex());
  }
  EXPECT_TRUE(AllHoles(NetsOnPin(second)));
  EXPECT_EQ(NetsOnPin(first), std::vector<Index>{s});
}

// Fails the store after the net jobs ran.
class FailingJob final : public Q::StoreJob {
 public:
  void CollectLocks(Q::IndexSet*) override {}
  // Throws a std::string because that is the type Store in the fixture catches and returns.
  void Execute() override { throw std::string("injected"); }
};

class FailingMaker final : public Q::StoreJobMaker {
 public:
  // Makes a new job per call and hands over its ownership to the visitor.
  void MakeSheetStoreJob(Q::SheetStoreVisitor& v) override { v.AddFirstJob(std::make_unique<FailingJob>()); }
};

TEST_F(NetStore, ARolledBackStoreTakesTheNewIndexBack) {
  PellanBlock* b = Load();
  net* n = Draw(b, {{100, 0, pins_[0]}, {200, 0, pins_[2]}}, "A");
  n->RegisterUpdate(b);
  FailingMaker failing;
  // Registered by the address of a local object, so it has to be removed before the test returns.
  // The result is kept in `message` and checked after the removal, which also lets the second
  // store run without the injected failure.
  Q::AddStoreJobMaker(&failing);
  b->GetUpdateQueue()->UpdateBlock();
  const std::string message = Store(b);
  Q::RemoveStoreJobMaker(&failing);
  EXPECT_EQ(message, "injected");
  // The store had reached the net before the failure, so the Index has to be taken back in memory
  // along with the database changes. Otherwise the net would refer to a record that was rolled
  // back.
  EXPECT_TRUE(n->GetIndex().IsEmpty());
  EXPECT_TRUE(DbNets().empty());
  EXPECT_TRUE(NetsOnPin(pins_[0]).empty());

  // The registration stayed: the next store writes the net.
  ASSERT_EQ(Store(b), "");
  // The retry gives the net an Index again and leaves exactly one database net, with no remains of
  // the first attempt.
  EXPECT_EQ(n->GetIndex().GetType(), eObjQrlNet);
  EXPECT_EQ(DbNets().size(), 1u);
}

}  // namespace

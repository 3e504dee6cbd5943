// Component and ripper jobs through a sheet store: new components convert
// their symbol once and load back through the sheet loader, a definition
// found without its view is reused, stored components follow their symbol's
// lost pins, a failing symbol store fails and rolls back the sheet store,
// and rippers carry their signal map and bus.
#include "dbstore/component_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbload/pellan_block.h"
#include "dbstore/store_fixture.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/buses/bus.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"

namespace {

using namespace store_test;

// Fixture with split ownership: components placed on the sheet are freed with it, while the
// symbols belong to the test through symbols_. Teardown therefore has to end the sheet first,
// because its components still refer to the symbols.
class CompJobs : public StoreTest {
 protected:
  void TearDown() override {
    StoreTest::TearDown();  // the sheet frees its components
    // A load back may have listed a symbol among the loaded ones: each ends
    // here, whatever references were taken.
    for (block* s : symbols_) {
      // The symbol leaves the list of loaded ones before it is freed, so the list never holds a
      // pointer to a dead block.
      q_dtypes[KIND_SYMBOL].blocks.remove(s);
      s->SetRefCount(1);
      q_free_block(s);
    }
    while (!q_dtypes[KIND_SYMBOL].blocks.empty()) qjBlockRemoveFromDTBlockList(q_dtypes[KIND_SYMBOL].blocks.front());
  }

  // A symbol "name" of library "lib" with pins named 1..n (ids 1..n).
  block* Symbol(const char* name, int pins) {
    block* s = new block(KIND_SYMBOL);
    s->SetNameOwned(kzStringDup(name));
    s->SetLibraryOwned(kzStringDup("lib"));
    s->SetSheetName(Qrl::SheetName("1"));
    s->SetExtents(0, 0, 40, 10 * pins);
    // Pins run down the left edge, 10 units apart, each reaching 5 units outwards. Symbol("res",
    // 2) is 40 by 20, with pin 1 from (0, 10) to (-5, 10) and pin 2 from (0, 20) to (-5, 20).
    for (int i = 1; i <= pins; ++i) {
      pin* p = q_alloc_pin();
      p->SetId(i);
      p->SetFirstEnd(0, 10 * i);
      p->SetSecondEnd(-5, 10 * i);
      s->AddObject(p, false);
    }
    symbols_.push_back(s);
    return s;
  }
  component* Place(block* symbol, int id, int x, int y) {
    component* c = q_alloc_comp();
    c->SetId(id);
    q_copy_block(symbol);  // the component gives its reference up
    c->SetSymbol(symbol);
    c->SetPosition(x, y);
    sheet_->AddObject(c, false);
    // The connections come last because they are made for the pins of the symbol, which must be
    // set by then.
    q_add_comp_cnts(c);
    return c;
  }
  // Returns every match rather than the first, so a test can tell a reused definition (size 1)
  // from a duplicated one.
  std::vector<CompInfo> Definitions(const std::string& name) {
    ListT<CompInfo> found;
    EXPECT_TRUE(Ok(snapshot_->FindCompDefinition(found, "", name, "", {})));
    return std::vector<CompInfo>(found.begin(), found.end());
  }
  ContainerT<IComp const> Comp(const Index& index) { return Q::GetCompByIndex(snapshot_, index); }
  // Pins come in the iterator's order. The lost-pin test relies on this: it takes pins[0] for
  // symbol pin 1 and pins[1] for pin 2.
  std::vector<Index> PinsOf(const Index& comp) {
    std::vector<Index> out;
    IteratorT<IPin const> pins;
    EXPECT_TRUE(Ok(Comp(comp)->GetIterPins(pins)));
    for (; pins.IsValid(); ++pins) out.push_back(Q::GetPinIndex(pins.GetContainer()));
    return out;
  }
  // Placement is read through the view and not from the component itself, which only serves as the
  // key.
  CompDataQrl Placement(const Index& comp) {
    CompDataQrl data;
    EXPECT_TRUE(Ok(view_->GetCompData(Comp(comp), data)));
    return data;
  }

  // Filled by Symbol() and freed in TearDown, so a test must not free a symbol it got from there.
  std::vector<block*> symbols_;
};

TEST_F(CompJobs, NewComponentsConvertTheirSymbolOnceAndLoadBack) {
  // A sheet as the loads make one: its group marked with the write resolution.
  ASSERT_TRUE(Ok(Q::LockBlock(top_)->SetType({eBlockTypeSchematic, eBlockTypeSheets})));
  MutableContainerT<IGroup> group;
  ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(group_, group)));
  Qrl::Metrics::Database::MarkResolution(*group, Qrl::Metrics::Resolutions::GetDbWrite());
  // Gives the group up before the store runs; the mark has to be in place by then.
  group.Reset();
  block* res = Symbol("res", 2);
  component* r1 = Place(res, 5, 100, 200);
  // Both components share one symbol, so the store meets it twice and must still end with a single
  // definition.
  component* r2 = Place(res, 6, 300, 200);
  r2->SetOrientation(3);
  text* value = q_alloc_attribute(0);
  value->SetValue("VALUE=10k");
  r1->AddText(value);
  queue_->RegisterUpdate(r1);
  queue_->RegisterUpdate(r2);
  ASSERT_EQ(Store(), "");

  // One definition; the symbol keeps its Index and now records its edits.
  ASSERT_EQ(Definitions("res.1").size(), 1u);
  EXPECT_EQ(res->GetIndex(), Definitions("res.1")[0].views[0].index);
  EXPECT_TRUE(res->RecordsUpdates());
  for (component* c : {r1, r2}) {
    ASSERT_FALSE(c->GetIndex().IsEmpty());
    EXPECT_EQ(Placement(c->GetIndex()), Q::MakePlacementData(c));
    const std::vector<Index> pins = PinsOf(c->GetIndex());
    ASSERT_EQ(pins.size(), 2u);
    int matched = 0;
    // The count is turned into a bool, so a connection adds at most 1. A total of 2 means both
    // connections took the Index of a stored pin of their own component.
    for (connection* cn = c->GetConnections(); cn != nullptr; cn = cn->next)
      matched += std::count(pins.begin(), pins.end(), cn->GetIndex()) > 0;
    EXPECT_EQ(matched, 2);
  }
  EXPECT_EQ(Placement(r2->GetIndex()).orientation, 3);
  // Stored coordinates are sheet units times 25400, so x = 100 is kept as 2540000. The loader has
  // to undo this for the position checks further down.
  EXPECT_EQ(Placement(r1->GetIndex()).x, 100 * 25400);
  std::string stored;
  ASSERT_TRUE(Ok(Comp(r1->GetIndex())->GetAttribute("VALUE", stored, eAttrType2)));
  EXPECT_EQ(stored, "10k");

  // The sheet loader reads the components back from the database.
  auto* loaded = Qrl::Pellan::DataModel::PellanBlock::OpenSchematicBlock(snapshot_, {}, "top", "1", true);
  ASSERT_NE(loaded, nullptr);
  std::vector<component*> back;
  for (object* o : loaded->GetObjects())
    if (o->GetType() == OBJ_COMPONENT) back.push_back(static_cast<component*>(o));
  ASSERT_EQ(back.size(), 2u);
  for (component* c : back) {
    // Anything that is not r1 is taken for r2, and the Index check that follows catches a
    // component that is neither.
    component* original = c->GetIndex() == r1->GetIndex() ? r1 : r2;
    EXPECT_EQ(c->GetIndex(), original->GetIndex());
    EXPECT_EQ(c->GetX(), original->GetX());
    EXPECT_EQ(c->GetY(), original->GetY());
    EXPECT_EQ(c->GetOrientation(), original->GetOrientation());
    EXPECT_EQ(c->GetId().Value(), original->GetId().Value());
    const text* attribute = c->FindAttribute("VALUE");
    // Comparing two bools covers both cases: r1 must have brought its attribute back, and r2 must
    // not have gained one.
    EXPECT_EQ(attribute != nullptr, original == r1);
    if (attribute != nullptr) {
      EXPECT_EQ(attribute->GetAttValue(text::attOwn), "10k");
    }
  }
  // The loader listed this block among the loaded schematics, so it is taken off before the
  // delete.
  q_dtypes[KIND_SCHEMATIC].blocks.remove(static_cast<block*>(loaded));
  delete loaded;
}

TEST_F(CompJobs, ADefinitionFoundWithoutItsViewIsReusedNotDuplicated) {
  MutableContainerT<ISnapshot> locked = Q::LockSnapshot(snapshot_);
  MutableContainerT<IComp> bare;
  // The name must match what the store derives from the symbol: its name, a dot and its sheet
  // name, so "res" and "1" give "res.1". Only the definition is added here, without view or pins.
  ASSERT_TRUE(Ok(locked->AddCompDefinition(bare, "lib", "res.1", "res.1", {eCompTypeSymbol})));
  const Index bareIndex = Q::GetCompIndex(ContainerT<IComp const>(bare));
  bare.Reset();
  locked.Reset();

  component* c = Place(Symbol("res", 2), 1, 0, 0);
  queue_->RegisterUpdate(c);
  ASSERT_EQ(Store(), "");
  ASSERT_EQ(Definitions("res.1").size(), 1u);
  EXPECT_EQ(c->GetSymbol()->GetIndex(), bareIndex);
  ContainerT<ICompViewQrl const> view;
  // Init succeeds only if the store has added the missing view to the existing definition.
  EXPECT_TRUE(Ok(ICompViewQrl::Init(view, Comp(bareIndex))));
  EXPECT_EQ(PinsOf(c->GetIndex()).size(), 2u);
}

TEST_F(CompJobs, AStoredComponentFollowsItsSymbolAndClearsJointsOnLostPins) {
  block* res = Symbol("res", 2);
  component* c = Place(res, 1, 0, 0);
  queue_->RegisterUpdate(c);
  ASSERT_EQ(Store(), "");
  const std::vector<Index> pins = PinsOf(c->GetIndex());
  ASSERT_EQ(pins.size(), 2u);

  // A net and a bus of the sheet with joints on both pins.
  MutableContainerT<IBlock> top = Q::LockBlock(top_);
  MutableContainerT<INet> dbNet;
  ASSERT_TRUE(Ok(top->AddNet(dbNet, "N", {eNetTypeSignal})));
  for (const Index& p : pins) ASSERT_TRUE(Ok(Q::LockPin(Q::GetPinByIndex(snapshot_, p))->Connect(ContainerT<INet const>(dbNet), -2)));
  NetDataQrl netData;
  netData.segments.joints.Add({0, 0, pins[0]});
  netData.segments.joints.Add({0, 100, pins[1]});
  // The segment names its ends by their position in the joint list, so {0, 1} runs from the joint
  // on pins[0] to the one on pins[1].
  netData.segments.segments.Add({0, 1});
  MutableContainerT<INetQrl> drawn;
  ASSERT_TRUE(Ok(sheetView_->AddNetQrl(drawn, ContainerT<INet const>(dbNet), netData)));
  // The Index is kept because the container is released before the store, and the drawn net is
  // looked up afresh afterwards.
  const Index drawnIndex = Q::ThrowingCall(ContainerT<INetQrl const>(drawn), &IObject::GetIndex);
  MutableContainerT<IBus> dbBus;
  ASSERT_TRUE(Ok(top->AddBus(dbBus, "B[0:1]")));
  BusDataQrl busData;
  busData.segments = netData.segments;
  ASSERT_TRUE(Ok(sheetView_->SetBusData(ContainerT<IBus const>(dbBus), busData)));
  const Index busIndex = Q::GetBusIndex(ContainerT<IBus const>(dbBus));
  dbBus.Reset();
  drawn.Reset();
  dbNet.Reset();
  top.Reset();

  // The symbol loses pin 2; the component moves and is stored again.
  pin* lost = nullptr;
  for (object* o : res->GetObjects())
    if (o->GetType() == OBJ_PIN && o->GetId().Value() == 2) lost = static_cast<pin*>(o);
  ASSERT_NE(lost, nullptr);
  // The order matters: the removal is registered while the pin still belongs to the symbol, then
  // the component's connections are rebuilt from the remaining pins, and only then is the pin
  // freed, so no connection is left pointing at it.
  res->RegisterRemove(lost);
  res->RemoveObject(lost);
  q_add_comp_cnts(c);
  q_free_pin(lost);
  c->SetPosition(50, 60);
  c->SetInstanceForwardPCB(component::eFwdOff);
  queue_->RegisterUpdate(c);
  ASSERT_EQ(Store(), "");

  EXPECT_EQ(PinsOf(c->GetIndex()), std::vector<Index>{pins[0]});
  EXPECT_EQ(Placement(c->GetIndex()).x, 50 * 25400);
  // Starts from a value other than the expected one, so a call that left the flag untouched would
  // be noticed.
  EForwardPCBFlag flag = eForwardPCBDefault;
  ASSERT_TRUE(Ok(Comp(c->GetIndex())->GetInstanceForwardPCBFlag(flag)));
  EXPECT_EQ(flag, eForwardPCBFlag2);
  NetDataQrl netAfter;
  ASSERT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, drawnIndex)->GetData(netAfter)));
  EXPECT_EQ(netAfter.segments.joints[0].index, pins[0]);
  // The joint itself stays in the list and only its pin Index is cleared, so the segment's joint
  // positions still hold.
  EXPECT_TRUE(netAfter.segments.joints[1].index.IsEmpty());
  BusDataQrl busAfter;
  ASSERT_TRUE(Ok(view_->GetBusData(Q::GetBusByIndex(snapshot_, busIndex), busAfter)));
  EXPECT_EQ(busAfter.segments.joints[0].index, pins[0]);
  EXPECT_TRUE(busAfter.segments.joints[1].index.IsEmpty());
}

TEST_F(CompJobs, ASymbolStoreFailureFailsTheSheetStoreAndBothRollBack) {
  block* res = Symbol("res", 1);
  component* c = Place(res, 1, 10, 10);
  queue_->RegisterUpdate(c);
  ASSERT_EQ(Store(), "");
  ContainerT<ICompViewQrl const> compView;
  ASSERT_TRUE(Ok(ICompViewQrl::Init(compView, Comp(res->GetIndex()))));
  IteratorT<ILineQrl const> lines;
  ASSERT_TRUE(Ok(compView->GetIterLines(lines)));
  // The symbol has pins but no lines, which makes zero the baseline for the rollback check at the
  // end.
  ASSERT_EQ(lines.GetCount(), 0u);

  // The symbol gains a line, then an edit of a line its definition lost.
  simple_object* added = q_alloc_line();
  added->SetPoints(q_add_point(0, 0, q_add_point(10, 0, nullptr)));
  // Passing true records the addition as an edit of the symbol, which is possible because the
  // first store left the symbol recording its updates.
  res->AddObject(added, true);
  simple_object* gone = q_alloc_line();
  gone->SetPoints(q_add_point(0, 5, q_add_point(10, 5, nullptr)));
  // The Index is set before the object is added, so the edit counts as a change to a stored line.
  // No such line exists, so the store fails after the valid line was queued ahead of it.
  gone->SetIndex(Index::Make(eObjQrlLine, 0xFFFF, 1));
  res->AddObject(gone, true);
  c->SetPosition(70, 80);
  queue_->RegisterUpdate(c);
  // Store() returns an empty string on success and the error text otherwise.
  EXPECT_NE(Store(), "");

  // The move to 70 must not survive: x is still 10 * 25400 = 254000, although the failure arose in
  // the symbol's store and not in the sheet's own edit.
  EXPECT_EQ(Placement(c->GetIndex()).x, 10 * 25400);
  ASSERT_TRUE(Ok(ICompViewQrl::Init(compView, Comp(res->GetIndex()))));
  ASSERT_TRUE(Ok(compView->GetIterLines(lines)));
  EXPECT_EQ(lines.GetCount(), 0u);
  EXPECT_FALSE(queue_->GetUpdates().empty());  // the sheet's edit waits for the next store
}

TEST_F(CompJobs, RippersAreStoredWithTheirSignalMapAndBus) {
  bus* b = q_alloc_bus();
  // The bus is never stored here, so it gets an Index by hand for the ripper to refer to.
  b->SetIndex(Index::Make(eObjBus, 77, 3));
  sheet_->AddObject(b, false);
  net* n = q_alloc_net();
  sheet_->AddObject(n, false);
  auto* r = new ripper(20, 30, b, n, 0, ripper::SignalMap{{2, 1}, {0, 4}}, false);
  r->SetId(9);
  sheet_->AddObject(r, false);
  queue_->RegisterUpdate(r);
  ASSERT_EQ(Store(), "");

  ASSERT_FALSE(r->GetIndex().IsEmpty());
  const ContainerT<IComp const> stored = Comp(r->GetIndex());
  EXPECT_EQ(Q::GetCompLabel(stored), "ripper");
  EXPECT_EQ(Placement(r->GetIndex()).x, 20 * 25400);
  std::string value;
  ASSERT_TRUE(Ok(stored->GetAttribute(Q::MangledName("___SignalMap"), value, eAttrType2)));
  // The map is written as key,value pairs in ascending key order, whatever order it was built in:
  // {2, 1}, {0, 4} becomes "0,4" followed by "2,1".
  EXPECT_EQ(value, "0,4,2,1");
  ASSERT_TRUE(Ok(stored->GetAttribute(Q::MangledName("___Bus"), value, eAttrType2)));
  // The bus is recorded as its Index, written as a decimal 64-bit number.
  EXPECT_EQ(value, std::to_string(b->GetIndex().ToUInt64()));
  const block* symbol = r->GetSymbol();
  // The ripper supplies its own symbol, so the definition's name is put together here from the
  // symbol's name and sheet name.
  const std::string name = std::string(symbol->GetName()) + "." + static_cast<const char*>(symbol->GetSheetName());
  EXPECT_EQ(Definitions(name).size(), 1u);

  // A second store updates the same instance.
  r->GetSignalMap()[5] = 6;
  queue_->RegisterUpdate(r);
  // Taken before the second store, so a newly created instance would show up as a different Index.
  const Index first = r->GetIndex();
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(r->GetIndex(), first);
  ASSERT_TRUE(Ok(Comp(first)->GetAttribute(Q::MangledName("___SignalMap"), value, eAttrType2)));
  // The new entry 5 = 6 has the highest key and is appended last, and the earlier pairs are
  // written again unchanged.
  EXPECT_EQ(value, "0,4,2,1,5,6");
  EXPECT_EQ(Definitions(name).size(), 1u);
}

}  // namespace

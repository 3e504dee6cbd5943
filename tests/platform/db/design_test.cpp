// A small design written through the database interfaces, read back from a
// reopened file; definition and instance rules; name rules; empty handles.
#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "platform/db/session.h"

using namespace Pellan;

namespace {

// Every own attribute of a list, in order, as "type:name=value".
std::vector<std::string> Texts(const ListAttribute& list) {
  std::vector<std::string> out;
  for (const Attribute& a : list) out.push_back(std::to_string(a.type) + ":" + a.name + "=" + a.value);
  return out;
}

template <class T>
std::vector<std::string> Names(IteratorT<T const> it) {
  std::vector<std::string> out;
  for (; it.IsValid(); ++it) {
    String name;
    EXPECT_TRUE(Ok(it->GetName(name)));
    out.push_back(name);
  }
  return out;
}

// The row cache of the file's session, with a small bound on it (null when
// the session could not be joined); `session` keeps it joined.
detail::RowStore* BoundRows(const std::string& path, size_t bound, std::shared_ptr<detail::Session>& session) {
  EXPECT_TRUE(Ok(detail::Session::Join(path, false, {}, true, session)));
  if (!session) return nullptr;
  session->Rows().SetBounds(bound, bound);
  return &session->Rows();
}

struct Written {
  Index top, child, sheet, res, hier, r1, r2, h1, net1, net2, bus;
};

}  // namespace

class DesignTest : public DbTest {
 protected:
  // Writes the design: definitions res (two pins) and hier (a child block),
  // block top with sheet group 1, instances R1, R2 of res and H1 of hier, two
  // nets and a bus over both.
  Written Write(MutableContainerT<ISnapshot>& snapshot) {
    Written w;
    MutableContainerT<IBlock> top, child;
    // The top block and its sheet get their types and owner as they are made.
    EXPECT_TRUE(Ok(snapshot->AddBlock(top, "top", false, {eBlockTypeSchematic, eBlockTypeSheets})));
    EXPECT_TRUE(Ok(snapshot->AddBlock(child, "(lib)_sub", true)));
    EXPECT_TRUE(Ok(top->SetAttribute("ReuseBlock", "TRUE")));
    top->GetIndex(w.top);
    child->GetIndex(w.child);

    MutableContainerT<IGroup> sheet;
    EXPECT_TRUE(Ok(snapshot->AddGroup(sheet, "1", eGroupTypeSheet, w.top)));
    EXPECT_TRUE(Ok(sheet->SetAttributes({{"ID", "1", eAttrType2}, {"CUSTOM_ORDER", "0", eAttrType1}})));
    sheet->GetIndex(w.sheet);

    MutableContainerT<IComp> res, hier;
    EXPECT_TRUE(Ok(snapshot->AddCompDefinition(res, "lib", "res.1", "res.1", {eCompTypeSymbol, eCompTypePhysical})));
    EXPECT_TRUE(Ok(res->SetAttribute("VALUE", "10k", eAttrType1)));
    EXPECT_TRUE(Ok(res->SetLabel("R?")));
    MutableContainerT<IPin> a, b;
    EXPECT_TRUE(Ok(res->AddPin(a, "A", {ePinTypeIn, ePinTypeFirstOfName})));
    EXPECT_TRUE(Ok(res->AddPin(b, "B", {ePinTypeOut})));
    EXPECT_TRUE(Ok(a->SetAttribute("#", "1", eAttrType1)));
    EXPECT_TRUE(Ok(b->SetArrayConnectionCapacity(4)));
    res->GetIndex(w.res);
    EXPECT_TRUE(Ok(snapshot->AddCompDefinition(hier, "lib", "sub.1", "sub.1", {eCompTypeHierarchical})));
    EXPECT_TRUE(Ok(hier->SetChildBlock(child)));
    hier->GetIndex(w.hier);

    MutableContainerT<IComp> r1, r2, h1;
    EXPECT_TRUE(Ok(top->AddComp(r1, res, "R1")));
    EXPECT_TRUE(Ok(top->AddComp(r2, res, "R2")));
    EXPECT_TRUE(Ok(top->AddComp(h1, hier, "H1")));
    EXPECT_TRUE(Ok(r1->SetAttribute("VALUE", "4k7", eAttrType2)));
    EXPECT_TRUE(Ok(r1->SetInstanceForwardPCBFlag(eForwardPCBFlag2)));
    EXPECT_TRUE(Ok(r2->SetArray({"R2__0", "R2__1"})));
    r1->GetIndex(w.r1);
    r2->GetIndex(w.r2);
    h1->GetIndex(w.h1);
    IteratorT<IPin const> pins;
    EXPECT_TRUE(Ok(r1->GetIterPins(pins)));
    MutableContainerT<IPin> r1a;
    EXPECT_TRUE(Ok(LockerT<IPin>::Lock(pins.GetContainer(), r1a)));
    EXPECT_TRUE(Ok(r1a->SetAttribute("SIGNAL", "VCC", eAttrType2)));

    MutableContainerT<INet> n1, n2;
    EXPECT_TRUE(Ok(top->AddNet(n1, "CLK", {eNetTypeSignal, eNetTypeDrawn})));
    EXPECT_TRUE(Ok(top->AddNet(n2, "D0", {eNetTypeSignal})));
    EXPECT_TRUE(Ok(n1->SetGlobal(true)));
    EXPECT_TRUE(Ok(n1->SetAttributes({{"RATE", "10M", eAttrType2}, {"RATE", "20M", eAttrType3}})));
    n1->GetIndex(w.net1);
    n2->GetIndex(w.net2);
    MutableContainerT<IBus> bus;
    EXPECT_TRUE(Ok(top->AddBus(bus, "D[0:1]")));
    EXPECT_TRUE(Ok(bus->SetAttribute("___Signals", "0,1")));
    EXPECT_TRUE(Ok(bus->ReplaceNets({n2, n1})));
    bus->GetIndex(w.bus);
    return w;
  }
};

TEST_F(DesignTest, ReopenedFileReadsBackEveryObjectAndAttribute) {
  Written w;
  {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    w = Write(locked);
    ASSERT_TRUE(Ok(db.ClosePellan()));
  }
  PellanPI db;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "reader", false))));
  ContainerT<ISnapshot const> snapshot;
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot->GetUIDManager(uid)));

  // Blocks, in creation order; only top is top-level.
  IteratorT<IBlock const> blocks;
  ASSERT_TRUE(Ok(snapshot->GetIterBlocks(blocks)));
  EXPECT_EQ(Names(blocks), (std::vector<std::string>{"top", "(lib)_sub"}));
  ListT<BlockInfo> tops;
  ASSERT_TRUE(Ok(snapshot->GetListTopLevelBlocks(tops)));
  EXPECT_EQ(tops, (ListT<BlockInfo>{{w.top, "top"}}));
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(uid.GetBlock(top, w.top)));
  BitContainerT<EBlockType> blockTypes;
  ASSERT_TRUE(Ok(top->GetType(blockTypes)));
  EXPECT_EQ(blockTypes, (BitContainerT<EBlockType>{eBlockTypeSchematic, eBlockTypeSheets}));
  String value;
  ASSERT_TRUE(Ok(top->GetAttribute("ReuseBlock", value)));
  EXPECT_EQ(value, "TRUE");

  // The sheet group and its owner.
  ListT<GroupInfo> groups;
  ASSERT_TRUE(Ok(top->GetListOwnedGroups(groups, eGroupTypeSheet)));
  EXPECT_EQ(groups, (ListT<GroupInfo>{{w.sheet, "1", eGroupTypeSheet, w.top}}));
  ContainerT<IGroup const> sheet;
  ASSERT_TRUE(Ok(uid.GetGroup(sheet, w.sheet)));
  ListAttribute attributes;
  ASSERT_TRUE(Ok(sheet->GetAttributes(attributes)));
  EXPECT_EQ(Texts(attributes), (std::vector<std::string>{"2:ID=1", "1:CUSTOM_ORDER=0"}));

  // Definitions: types, pins, attributes, child block.
  ListT<CompInfo> found;
  ASSERT_TRUE(Ok(snapshot->FindCompDefinition(found, "lib", "res.1", "", {eSearchDefault})));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (CompInfo{"lib", "res.1", {{"res.1", w.res}}}));
  ContainerT<IComp const> res;
  ASSERT_TRUE(Ok(snapshot->GetCompDefinition(res, w.res)));
  IteratorT<IPin const> defPins;
  ASSERT_TRUE(Ok(res->GetIterPins(defPins)));
  EXPECT_EQ(Names(defPins), (std::vector<std::string>{"A", "B"}));
  ContainerT<IComp const> hier;
  ContainerT<IBlock const> child;
  ASSERT_TRUE(Ok(uid.GetComp(hier, w.hier)));
  ASSERT_TRUE(Ok(hier->GetChildBlock(child)));
  Index childIndex;
  child->GetIndex(childIndex);
  EXPECT_EQ(childIndex, w.child);

  // Instances: definition data shows through, own data follows it.
  IteratorT<IComp const> comps;
  ASSERT_TRUE(Ok(top->GetIterComps(comps, {eCompTypeAny})));
  EXPECT_EQ(Names(comps), (std::vector<std::string>{"res.1", "res.1", "sub.1"}));
  ASSERT_TRUE(Ok(top->GetIterComps(comps, {eCompTypeHierarchical})));
  EXPECT_EQ(comps.GetCount(), 1u);
  ContainerT<IComp const> r1, r2;
  ASSERT_TRUE(Ok(uid.GetComp(r1, w.r1)));
  ASSERT_TRUE(Ok(uid.GetComp(r2, w.r2)));
  String label, partition;
  ASSERT_TRUE(Ok(r1->GetLabel(label)));
  ASSERT_TRUE(Ok(r1->GetPartitionName(partition)));
  EXPECT_EQ(label + "/" + partition, "R1/lib");
  ASSERT_TRUE(Ok(r1->GetAttributes(attributes)));
  EXPECT_EQ(Texts(attributes), (std::vector<std::string>{"1:VALUE=10k", "2:VALUE=4k7"}));
  ASSERT_TRUE(Ok(r1->GetAttribute("VALUE", value, eAttrType1)));
  EXPECT_EQ(value, "10k");
  EForwardPCBFlag flag;
  ASSERT_TRUE(Ok(r1->GetInstanceForwardPCBFlag(flag)));
  EXPECT_EQ(flag, eForwardPCBFlag2);
  ListT<String> array;
  ASSERT_TRUE(Ok(r2->GetArray(array)));
  EXPECT_EQ(array, (ListT<String>{"R2__0", "R2__1"}));
  BitContainerT<ECompType> compTypes;
  ASSERT_TRUE(Ok(r2->GetType(compTypes)));
  EXPECT_EQ(compTypes, (BitContainerT<ECompType>{eCompTypeSymbol, eCompTypePhysical, eCompTypeArray}));
  ContainerT<IBlock const> parent;
  ASSERT_TRUE(Ok(r2->GetParentBlock(parent)));
  Index parentIndex;
  parent->GetIndex(parentIndex);
  EXPECT_EQ(parentIndex, w.top);

  // Instance pins mirror the definition's, with their own attributes.
  IteratorT<IPin const> pins;
  ASSERT_TRUE(Ok(r1->GetIterPins(pins)));
  EXPECT_EQ(Names(pins), (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(Ok(pins->GetAttributes(attributes)));
  EXPECT_EQ(Texts(attributes), (std::vector<std::string>{"1:#=1", "2:SIGNAL=VCC"}));
  BitContainerT<EPinType> pinTypes;
  ASSERT_TRUE(Ok(pins->GetType(pinTypes)));
  EXPECT_EQ(pinTypes, (BitContainerT<EPinType>{ePinTypeIn, ePinTypeFirstOfName}));
  ++pins;
  int32_t capacity = 0;
  ASSERT_TRUE(Ok(pins->GetArrayConnectionCapacity(capacity)));
  EXPECT_EQ(capacity, 4);

  // Nets and the bus.
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(top->GetIterNets(nets)));
  EXPECT_EQ(Names(nets), (std::vector<std::string>{"CLK", "D0"}));
  bool global = false;
  ASSERT_TRUE(Ok(nets->IsGlobal(global)));
  EXPECT_TRUE(global);
  ASSERT_TRUE(Ok(nets->GetAttributes(attributes)));
  EXPECT_EQ(Texts(attributes), (std::vector<std::string>{"2:RATE=10M", "3:RATE=20M"}));
  ContainerT<IBus const> bus;
  ASSERT_TRUE(Ok(uid.GetBus(bus, w.bus)));
  ASSERT_TRUE(Ok(bus->GetAttribute("___Signals", value)));
  EXPECT_EQ(value, "0,1");
  IteratorT<INet const> busNets;
  ASSERT_TRUE(Ok(bus->GetIterNetsConnected(busNets)));
  EXPECT_EQ(Names(busNets), (std::vector<std::string>{"D0", "CLK"}));
  IteratorT<IBus const> netBuses;
  ASSERT_TRUE(Ok(nets->GetIterBusesConnected(netBuses)));
  EXPECT_EQ(Names(netBuses), (std::vector<std::string>{"D[0:1]"}));

  SnapshotInfo info;
  ASSERT_TRUE(Ok(snapshot->GetInfo(info)));
  EXPECT_EQ(info.name, "main");
  // A sub-client joins the same session by the recorded path.
  PellanPI sub;
  ASSERT_TRUE(Ok(sub.AttachSubClient(info.database, "BlockCache")));
  ContainerT<ISnapshot const> again;
  ASSERT_TRUE(Ok(sub.GetSnapshotByName(again, "main")));
  SnapshotInfo subInfo;
  ASSERT_TRUE(Ok(again->GetInfo(subInfo)));
  EXPECT_EQ(subInfo.gindex, info.gindex);
  EXPECT_TRUE(Ok(sub.DetachSubClient()));
}

TEST_F(DesignTest, DefinitionPinsAreMirroredInEveryInstance) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  Written w = Write(locked);
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot->GetUIDManager(uid)));
  ContainerT<IComp const> res;
  MutableContainerT<IComp> def;
  ASSERT_TRUE(Ok(uid.GetComp(res, w.res)));
  ASSERT_TRUE(Ok(LockerT<IComp>::Lock(res, def)));

  MutableContainerT<IPin> c;
  ASSERT_TRUE(Ok(def->AddPin(c, "C", {ePinTypeBi})));
  Index a, cIndex;
  c->GetIndex(cIndex);
  IteratorT<IPin const> defPins;
  ASSERT_TRUE(Ok(def->GetIterPins(defPins)));
  defPins->GetIndex(a);
  ASSERT_TRUE(Ok(def->RemovePin(a)));
  for (Index instance : {w.r1, w.r2}) {
    ContainerT<IComp const> comp;
    ASSERT_TRUE(Ok(uid.GetComp(comp, instance)));
    IteratorT<IPin const> pins;
    ASSERT_TRUE(Ok(comp->GetIterPins(pins)));
    EXPECT_EQ(Names(pins), (std::vector<std::string>{"B", "C"}));
    Index definitionPin;
    ++pins;
    ASSERT_TRUE(Ok(pins->GetDefinitionIndex(definitionPin)));
    EXPECT_EQ(definitionPin, cIndex);
  }
  ListT<Index> instances;
  ASSERT_TRUE(Ok(def->GetListInstances(instances)));
  EXPECT_EQ(instances, (ListT<Index>{w.r1, w.r2}));

  // Removing the definition removes its instances and their pins.
  IteratorT<IPin const> r1Pins;
  ContainerT<IComp const> r1;
  ASSERT_TRUE(Ok(uid.GetComp(r1, w.r1)));
  ASSERT_TRUE(Ok(r1->GetIterPins(r1Pins)));
  ASSERT_TRUE(Ok(locked->RemoveCompDefinition(w.res)));
  EXPECT_FALSE(r1.IsValid());
  EXPECT_FALSE(r1Pins->IsValid());
  ContainerT<IComp const> gone;
  EXPECT_TRUE(Fails(uid.GetComp(gone, w.r2), eCategoryModel, eCodeNoObject));
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(uid.GetBlock(top, w.top)));
  IteratorT<IComp const> comps;
  ASSERT_TRUE(Ok(top->GetIterComps(comps, {})));
  EXPECT_EQ(comps.GetCount(), 1u);
}

TEST_F(DesignTest, NamesAreUniqueAndFoundAsAsked) {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  MutableContainerT<IBlock> a, b, c;
  ASSERT_TRUE(Ok(locked->AddBlock(a, "Top", false)));
  ASSERT_TRUE(Ok(locked->AddBlock(b, "TOP", false)));  // names compare byte-wise
  EXPECT_TRUE(Fails(locked->AddBlock(c, "Top", false), eCategoryModel, eCodeNameExists));
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_TRUE(Fails(locked->AddBlock(c, "", false), eCategoryModel, eCodeInvalidArgument));
  EXPECT_TRUE(Fails(b->SetName("Top"), eCategoryModel, eCodeNameExists));
  EXPECT_TRUE(Ok(b->SetName("TOP")));  // its own name
  ASSERT_TRUE(Ok(b->SetName("other")));

  struct Case {
    const char* name;
    BitContainerT<ESearchParams> params;
    size_t count;
  };
  for (const Case& k : {Case{"Top", {eSearchDefault}, 1}, Case{"top", {eSearchDefault}, 0},
                        Case{"top", {eSearchDefault, eSearchIgnoreCase}, 1}, Case{"OTHER", {eSearchIgnoreCase}, 1},
                        Case{"", {eSearchIgnoreCase}, 0}}) {
    ListT<BlockInfo> found;
    ASSERT_TRUE(Ok(snapshot->FindBlock(found, k.name, k.params)));
    EXPECT_EQ(found.size(), k.count) << k.name;
  }
  // Past a few blocks the names are looked up through a map, kept as a
  // block is renamed: it is found by its new name only, in creation order
  // among the names that fold alike.
  MutableContainerT<IBlock> e;
  ASSERT_TRUE(Ok(locked->AddBlock(e, "zed", false)));
  for (int i = 0; i < 8; ++i) {
    MutableContainerT<IBlock> more;
    ASSERT_TRUE(Ok(locked->AddBlock(more, "b" + std::to_string(i), false)));
  }
  ListT<BlockInfo> folded;
  ASSERT_TRUE(Ok(snapshot->FindBlock(folded, "ZED", {eSearchIgnoreCase})));
  EXPECT_EQ(folded.size(), 1u);
  ASSERT_TRUE(Ok(e->SetName("tOP")));
  Index aIndex, eIndex;
  a->GetIndex(aIndex);
  e->GetIndex(eIndex);
  ASSERT_TRUE(Ok(snapshot->FindBlock(folded, "TOP", {eSearchIgnoreCase})));
  EXPECT_EQ(folded, (ListT<BlockInfo>{{aIndex, "Top"}, {eIndex, "tOP"}}));
  for (const Case& k : {Case{"tOP", {eSearchDefault}, 1}, Case{"zed", {eSearchIgnoreCase}, 0},
                        Case{"B7", {eSearchIgnoreCase}, 1}}) {
    ListT<BlockInfo> found;
    ASSERT_TRUE(Ok(snapshot->FindBlock(found, k.name, k.params)));
    EXPECT_EQ(found.size(), k.count) << k.name;
  }

  MutableContainerT<IComp> d1, d2, d3;
  ASSERT_TRUE(Ok(locked->AddCompDefinition(d1, "lib", "and.1", "and.1", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(d2, "other", "and.1", "and.1", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(locked->AddCompDefinition(d3, "lib", "and.1", "alt", {eCompTypeSymbol})));
  EXPECT_TRUE(Fails(locked->AddCompDefinition(d3, "lib", "and.1", "and.1", {}), eCategoryModel, eCodeNameExists));
  EXPECT_TRUE(Fails(d3->SetViewName("and.1"), eCategoryModel, eCodeNameExists));
  struct DefCase {
    const char *partition, *name, *view;
    BitContainerT<ESearchParams> params;
    size_t entries, views;
  };
  for (const DefCase& k : {DefCase{"", "and.1", "", {}, 2, 3}, DefCase{"lib", "and.1", "", {}, 1, 2},
                           DefCase{"lib", "and.1", "alt", {}, 1, 1}, DefCase{"LIB", "AND.1", "", {}, 0, 0},
                           DefCase{"LIB", "AND.1", "", {eSearchIgnoreCase}, 1, 2}}) {
    ListT<CompInfo> found;
    ASSERT_TRUE(Ok(snapshot->FindCompDefinition(found, k.partition, k.name, k.view, k.params)));
    size_t views = 0;
    for (const CompInfo& info : found) views += info.views.size();
    EXPECT_EQ(found.size(), k.entries) << k.partition << "/" << k.name << "/" << k.view;
    EXPECT_EQ(views, k.views) << k.partition << "/" << k.name << "/" << k.view;
  }

  // Instances are found by label.
  MutableContainerT<IComp> u1, u2;
  ASSERT_TRUE(Ok(a->AddComp(u1, d1, "U1")));
  ASSERT_TRUE(Ok(a->AddComp(u2, d2, "u1")));
  ListT<CompInfo> byLabel;
  ASSERT_TRUE(Ok(a->FindComp(byLabel, "U1", {})));
  ASSERT_EQ(byLabel.size(), 1u);
  Index u1Index;
  u1->GetIndex(u1Index);
  EXPECT_EQ(byLabel[0].views[0].index, u1Index);
  ASSERT_TRUE(Ok(a->FindComp(byLabel, "U1", {eSearchIgnoreCase})));
  EXPECT_EQ(byLabel.size(), 2u);
  // An empty label finds the unlabelled instances.
  MutableContainerT<IComp> unlabelled;
  ASSERT_TRUE(Ok(a->AddComp(unlabelled, d1, "")));
  ASSERT_TRUE(Ok(a->FindComp(byLabel, "", {})));
  ASSERT_EQ(byLabel.size(), 1u);
  Index unlabelledIndex;
  unlabelled->GetIndex(unlabelledIndex);
  EXPECT_EQ(byLabel[0].views[0].index, unlabelledIndex);
}

TEST_F(DesignTest, EmptyAndStaleHandlesFailWithResults) {
  ContainerT<IBlock const> empty;
  String name;
  EXPECT_TRUE(Fails(empty->GetName(name), eCategoryModel, eCodeEmptyHandle));
  EXPECT_FALSE(empty.IsValid());
  MutableContainerT<INet> noNet;
  EXPECT_TRUE(Fails(noNet->SetLabel("x"), eCategoryModel, eCodeEmptyHandle));
  IteratorT<IComp const> noComps;
  EXPECT_FALSE(noComps.IsValid());
  EXPECT_TRUE(Fails(noComps->GetLabel(name), eCategoryModel, eCodeEmptyHandle));
  MutableContainerT<IBlock> locked;
  EXPECT_TRUE(Fails(LockerT<IBlock>::Lock(empty, locked), eCategoryModel, eCodeEmptyHandle));
  IUIDManager none;
  EXPECT_TRUE(Fails(none.GetBlock(empty, Index(1)), eCategoryModel, eCodeEmptyHandle));
  PellanPI closed;
  ContainerT<ISnapshot const> snapshot;
  EXPECT_TRUE(Fails(closed.GetSnapshotByName(snapshot, "main"), eCategoryIo, eCodeClosed));

  PellanPI db;
  MutableContainerT<ISnapshot> main;
  OpenMain(db, snapshot, main);
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(main->AddBlock(block, "b", false)));
  MutableContainerT<INet> net, copy;
  ASSERT_TRUE(Ok(block->AddNet(net, "N", {})));
  copy = net;
  ASSERT_TRUE(Ok(LockerT<INet>::UnLock(net)));
  EXPECT_TRUE(net.IsEmpty());
  EXPECT_TRUE(Fails(copy->SetLabel("M"), eCategoryLock, eCodeNotLocked));
  EXPECT_TRUE(Fails(LockerT<INet>::UnLock(copy), eCategoryLock, eCodeNotLocked));

  // Wrong kinds and foreign Indexes answer code 141.
  Index blockIndex, netIndex;
  block->GetIndex(blockIndex);
  copy->GetIndex(netIndex);
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot->GetUIDManager(uid)));
  ContainerT<IComp const> comp;
  EXPECT_TRUE(Fails(uid.GetComp(comp, blockIndex), eCategoryModel, eCodeNoObject));
  EXPECT_TRUE(Fails(block->RemoveComp(netIndex), eCategoryModel, eCodeNoObject));
  EXPECT_TRUE(Fails(uid.GetComp(comp, Index()), eCategoryModel, eCodeNoObject));
  MutableContainerT<ISnapshot> second;
  ASSERT_TRUE(Ok(db.AddSnapshot(second, "second")));
  IUIDManager otherUid;
  ASSERT_TRUE(Ok(second->GetUIDManager(otherUid)));
  ContainerT<INet const> foreign;
  EXPECT_TRUE(Fails(otherUid.GetNet(foreign, netIndex), eCategoryModel, eCodeNoObject));
  MutableContainerT<IGroup> foreignOwned;
  EXPECT_TRUE(Fails(second->AddGroup(foreignOwned, "1", eGroupTypeSheet, blockIndex), eCategoryModel, eCodeNoObject));
  EXPECT_TRUE(Fails(db.AddSnapshot(second, "second"), eCategoryModel, eCodeNameExists));

  // Operations of the other kind of component are refused.
  MutableContainerT<IComp> def, inst;
  ASSERT_TRUE(Ok(main->AddCompDefinition(def, "", "d.1", "", {})));
  ASSERT_TRUE(Ok(block->AddComp(inst, def, "I1")));
  MutableContainerT<IPin> pin;
  EXPECT_TRUE(Fails(inst->AddPin(pin, "P", {}), eCategoryModel, eCodeWrongKind));
  EXPECT_TRUE(Fails(inst->SetAttribute("VALUE", "1", eAttrType1), eCategoryModel, eCodeWrongKind));
  EXPECT_TRUE(Fails(def->SetInstanceForwardPCBFlag(eForwardPCBFlag1), eCategoryModel, eCodeWrongKind));
  EXPECT_TRUE(Fails(inst->SetAttribute("", "1", eAttrType2), eCategoryModel, eCodeInvalidArgument));
  ContainerT<IBlock const> noChild;
  EXPECT_TRUE(Fails(inst->GetChildBlock(noChild), eCategoryModel, eCodeNotFound));

  // Handles left over after the close answer that the database is closed.
  ASSERT_TRUE(Ok(db.ClosePellan()));
  EXPECT_TRUE(Fails(block->GetName(name), eCategoryIo, eCodeClosed));
  EXPECT_FALSE(block.IsValid());
}

// A transaction that uses more rows than the row cache keeps: between calls
// the rows used least lately go and about half the bound stays, so that the
// rows a store reads back (those it wrote last) are still there; every row
// reads back as written, by Index and through its block's listing, and the
// transaction commits whole. The rows it added raise its bound by up to
// half; a read scope (a load) and a transaction that only reads (a store
// again) keep to the bound itself.
TEST_F(DbTest, RowCacheKeepsTheRowsUsedLatelyPastItsBound) {
  constexpr int kNets = 3000;
  constexpr size_t kBound = 400;
  {
    Opened o;
    Open(o);
    std::shared_ptr<detail::Session> session;
    detail::RowStore* bounded = BoundRows(path_, kBound, session);
    ASSERT_NE(bounded, nullptr);
    detail::RowStore& rows = *bounded;
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(o.locked->AddBlock(top, "top", false)));
    ASSERT_TRUE(Ok(o.snapshot->BeginWholeTransaction()));
    std::vector<Index> made;
    size_t most = 0;
    for (int i = 0; i < kNets; ++i) {
      MutableContainerT<INet> net;
      ASSERT_TRUE(Ok(top->AddNet(net, "n" + std::to_string(i), {eNetTypeSignal})));
      made.emplace_back();
      ASSERT_TRUE(Ok(net->GetIndex(made.back())));
      if (i > 0) {
        // A store reads back what it wrote last.
        ContainerT<INet const> previous;
        ASSERT_TRUE(Ok(o.uid.GetNet(previous, made[size_t(i) - 1])));
      }
      most = std::max(most, rows.CachedRows());
      // Never all at once: the nets made lately stay from the first trim on.
      if (i >= int(kBound / 8)) {
        ASSERT_TRUE(rows.CachesRow(made[size_t(i) - kBound / 8])) << i;
      }
    }
    // The bound, raised by half for the rows added, holds between calls (a
    // call may pass it by its own rows).
    EXPECT_LE(most, kBound + kBound / 2 + 8);
    EXPECT_GT(most, kBound + kBound / 4);
    // The nets made last are all still cached, the first long gone.
    for (size_t i = made.size() - kBound / 8; i < made.size(); ++i) EXPECT_TRUE(rows.CachesRow(made[i])) << i;
    EXPECT_FALSE(rows.CachesRow(made.front()));
    for (int i = 0; i < kNets; i += 7) {
      ContainerT<INet const> net;
      ASSERT_TRUE(Ok(o.uid.GetNet(net, made[size_t(i)])));
      String label;
      ASSERT_TRUE(Ok(net->GetLabel(label)));
      ASSERT_EQ(label, "n" + std::to_string(i));
    }
    IteratorT<INet const> nets;
    ASSERT_TRUE(Ok(top->GetIterNets(nets)));
    ASSERT_EQ(nets.GetCount(), size_t(kNets));
    ASSERT_TRUE(Ok(o.snapshot->CommitTransaction()));
    // A transaction begun right after counts only the rows it adds itself.
    most = 0;
    ASSERT_TRUE(Ok(o.snapshot->BeginTransaction()));
    for (size_t i = 0; i < made.size(); ++i) {
      ContainerT<INet const> net;
      ASSERT_TRUE(Ok(o.uid.GetNet(net, made[i])));
      most = std::max(most, rows.CachedRows());
    }
    EXPECT_LE(most, kBound + 8);
    ASSERT_TRUE(Ok(o.snapshot->CommitTransaction()));
    most = 0;
    {
      ReadScope scope(o.snapshot);
      for (size_t i = 0; i < made.size(); ++i) {
        ContainerT<INet const> net;
        String label;
        ASSERT_TRUE(Ok(o.uid.GetNet(net, made[i])));
        ASSERT_TRUE(Ok(net->GetLabel(label)));
        ASSERT_EQ(label, "n" + std::to_string(i));
        most = std::max(most, rows.CachedRows());
      }
    }
    EXPECT_LE(most, kBound + 8);
    most = 0;
    ASSERT_TRUE(Ok(o.snapshot->BeginTransaction()));
    for (size_t i = 0; i < made.size(); ++i) {
      ContainerT<INet const> net;
      String label;
      ASSERT_TRUE(Ok(o.uid.GetNet(net, made[i])));
      ASSERT_TRUE(Ok(net->GetLabel(label)));
      most = std::max(most, rows.CachedRows());
    }
    EXPECT_LE(most, kBound + 8);
    ASSERT_TRUE(Ok(o.snapshot->CommitTransaction()));
    session->Leave(true);
  }
  // The file holds every net.
  Opened again;
  Open(again);
  ListT<BlockInfo> found;
  ASSERT_TRUE(Ok(again.snapshot->FindBlock(found, "top", BitContainerT<ESearchParams>{eSearchDefault})));
  ASSERT_EQ(found.size(), 1u);
  ContainerT<IBlock const> block;
  ASSERT_TRUE(Ok(again.uid.GetBlock(block, found[0].index)));
  IteratorT<INet const> nets;
  ASSERT_TRUE(Ok(block->GetIterNets(nets)));
  EXPECT_EQ(Names(nets).size(), size_t(kNets));
}

// A statement used again keeps what it was bound with: rows whose texts and
// numbers change or stay from one to the next (empty, short and long texts,
// levels, types) read back from the file as written, in random orders.
TEST_F(DbTest, RowsWhoseValuesChangeOrStayFromRowToRowReadBackAsWritten) {
  std::mt19937 random(20261217);
  const std::vector<std::string> texts = {"", "", "U1", "a long label of a part", "x"};
  const std::vector<std::string> values = {"1", "1", "10k", "a value longer than eight", "x"};
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  struct Made {
    Index index;
    std::string label;
    ListAttribute attributes;
    BitContainerT<ENetType> types;
  };
  std::vector<Made> comps, nets;
  {
    Opened o;
    Open(o);
    MutableContainerT<IComp> def;
    ASSERT_TRUE(Ok(o.locked->AddCompDefinition(def, "lib", "res.1", "res.1", {eCompTypeSymbol})));
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(o.locked->AddBlock(top, "top", false)));
    ASSERT_TRUE(Ok(o.locked->BeginTransaction()));  // one synced commit, not 200
    for (int i = 0; i < 200; ++i) {
      Made m;
      m.label = pick(texts);
      if (random() % 2) {
        MutableContainerT<IComp> comp;
        ASSERT_TRUE(Ok(top->AddComp(comp, def, m.label)));
        for (int a = int(random() % 4); a > 0; --a)
          m.attributes.push_back(Attribute("A" + std::to_string(a), pick(values), eAttrType2));
        ASSERT_TRUE(Ok(comp->SetAttributes(m.attributes)));
        comp->GetIndex(m.index);
        comps.push_back(m);
      } else {
        m.label = "n" + std::to_string(i) + pick(texts);
        m.types = random() % 2 ? BitContainerT<ENetType>{eNetTypeSignal} : BitContainerT<ENetType>{eNetTypeSignal, eNetTypeDrawn};
        MutableContainerT<INet> net;
        ASSERT_TRUE(Ok(top->AddNet(net, m.label, m.types)));
        net->GetIndex(m.index);
        nets.push_back(m);
      }
    }
    ASSERT_TRUE(Ok(o.locked->CommitTransaction()));
    ASSERT_TRUE(Ok(o.db.ClosePellan()));
  }
  PellanPI db;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "reader", false))));
  ContainerT<ISnapshot const> snapshot;
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot->GetUIDManager(uid)));
  std::shuffle(comps.begin(), comps.end(), random);
  for (const Made& m : comps) {
    ContainerT<IComp const> comp;
    ASSERT_TRUE(Ok(uid.GetComp(comp, m.index)));
    String label;
    ListAttribute attributes;
    ASSERT_TRUE(Ok(comp->GetLabel(label)));
    ASSERT_TRUE(Ok(comp->GetAttributes(attributes)));
    EXPECT_EQ(label, m.label);
    EXPECT_EQ(Texts(attributes), Texts(m.attributes));
  }
  std::shuffle(nets.begin(), nets.end(), random);
  for (const Made& m : nets) {
    ContainerT<INet const> net;
    ASSERT_TRUE(Ok(uid.GetNet(net, m.index)));
    String label;
    BitContainerT<ENetType> types;
    ASSERT_TRUE(Ok(net->GetLabel(label)));
    ASSERT_TRUE(Ok(net->GetType(types)));
    EXPECT_EQ(label, m.label);
    EXPECT_EQ(types, m.types);
  }
}

// A store's later jobs walk the components and pins its first jobs wrote,
// long dropped from the row cache, in the order they were written: a row
// missed just past one missed before comes back with the rows that follow it
// and their pins' connections. Every pin then connects as it should, before
// and after the commit, and the cache keeps to its bound (raised by the rows
// the transaction added).
TEST_F(DbTest, RowsWalkedPastTheCacheComeBackAStretchAtATime) {
  constexpr int kComps = 400;
  constexpr size_t kBound = 320;  // stretches of 5 rows
  std::vector<std::array<Index, 2>> pins(kComps);  // A and B of each component
  std::vector<Index> nets(kComps);
  // Net i joins pin A of component i and pin B of component i + 1.
  const auto expected = [&](int comp, int pin) {
    std::vector<Index> out;
    if (pin == 0) out.push_back(nets[size_t(comp)]);
    if (pin == 1 && comp > 0) out.push_back(nets[size_t(comp) - 1]);
    return out;
  };
  const auto connected = [&](IUIDManager& uid, const Index& index) {
    std::vector<Index> out;
    ContainerT<IPin const> pin;
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(uid.GetPin(pin, index)));
    EXPECT_TRUE(Ok(pin->GetIterNetsConnected(it)));
    for (; it.IsValid(); ++it) {
      out.emplace_back();
      EXPECT_TRUE(Ok(it->GetIndex(out.back())));
    }
    return out;
  };
  {
    Opened o;
    Open(o);
    std::shared_ptr<detail::Session> session;
    detail::RowStore* bounded = BoundRows(path_, kBound, session);
    ASSERT_NE(bounded, nullptr);
    detail::RowStore& rows = *bounded;
    MutableContainerT<IBlock> top;
    MutableContainerT<IComp> gate;
    MutableContainerT<IPin> a, b;
    ASSERT_TRUE(Ok(o.locked->AddBlock(top, "top", false)));
    ASSERT_TRUE(Ok(o.locked->AddCompDefinition(gate, "lib", "gate.1", "gate.1", {eCompTypeSymbol})));
    ASSERT_TRUE(Ok(gate->AddPin(a, "A", {ePinTypeIn})));
    ASSERT_TRUE(Ok(gate->AddPin(b, "B", {ePinTypeIn})));
    ASSERT_TRUE(Ok(o.snapshot->BeginWholeTransaction()));
    for (int i = 0; i < kComps; ++i) {
      MutableContainerT<IComp> comp;
      ASSERT_TRUE(Ok(top->AddComp(comp, gate, "U" + std::to_string(i))));
      IteratorT<IPin const> it;
      ASSERT_TRUE(Ok(comp->GetIterPins(it)));
      for (size_t p = 0; p < 2; ++p, ++it) {
        ASSERT_TRUE(Ok(it->GetIndex(pins[size_t(i)][p])));
      }
    }
    ASSERT_FALSE(rows.CachesRow(pins[0][0]));
    size_t most = 0;
    for (int i = 0; i < kComps; ++i) {
      MutableContainerT<INet> net;
      ASSERT_TRUE(Ok(top->AddNet(net, "N" + std::to_string(i), {eNetTypeSignal})));
      ASSERT_TRUE(Ok(net->GetIndex(nets[size_t(i)])));
      ListT<Index> joined{pins[size_t(i)][0]};
      if (i + 1 < kComps) joined.push_back(pins[size_t(i) + 1][1]);
      ASSERT_TRUE(Ok(net->ConnectPins(joined)));
      most = std::max(most, rows.CachedRows());
    }
    EXPECT_LE(most, kBound + kBound / 2 + 16);  // raised by half for the rows added
    // Read back again, from the start: a stretch holds the next pins, so
    // that at most one in three is missed (each was before).
    size_t missed = 0;
    for (int i = 0; i < kComps; ++i) {
      for (int p = 0; p < 2; ++p) {
        missed += rows.CachesRow(pins[size_t(i)][size_t(p)]) ? 0 : 1;
        ASSERT_EQ(connected(o.uid, pins[size_t(i)][size_t(p)]), expected(i, p)) << i;
      }
    }
    EXPECT_GT(missed, 0u);
    EXPECT_LE(missed, size_t(2 * kComps / 3));
    ASSERT_TRUE(Ok(o.snapshot->CommitTransaction()));
    session->Leave(true);
  }
  Opened again;
  Open(again);
  for (int i = 0; i < kComps; ++i) {
    for (int p = 0; p < 2; ++p) {
      ASSERT_EQ(connected(again.uid, pins[size_t(i)][size_t(p)]), expected(i, p)) << i;
    }
  }
}

// A pin's connections read the same from the row cache as from the file,
// whatever they were before: none, one net (held in the cache's entry),
// several, and holes.
TEST_F(DbTest, PinConnectionsReadTheSameCachedAndFromTheFile) {
  Opened o;
  Open(o);
  std::shared_ptr<detail::Session> session;
  ASSERT_TRUE(Ok(detail::Session::Join(path_, false, {}, true, session)));
  detail::RowStore& rows = session->Rows();
  MutableContainerT<IBlock> top;
  MutableContainerT<IComp> gate, comp;
  MutableContainerT<IPin> a;
  MutableContainerT<INet> net1, net2;
  ASSERT_TRUE(Ok(o.locked->AddBlock(top, "top", false)));
  ASSERT_TRUE(Ok(o.locked->AddCompDefinition(gate, "lib", "gate.1", "gate.1", {eCompTypeSymbol})));
  ASSERT_TRUE(Ok(gate->AddPin(a, "A", {ePinTypeIn})));
  ASSERT_TRUE(Ok(top->AddComp(comp, gate, "U1")));
  ASSERT_TRUE(Ok(top->AddNet(net1, "N1", {eNetTypeSignal})));
  ASSERT_TRUE(Ok(top->AddNet(net2, "N2", {eNetTypeSignal})));
  Index pin, n1, n2, hole;
  IteratorT<IPin const> it;
  ASSERT_TRUE(Ok(comp->GetIterPins(it)));
  ASSERT_TRUE(Ok(it->GetIndex(pin)));
  ASSERT_TRUE(Ok(net1->GetIndex(n1)));
  ASSERT_TRUE(Ok(net2->GetIndex(n2)));
  // Each written over the one before, the cache's entry kept between them.
  const std::vector<std::vector<Index>> lists = {
      {n1}, {n2}, {}, {n2}, {n1, n2}, {n1}, {hole, n2}, {n2, hole, n1}, {n1}, {},
  };
  ASSERT_TRUE(Ok(o.snapshot->BeginTransaction()));
  for (size_t i = 0; i < lists.size(); ++i) {
    ASSERT_TRUE(Ok(rows.WritePinSlots(pin, lists[i])));
    std::vector<Index> cached{n1, n1, n1}, read{n1, n1, n1};
    ASSERT_TRUE(Ok(rows.PinSlots(pin, cached)));
    EXPECT_EQ(cached, lists[i]) << i;
    rows.Clear();
    ASSERT_TRUE(Ok(rows.PinSlots(pin, read)));  // from the file, and cached again
    EXPECT_EQ(read, lists[i]) << i;
  }
  ASSERT_TRUE(Ok(o.snapshot->CommitTransaction()));
  session->Leave(true);
}

// A block's groups, a group's views and the objects they draw, and a block's
// default configuration are answered from the caches for objects added
// through them, and what a view draws from its cached records. Random adds,
// owner changes, drawings, removals and cache bounds within
// a transaction: every answer is the file's (read again with the caches
// dropped).
TEST_F(DbTest, WhatRefersToNewObjectsIsAnsweredAsTheFileHoldsIt) {
  std::mt19937 random(20261218);
  Opened o;
  Open(o);
  std::shared_ptr<detail::Session> session;
  detail::RowStore* bounded = BoundRows(path_, 1000000, session);
  ASSERT_NE(bounded, nullptr);
  detail::RowStore& rows = *bounded;
  MutableContainerT<IComp> def;
  ASSERT_TRUE(Ok(o.locked->AddCompDefinition(def, "lib", "res.1", "res.1", {eCompTypeSymbol})));
  struct Sheet {
    std::string name;
    MutableContainerT<IBlock> block;
    MutableContainerT<IComp> comp;
  };
  std::vector<Sheet> sheets;
  std::vector<MutableContainerT<IGroup>> groups;
  std::vector<std::pair<size_t, MutableContainerT<IBlockViewQrl>>> views;  // with their sheet
  const auto addSheet = [&] {
    Sheet s{"b" + std::to_string(sheets.size()), {}, {}};
    ASSERT_TRUE(Ok(o.locked->AddBlock(s.block, s.name, false)));
    ASSERT_TRUE(Ok(s.block->AddComp(s.comp, def, "U1")));
    sheets.push_back(s);
  };
  const auto blockOf = [&](size_t i) {
    Index index;
    EXPECT_TRUE(Ok(sheets[i].block->GetIndex(index)));
    return index;
  };
  // Made before the transaction and no longer cached: answered by the file.
  addSheet();
  rows.Clear();
  // Every answer, as text.
  const auto answers = [&] {
    std::vector<std::string> out;
    for (size_t i = 0; i < sheets.size(); ++i) {
      ListT<GroupInfo> owned;
      EXPECT_TRUE(Ok(sheets[i].block->GetListOwnedGroups(owned, eGroupTypeSheet)));
      std::string text = sheets[i].name + " owns";
      for (const GroupInfo& g : owned) text += " " + std::to_string(g.index.ToUInt64());
      ContainerT<IConfig const> config;
      Index configIndex;
      if (o.snapshot->GetDefaultConfig(config, sheets[i].name).IsSuccess()) {
        EXPECT_TRUE(Ok(config->GetIndex(configIndex)));
      }
      out.push_back(text + " config " + std::to_string(configIndex.ToUInt64()));
    }
    for (const auto& group : groups) {
      ListT<Index> members;
      EXPECT_TRUE(Ok(group->GetListObjects(members)));
      std::string text = "members";
      for (const Index& m : members) text += " " + std::to_string(m.ToUInt64());
      out.push_back(text);
    }
    return out;
  };
  ASSERT_TRUE(Ok(o.snapshot->BeginTransaction()));
  for (int step = 0; step < 600; ++step) {
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    // Mostly one of the last few: those made since the caches were last
    // dropped.
    const auto recent = [&](size_t n) { return n > 3 && pick(4) != 0 ? n - 1 - pick(3) : pick(n); };
    switch (pick(8)) {
      case 0:
        addSheet();
        break;
      case 1: {
        MutableContainerT<IGroup> group;
        const Index owner = pick(4) == 0 ? Index() : blockOf(recent(sheets.size()));
        ASSERT_TRUE(Ok(o.locked->AddGroup(group, "g" + std::to_string(groups.size()), eGroupTypeSheet, owner)));
        groups.push_back(group);
        break;
      }
      case 2:
        if (!groups.empty()) {
          EXPECT_TRUE(Ok(groups[recent(groups.size())]->SetOwner(blockOf(recent(sheets.size())))));
        }
        break;
      case 3:
        if (!groups.empty()) {
          const size_t s = recent(sheets.size());
          MutableContainerT<IBlockViewQrl> view;
          if (IBlockViewQrl::Add(view, sheets[s].block, groups[recent(groups.size())]).IsSuccess())
            views.emplace_back(s, view);
        }
        break;
      case 4:
        if (!views.empty()) {
          auto& [s, view] = views[recent(views.size())];
          EXPECT_TRUE(Ok(view->SetCompData(sheets[s].comp, CompDataQrl{int32_t(step), 0, 0, 1.0f, 1})));
        }
        break;
      case 5: {
        MutableContainerT<IConfig> config;
        (void)o.locked->AddDefaultConfig(config, sheets[recent(sheets.size())].name);  // refused for the second
        break;
      }
      case 6:
        // Now and then the caches keep few rows, and the refs they drop no
        // longer count as added through them.
        rows.SetBounds(pick(2) == 0 ? 8 : 1000000, 1000000);
        break;
      case 7: {
        // A drawn component removed (its records with it) and another put in its place.
        Sheet& s = sheets[recent(sheets.size())];
        Index comp;
        ASSERT_TRUE(Ok(s.comp->GetIndex(comp)));
        ASSERT_TRUE(Ok(s.block->RemoveComp(comp)));
        ASSERT_TRUE(Ok(s.block->AddComp(s.comp, def, "U" + std::to_string(step))));
        break;
      }
    }
    if (step % 12 == 11) {
      const std::vector<std::string> cached = answers();
      rows.Clear();
      ASSERT_EQ(cached, answers()) << "step " << step;
    }
  }
  ASSERT_TRUE(Ok(o.snapshot->CommitTransaction()));
  session->Leave(true);
}

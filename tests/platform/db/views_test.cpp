// Views of the design database: a whole sheet written and read back from a
// reopened file; graphical nets and their nets; pin connection slots; group
// membership; and the refusals of the view calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/pellan_access.h"
#include "platform/db/session.h"
#include "tests/platform/db/db_fixture.h"
#include "support/command_child.h"

using namespace Pellan;

namespace {

// Only the text and x change from call to call; the other fields are fixed. Giving each display
// its own x makes a record stored under the wrong object or key show up as a failed comparison.
TextDataQrl ViewText(const std::string& s, int32_t x) { return TextDataQrl{s, x, 200, 8, 1, 0x1000003, "2", 6}; }

// x goes in twice, into the text's position and into the record's last field, so losing or mixing
// up either one breaks equality with the expected record.
AttrDataQrl Attr(const std::string& s, int32_t x) { return AttrDataQrl{ViewText(s, x), eVisibilityBoth, -1, 0, 0, x}; }

// Takes a different visibility from Attr, so a label read back as an attribute display would not
// compare equal. Component and pin labels pass segment -1; net and bus labels pass a number
// shifted left by 16.
LabelDataQrl ViewLabel(const std::string& s, int32_t segment) {
  LabelDataQrl l;
  l.text = ViewText(s, 7);
  l.visibility = eVisibilityValue;
  l.segment = segment;
  l.style = 2;
  return l;
}

// What a sheet holds, kept for the comparison after the reopen.
struct Sheet {
  // Indexes are kept instead of handles because the handles of Build go away with it; a test finds
  // the objects again by Index through its own IUIDManager. The vectors run in parallel: position
  // i of comps, pins1, nets and qrlNets belongs to the same round of building.
  Index block, group, view, definition, defPin1, defPin2;
  std::vector<Index> comps, pins1, nets, qrlNets;
  Index bus;
  // Computes the record afresh on each call, so writer and reader compare against one definition.
  // It reads pins1[i], which must be filled first. For i = 2 the joints are (0, 0) on the pin and
  // (102, 0) on nothing, joined by one segment; the name is N2, the label's segment 2 << 16 =
  // 131072, the id 102 and the joined name A2.
  NetDataQrl netData(size_t i) const {
    NetDataQrl n;
    n.style = {1, -1, 0, 2};
    n.segments.joints = {{0, 0, pins1[i]}, {int32_t(100 + i), 0, Index()}};
    n.segments.segments = {{0, 1}};
    n.name = "N" + std::to_string(i);
    n.label = ViewLabel(n.name, int32_t(i) << 16);
    n.id = int32_t(100 + i);
    n.joinedNames = {"A" + std::to_string(i)};
    return n;
  }
  // Needs comps, pins1 and nets filled. It covers less usual contents: a joint that names a
  // component instead of a pin, a segment running from joint 1 back to joint 0, and a signal, D1,
  // whose Index is empty.
  BusDataQrl busData() const {
    BusDataQrl b;
    b.segments.joints = {{0, 0, pins1[0]}, {0, 500, comps[1]}};
    b.segments.segments = {{1, 0}};
    b.signals = {"D0", "D1"};
    b.indexes = {nets[0], Index()};
    b.id = 55;
    return b;
  }
};

// Each test first calls Build, which writes the sheet through a connection of its own, then opens
// the file again and works from the Indexes in Sheet. A failed ASSERT inside a helper returns only
// from that helper, which is why the tests ask HasFatalFailure after each one.
class DbViews : public DbTest {
 protected:
  // The sheet's block, group and view, found through the snapshot's Indexes.
  void OpenView(const ContainerT<ISnapshot const>& snapshot, const Sheet& s, IUIDManager& uid,
                ContainerT<IBlock const>& block, ContainerT<IGroup const>& group,
                ContainerT<IBlockViewQrl const>& view) {
    // The order is fixed: the snapshot fills uid, uid finds the block and the group, and the view
    // is looked up by that pair.
    ASSERT_TRUE(Ok(snapshot->GetUIDManager(uid)));
    ASSERT_TRUE(Ok(uid.GetBlock(block, s.block)));
    ASSERT_TRUE(Ok(uid.GetGroup(group, s.group)));
    ASSERT_TRUE(Ok(IBlockViewQrl::Init(view, block, group)));
  }
  // A definition with two pins and a view; a sheet of three components,
  // three nets each with a graphical net, a bus, graphics and displays.
  void Build(Sheet& s) {
    // The database object and every handle below are locals, so they are destroyed when Build
    // returns. What a test sees afterwards has to come from the file.
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    // Everything down to the commit at the end is one transaction. A failed ASSERT on the way
    // returns before that commit.
    ASSERT_TRUE(Ok(locked->BeginTransaction()));

    MutableContainerT<IComp> def;
    ASSERT_TRUE(Ok(locked->AddCompDefinition(def, "lib", "and2.1", "and2.1", {eCompTypeSymbol})));
    MutableContainerT<IPin> p1, p2;
    ASSERT_TRUE(Ok(def->AddPin(p1, "A", {ePinTypeIn})));
    ASSERT_TRUE(Ok(def->AddPin(p2, "Y", {ePinTypeOut})));
    MutableContainerT<ICompViewQrl> cv;
    ASSERT_TRUE(Ok(ICompViewQrl::Add(cv, def)));
    // A definition has one view at most, so a second Add is refused. The refused call is given the
    // same cv, and the lines below go on working through it, so a refusal has to leave the
    // caller's handle usable.
    EXPECT_TRUE(Fails(ICompViewQrl::Add(cv, def), eCategoryModel, eCodeViewExists));
    ASSERT_TRUE(Ok(cv->SetData(CompDefDataQrl{10, 40, 30, 20})));
    ASSERT_TRUE(Ok(cv->SetPinData(p1, PinDataQrl{{}, 0, 10, 0, 0, 1, 1, 1})));
    ASSERT_TRUE(Ok(cv->SetPinData(p2, PinDataQrl{{}, 50, 10, 40, 10, 3, 0, 2})));
    // Only the first pin gets a label. The reading test relies on the second having none, to see
    // eCodeNotFound for a pin that exists and has other view data.
    ASSERT_TRUE(Ok(cv->SetPinLabel(p1, ViewLabel("A", -1))));
    ASSERT_TRUE(Ok(cv->SetPinAttr(p1, "#", "1", Attr("#=1", 3))));
    ASSERT_TRUE(Ok(cv->SetAttr("REFDES", "U?", Attr("REFDES=U?", 4))));
    MutableContainerT<IArcQrl> arc;
    // The arc goes into the definition's view and none into the sheet's, so the reading test can
    // tell that the two views keep their graphics apart.
    ASSERT_TRUE(Ok(cv->AddArc(arc, ArcDataQrl{{}, 0, 0, 5, 5, 10, 0})));
    ASSERT_TRUE(Ok(def->GetIndex(s.definition)));
    ASSERT_TRUE(Ok(p1->GetIndex(s.defPin1)));
    ASSERT_TRUE(Ok(p2->GetIndex(s.defPin2)));

    MutableContainerT<IBlock> block;
    ASSERT_TRUE(Ok(locked->AddBlock(block, "top", false)));
    MutableContainerT<IGroup> group;
    ASSERT_TRUE(Ok(locked->AddGroup(group, "1", eGroupTypeSheet)));
    // The block's Index has to be fetched before the next call, which hands it to the group as its
    // owner.
    ASSERT_TRUE(Ok(block->GetIndex(s.block)));
    ASSERT_TRUE(Ok(group->SetOwner(s.block)));
    ASSERT_TRUE(Ok(group->GetIndex(s.group)));
    MutableContainerT<IBlockViewQrl> view;
    // Made with its record, which reads back as if set after.
    ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, block, group, BlockDataQrl{4, 0, 0, 1100, 850})));
    // One view for each pair of block and group. As with the definition's view, the handle given
    // to the refused call is used again right after.
    EXPECT_TRUE(Fails(IBlockViewQrl::Add(view, block, group), eCategoryModel, eCodeViewExists));
    ASSERT_TRUE(Ok(view->GetIndex(s.view)));
    ASSERT_TRUE(Ok(view->SetGroupAttr(group, "TITLE", "Top", Attr("TITLE=Top", 5))));

    for (int i = 0; i < 3; ++i) {
      MutableContainerT<IComp> comp;
      ASSERT_TRUE(Ok(block->AddComp(comp, def, "U" + std::to_string(i))));
      // Place values follow from i: component 2 gets {200, 0, 2, 1.0f, 3}. A later test copies
      // exactly this record onto component 0 and expects these numbers.
      ASSERT_TRUE(Ok(view->SetCompData(comp, CompDataQrl{i * 100, 0, i, 1.0f, i + 1})));
      ASSERT_TRUE(Ok(view->SetCompLabel(comp, ViewLabel("U" + std::to_string(i), -1))));
      // Two displays of one attribute name, told apart by the value.
      ASSERT_TRUE(Ok(view->SetCompAttr(comp, "VALUE", "1k", Attr("VALUE=1k", i))));
      ASSERT_TRUE(Ok(view->SetCompAttr(comp, "VALUE", "2k", Attr("VALUE=2k", i + 10))));
      IteratorT<IPin const> pins;
      // A fresh iterator stands on the first pin, and that one is kept, so pins1 holds one pin for
      // each component.
      ASSERT_TRUE(Ok(comp->GetIterPins(pins)));
      Index pin;
      ASSERT_TRUE(Ok(pins->GetIndex(pin)));
      // The instance pin's display has the same name and value as the one on the definition's pin,
      // but x is 20 + i instead of 3. A lookup that confused the two pins or their views would
      // return the wrong x.
      ASSERT_TRUE(Ok(view->SetPinAttr(pins.GetContainer(), "#", "1", Attr("#=1", 20 + i))));
      Index index;
      ASSERT_TRUE(Ok(comp->GetIndex(index)));
      s.comps.push_back(index);
      s.pins1.push_back(pin);
    }
    // Has to follow the component loop, since netData(i) names pins1[i].
    for (size_t i = 0; i < 3; ++i) {
      MutableContainerT<INet> net;
      ASSERT_TRUE(Ok(block->AddNet(net, "N" + std::to_string(i), {eNetTypeSignal, eNetTypeDrawn})));
      Index index;
      ASSERT_TRUE(Ok(net->GetIndex(index)));
      s.nets.push_back(index);
      MutableContainerT<INetQrl> drawing;
      ASSERT_TRUE(Ok(view->AddNetQrl(drawing, net, s.netData(i))));
      // The variable index is used for two objects in turn: the net's Index is already stored in
      // s.nets before this call overwrites it with the graphical net's.
      ASSERT_TRUE(Ok(drawing->GetIndex(index)));
      s.qrlNets.push_back(index);
      // This display hangs on the net, not on its graphical net, and is asked for with the net
      // later.
      ASSERT_TRUE(Ok(view->SetNetAttr(net, "SIGNAL", "X", Attr("SIGNAL=X", int32_t(i)))));
    }
    MutableContainerT<IBus> bus;
    ASSERT_TRUE(Ok(block->AddBus(bus, "D[0:1]")));
    ASSERT_TRUE(Ok(bus->GetIndex(s.bus)));
    // busData reads comps[1], pins1[0] and nets[0], so the bus can be given its record only after
    // both loops.
    ASSERT_TRUE(Ok(view->SetBusData(bus, s.busData())));
    ASSERT_TRUE(Ok(view->SetBusLabel(bus, ViewLabel("D[0:1]", 55 << 16))));
    ASSERT_TRUE(Ok(view->SetBusAttr(bus, "WIDTH", "2", Attr("WIDTH=2", 9))));

    MutableContainerT<ILineQrl> line;
    MutableContainerT<IRectQrl> rect;
    MutableContainerT<ICircleQrl> circle;
    MutableContainerT<ITextQrl> text;
    // The two lines differ in shape and style: three points with the default style, then a single
    // point with a style of its own. The same handle receives both, and their order of creation is
    // checked on reading.
    ASSERT_TRUE(Ok(view->AddLine(line, LineDataQrl{{}, {{0, 0}, {10, 0}, {10, 10}}})));
    ASSERT_TRUE(Ok(view->AddLine(line, LineDataQrl{{3, -1, 0, 1}, {{1, 1}}})));
    ASSERT_TRUE(Ok(view->AddRectangle(rect, RectDataQrl{{0, 0x1000000, 14, 1}, 0, 0, 50, 60})));
    ASSERT_TRUE(Ok(view->AddCircle(circle, CircleDataQrl{{}, 5, 5, 3})));
    ASSERT_TRUE(Ok(view->AddText(text, ViewText("NOTE", 1))));
    ASSERT_TRUE(Ok(locked->CommitTransaction()));
  }
};

}  // namespace

// Reads through a new PellanPI with nothing carried over but the Indexes in Sheet, and compares
// whole records with values rebuilt by the helpers that Build wrote with.
TEST_F(DbViews, WholeSheetReadsBackFromTheReopenedFile) {
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;

  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "reader", false))));
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  IUIDManager uid;
  ContainerT<IBlock const> block;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  OpenView(snapshot, s, uid, block, group, view);
  if (HasFatalFailure()) return;
  Index index;
  ASSERT_TRUE(Ok(view->GetIndex(index)));
  EXPECT_EQ(index, s.view);

  BlockDataQrl sheet;
  ASSERT_TRUE(Ok(view->GetData(sheet)));
  EXPECT_EQ(sheet, (BlockDataQrl{4, 0, 0, 1100, 850}));
  AttrDataQrl attr;
  ASSERT_TRUE(Ok(view->GetGroupAttr(group, "TITLE", "Top", attr)));
  EXPECT_EQ(attr, Attr("TITLE=Top", 5));

  IteratorT<IComp const> comps;
  // The counter i stands for the creation number, so the comparisons below also require the
  // components to come back in the order they were added.
  ASSERT_TRUE(Ok(block->GetIterComps(comps, {eCompTypeAny})));
  for (int i = 0; comps.IsValid(); ++comps, ++i) {
    CompDataQrl place;
    ASSERT_TRUE(Ok(view->GetCompData(comps.GetContainer(), place)));
    EXPECT_EQ(place, (CompDataQrl{i * 100, 0, i, 1.0f, i + 1}));
    LabelDataQrl label;
    ASSERT_TRUE(Ok(view->GetCompLabel(comps.GetContainer(), label)));
    EXPECT_EQ(label, ViewLabel("U" + std::to_string(i), -1));
    // Both values of the one attribute name are asked for, the later one first, so the value has
    // to be part of the lookup: x is i + 10 for 2k and i for 1k. The value 3k was never set, and
    // the matching name alone must not find anything.
    ASSERT_TRUE(Ok(view->GetCompAttr(comps.GetContainer(), "VALUE", "2k", attr)));
    EXPECT_EQ(attr, Attr("VALUE=2k", i + 10));
    ASSERT_TRUE(Ok(view->GetCompAttr(comps.GetContainer(), "VALUE", "1k", attr)));
    EXPECT_EQ(attr, Attr("VALUE=1k", i));
    EXPECT_TRUE(Fails(view->GetCompAttr(comps.GetContainer(), "VALUE", "3k", attr), eCategoryModel, eCodeNotFound));
    ContainerT<IPin const> pin;
    ASSERT_TRUE(Ok(uid.GetPin(pin, s.pins1[size_t(i)])));
    ASSERT_TRUE(Ok(view->GetPinAttr(pin, "#", "1", attr)));
    EXPECT_EQ(attr, Attr("#=1", 20 + i));
  }

  IteratorT<INetQrl const> drawings;
  ASSERT_TRUE(Ok(view->GetIterNetsQrl(drawings)));
  // The count is asserted before the loop because i indexes s.nets and s.qrlNets, which hold three
  // entries; a further drawing would read past their ends.
  ASSERT_EQ(drawings.GetCount(), 3u);
  for (size_t i = 0; drawings.IsValid(); ++drawings, ++i) {
    NetDataQrl data;
    ASSERT_TRUE(Ok(drawings->GetData(data)));
    EXPECT_EQ(data, s.netData(i));
    ContainerT<INet const> net;
    ASSERT_TRUE(Ok(drawings->GetNet(net)));
    ASSERT_TRUE(Ok(net->GetIndex(index)));
    EXPECT_EQ(index, s.nets[i]);
    ASSERT_TRUE(Ok(view->GetNetAttr(net, "SIGNAL", "X", attr)));
    EXPECT_EQ(attr, Attr("SIGNAL=X", int32_t(i)));
    IteratorT<INetQrl const> ofNet;
    // Given a net, the iterator is limited to the drawings of that net. Each net has one, and its
    // Index must be the one stored at the same position.
    ASSERT_TRUE(Ok(view->GetIterNetsQrl(ofNet, net)));
    ASSERT_EQ(ofNet.GetCount(), 1u);
    ASSERT_TRUE(Ok(ofNet->GetIndex(index)));
    EXPECT_EQ(index, s.qrlNets[i]);
  }

  ContainerT<IBus const> bus;
  ASSERT_TRUE(Ok(uid.GetBus(bus, s.bus)));
  BusDataQrl busData;
  ASSERT_TRUE(Ok(view->GetBusData(bus, busData)));
  EXPECT_EQ(busData, s.busData());
  LabelDataQrl busLabel;
  ASSERT_TRUE(Ok(view->GetBusLabel(bus, busLabel)));
  EXPECT_EQ(busLabel, ViewLabel("D[0:1]", 55 << 16));
  ASSERT_TRUE(Ok(view->GetBusAttr(bus, "WIDTH", "2", attr)));
  EXPECT_EQ(attr, Attr("WIDTH=2", 9));

  // Graphics, each kind in creation order.
  IteratorT<ILineQrl const> lines;
  ASSERT_TRUE(Ok(view->GetIterLines(lines)));
  std::vector<LineDataQrl> lineData;
  for (; lines.IsValid(); ++lines) {
    // Each record is read straight into a new element of the vector, so the vector ends up in the
    // iterator's order and can be compared as a whole.
    ASSERT_TRUE(Ok(lines->GetData(lineData.emplace_back())));
  }
  EXPECT_EQ(lineData,
            (std::vector<LineDataQrl>{{{}, {{0, 0}, {10, 0}, {10, 10}}}, {{3, -1, 0, 1}, {{1, 1}}}}));
  IteratorT<IRectQrl const> rects;
  IteratorT<ICircleQrl const> circles;
  IteratorT<IArcQrl const> arcs;
  IteratorT<ITextQrl const> texts;
  // The sheet has one rectangle, one circle and one text, so the first element of each iterator is
  // read without a loop.
  ASSERT_TRUE(Ok(view->GetIterRectangles(rects)));
  ASSERT_TRUE(Ok(view->GetIterCircles(circles)));
  ASSERT_TRUE(Ok(view->GetIterArcs(arcs)));
  ASSERT_TRUE(Ok(view->GetIterTexts(texts)));
  RectDataQrl rect;
  CircleDataQrl circle;
  TextDataQrl text;
  ASSERT_TRUE(Ok(rects->GetData(rect)));
  ASSERT_TRUE(Ok(circles->GetData(circle)));
  ASSERT_TRUE(Ok(texts->GetData(text)));
  EXPECT_EQ(rect, (RectDataQrl{{0, 0x1000000, 14, 1}, 0, 0, 50, 60}));
  EXPECT_EQ(circle, (CircleDataQrl{{}, 5, 5, 3}));
  EXPECT_EQ(text, ViewText("NOTE", 1));
  EXPECT_EQ(arcs.GetCount(), 0u);  // the arc is the definition's

  // The definition's view.
  ContainerT<IComp const> def;
  ContainerT<ICompViewQrl const> cv;
  ASSERT_TRUE(Ok(uid.GetComp(def, s.comps[0])));  // an instance names its definition's view
  // The handle named def is really the instance U0. That Init accepts it and the extents match
  // shows that an instance leads to the view of its definition.
  ASSERT_TRUE(Ok(ICompViewQrl::Init(cv, def)));
  CompDefDataQrl extents;
  ASSERT_TRUE(Ok(cv->GetData(extents)));
  EXPECT_EQ(extents, (CompDefDataQrl{10, 40, 30, 20}));
  ContainerT<IPin const> p1, p2;
  ASSERT_TRUE(Ok(uid.GetPin(p1, s.defPin1)));
  ASSERT_TRUE(Ok(uid.GetPin(p2, s.defPin2)));
  PinDataQrl pinData;
  ASSERT_TRUE(Ok(cv->GetPinData(p2, pinData)));
  EXPECT_EQ(pinData, (PinDataQrl{{}, 50, 10, 40, 10, 3, 0, 2}));
  LabelDataQrl pinLabel;
  ASSERT_TRUE(Ok(cv->GetPinLabel(p1, pinLabel)));
  EXPECT_EQ(pinLabel, ViewLabel("A", -1));
  EXPECT_TRUE(Fails(cv->GetPinLabel(p2, pinLabel), eCategoryModel, eCodeNotFound));
  ASSERT_TRUE(Ok(cv->GetPinAttr(p1, "#", "1", attr)));
  EXPECT_EQ(attr, Attr("#=1", 3));
  ASSERT_TRUE(Ok(cv->GetAttr("REFDES", "U?", attr)));
  EXPECT_EQ(attr, Attr("REFDES=U?", 4));
  // The iterator that was empty for the sheet's view is filled again from the definition's view,
  // where the arc was added.
  ASSERT_TRUE(Ok(cv->GetIterArcs(arcs)));
  ArcDataQrl arc;
  ASSERT_TRUE(Ok(arcs->GetData(arc)));
  EXPECT_EQ(arc, (ArcDataQrl{{}, 0, 0, 5, 5, 10, 0}));

  // Membership of the sheet group follows the view's records.
  ListT<Index> members;
  ASSERT_TRUE(Ok(group->GetListObjects(members)));
  // The order counts, as whole vectors are compared: components, then nets, then the bus, each in
  // order of creation. Build never adds a member to the group itself. The nets are listed by their
  // own Indexes, not by those of their drawings.
  std::vector<Index> expected = s.comps;
  expected.insert(expected.end(), s.nets.begin(), s.nets.end());
  expected.push_back(s.bus);
  EXPECT_EQ(members.Items(), expected);
  ListT<GroupInfo> busGroups;
  // The same membership asked from the other side: the bus names the one sheet group that it is
  // drawn in.
  ASSERT_TRUE(Ok(bus->GetListGroups(busGroups, eGroupTypeSheet)));
  ASSERT_EQ(busGroups.size(), 1u);
  EXPECT_EQ(busGroups[0].index, s.group);
}

// Removes a net, then a component, then the definition, and after each looks at what had pointed
// to it. Handles are fetched before the removal on purpose, to see how a handle behaves once its
// object or a neighbour is gone.
TEST_F(DbViews, RemovingObjectsTakesTheirRecordsAlong) {
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  IUIDManager uid;
  ContainerT<IBlock const> block;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  MutableContainerT<IBlock> lockedBlock;
  OpenView(snapshot, s, uid, block, group, view);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(block, lockedBlock)));

  // A removed net leaves its graphical net without a net, and the group
  // without the net.
  ContainerT<INetQrl const> drawing;
  ASSERT_TRUE(Ok(uid.GetQrlNet(drawing, s.qrlNets[1])));
  ASSERT_TRUE(Ok(lockedBlock->RemoveNet(s.nets[1])));
  ContainerT<INet const> net;
  // The drawing outlives its net: asking for the net gives eCodeNoNet, while the record, with the
  // name N1 and its joints, stays as it was written.
  EXPECT_TRUE(Fails(drawing->GetNet(net), eCategoryModel, eCodeNoNet));
  NetDataQrl data;
  ASSERT_TRUE(Ok(drawing->GetData(data)));
  EXPECT_EQ(data, s.netData(1));
  // Starts as true so that the false expected below can come only from the call.
  bool contained = true;
  ASSERT_TRUE(Ok(group->IsObjectContained(s.nets[1], contained)));
  EXPECT_FALSE(contained);

  // A graphical net can be given another net of the block.
  MutableContainerT<INetQrl> lockedDrawing;
  ASSERT_TRUE(Ok(LockerT<INetQrl>::Lock(drawing, lockedDrawing)));
  ASSERT_TRUE(Ok(uid.GetNet(net, s.nets[2])));
  // The change is made through the locked handle and must be visible at once through the read-only
  // one. The variable net was refilled just before, as it could not be filled from a drawing
  // without a net.
  ASSERT_TRUE(Ok(lockedDrawing->SetNet(net)));
  ASSERT_TRUE(Ok(drawing->GetNet(net)));
  Index index;
  ASSERT_TRUE(Ok(net->GetIndex(index)));
  EXPECT_EQ(index, s.nets[2]);

  // A removed component takes its display records; a new component never
  // finds a stale one.
  ContainerT<IComp const> comp;
  ASSERT_TRUE(Ok(uid.GetComp(comp, s.comps[0])));
  ASSERT_TRUE(Ok(lockedBlock->RemoveComp(s.comps[0])));
  ASSERT_TRUE(Ok(group->IsObjectContained(s.comps[0], contained)));
  EXPECT_FALSE(contained);
  // The neighbouring component must still be a member, so the removal takes one object's records
  // and not the whole group's.
  ASSERT_TRUE(Ok(group->IsObjectContained(s.comps[1], contained)));
  EXPECT_TRUE(contained);
  CompDataQrl place;
  // comp was fetched while the component existed. The stale handle gets eCodeNoObject, not a
  // leftover record.
  EXPECT_TRUE(Fails(view->GetCompData(comp, place), eCategoryModel, eCodeNoObject));

  // Removing the definition removes its view with everything in it.
  ContainerT<IComp const> def;
  ContainerT<ICompViewQrl const> cv;
  ASSERT_TRUE(Ok(uid.GetComp(def, s.definition)));
  ASSERT_TRUE(Ok(ICompViewQrl::Init(cv, def)));
  // The view's Index is taken while the view still exists; afterwards it serves to show that a
  // lookup by Index fails as well as the handle already held.
  ASSERT_TRUE(Ok(cv->GetIndex(index)));
  // Components 1 and 2 are still instances of this definition, and the removal succeeds all the
  // same.
  ASSERT_TRUE(Ok(locked->RemoveCompDefinition(s.definition)));
  ContainerT<ICompViewQrl const> gone;
  EXPECT_TRUE(Fails(uid.GetQrlCompView(gone, index), eCategoryModel, eCodeNoObject));
  EXPECT_FALSE(cv.IsValid());
}

// Each refusal is checked for its category and code, so a call that fails for another reason than
// the intended one does not pass.
TEST_F(DbViews, ViewCallsRefuseWhatIsNotTheirs) {
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  IUIDManager uid;
  ContainerT<IBlock const> block;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  OpenView(snapshot, s, uid, block, group, view);
  if (HasFatalFailure()) return;
  MutableContainerT<IBlockViewQrl> lockedView;
  ASSERT_TRUE(Ok(LockerT<IBlockViewQrl>::Lock(view, lockedView)));

  // Writes through a read-only handle.
  ContainerT<IComp const> comp;
  ASSERT_TRUE(Ok(uid.GetComp(comp, s.comps[1])));
  // The cast only gets past the compiler. The refusal comes at run time, from the handle itself,
  // even though the same view is locked through lockedView at this moment.
  auto& readOnly = const_cast<IBlockViewQrl&>(*view);
  EXPECT_TRUE(Fails(readOnly.SetCompData(comp, CompDataQrl{}), eCategoryLock, eCodeNotLocked));

  // Objects of another block, of another kind, or none at all.
  MutableContainerT<IBlock> other;
  ASSERT_TRUE(Ok(locked->AddBlock(other, "other", false)));
  MutableContainerT<INet> foreignNet;
  ASSERT_TRUE(Ok(other->AddNet(foreignNet, "F", {eNetTypeSignal})));
  MutableContainerT<INetQrl> drawing;
  // The codes tell the cases apart: an object of another block is eCodeNoObject, a definition
  // where an instance is needed is eCodeWrongKind, and an empty handle is eCodeInvalidArgument.
  EXPECT_TRUE(Fails(lockedView->AddNetQrl(drawing, foreignNet, NetDataQrl{}), eCategoryModel, eCodeNoObject));
  ContainerT<IComp const> def;
  ASSERT_TRUE(Ok(uid.GetComp(def, s.definition)));
  EXPECT_TRUE(Fails(lockedView->SetCompData(def, CompDataQrl{}), eCategoryModel, eCodeWrongKind));
  EXPECT_TRUE(Fails(lockedView->SetCompData(ContainerT<IComp const>(), CompDataQrl{}), eCategoryModel,
                    eCodeInvalidArgument));
  ContainerT<IPin const> defPin;
  ASSERT_TRUE(Ok(uid.GetPin(defPin, s.defPin1)));
  AttrDataQrl attr;
  EXPECT_TRUE(Fails(view->GetPinAttr(defPin, "#", "1", attr), eCategoryModel, eCodeWrongKind));

  // A record whose segments point past its joints is refused.
  ContainerT<INet const> net;
  ASSERT_TRUE(Ok(uid.GetNet(net, s.nets[0])));
  NetDataQrl bad = s.netData(0);
  // The record has two joints, numbered 0 and 1, so a segment from 0 to 2 points one past the
  // last.
  bad.segments.segments.Add({0, 2});
  EXPECT_TRUE(Fails(lockedView->AddNetQrl(drawing, net, bad), eCategoryModel, eCodeInvalidArgument));
  ContainerT<IBus const> bus;
  ASSERT_TRUE(Ok(uid.GetBus(bus, s.bus)));
  BusDataQrl badBus;
  // This record has no joints at all, so even a segment from 0 to 0 points past them.
  badBus.segments.segments.Add({0, 0});
  EXPECT_TRUE(Fails(lockedView->SetBusData(bus, badBus), eCategoryModel, eCodeInvalidArgument));

  // A group without a view, and RemoveByIndex of what is not in the view.
  MutableContainerT<IGroup> second;
  ASSERT_TRUE(Ok(locked->AddGroup(second, "2", eGroupTypeSheet)));
  ContainerT<IBlockViewQrl const> none;
  EXPECT_TRUE(Fails(IBlockViewQrl::Init(none, block, second), eCategoryModel, eCodeNotFound));
  // The net belongs to the block; the view owns only its drawing. Removing by the net's Index is
  // therefore refused, while the graphical net's Index works, and the net stays usable for the
  // count below.
  EXPECT_TRUE(Fails(lockedView->RemoveByIndex(s.nets[0]), eCategoryModel, eCodeNoObject));
  ASSERT_TRUE(Ok(lockedView->RemoveByIndex(s.qrlNets[0])));
  IteratorT<INetQrl const> left;
  ASSERT_TRUE(Ok(view->GetIterNetsQrl(left, net)));
  EXPECT_EQ(left.GetCount(), 0u);

  // Calls through empty view handles fail cleanly.
  ContainerT<IBlockViewQrl const> empty;
  BlockDataQrl sheet;
  // The arrow on an empty handle must still lead to something that can be called, since the
  // refusal arrives as the return value of GetData.
  EXPECT_TRUE(Fails(empty->GetData(sheet), eCategoryModel, eCodeEmptyHandle));
}

// Follows one pin's list of slots through appends, holes, insertions and removals. A slot's number
// has meaning, so a removed connection leaves a hole and does not shift the later ones.
TEST_F(DbViews, PinConnectionsAreSlotsWithHoles) {
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;
  Opened d;
  Open(d);
  if (HasFatalFailure()) return;
  ContainerT<IPin const> pin;
  MutableContainerT<IPin> lockedPin;
  ASSERT_TRUE(Ok(d.uid.GetPin(pin, s.pins1[0])));
  ASSERT_TRUE(Ok(LockerT<IPin>::Lock(pin, lockedPin)));
  std::vector<ContainerT<INet const>> nets(3);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(Ok(d.uid.GetNet(nets[i], s.nets[i])));
  }

  // The slots as the iterator shows them: a hole is the empty Index.
  auto slots = [&]() {
    std::vector<Index> out;
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(pin->GetIterNetsConnected(it)));
    for (; it.IsValid(); ++it) {
      Index index;
      // Two checks with different meanings: the iterator being valid says there is another slot,
      // the container being valid says that slot holds a net. For a hole, index keeps its default
      // value.
      if (it.GetContainer().IsValid()) {
        EXPECT_TRUE(Ok(it->GetIndex(index)));
      }
      out.push_back(index);
    }
    return out;
  };
  const Index n0 = s.nets[0], n1 = s.nets[1], n2 = s.nets[2], hole;

  // Position -2 means a new slot at the end. The list is exactly three long after three calls, so
  // the pin began without connections, although the first net's drawing has a joint on it.
  ASSERT_TRUE(Ok(lockedPin->Connect(nets[0], -2)));
  ASSERT_TRUE(Ok(lockedPin->Connect(nets[1], -2)));
  ASSERT_TRUE(Ok(lockedPin->Connect(nets[0], -2)));  // a second connection to the same net
  EXPECT_EQ(slots(), (std::vector<Index>{n0, n1, n0}));
  ASSERT_TRUE(Ok(lockedPin->Disconnect(nets[0])));  // the first slot holding it
  EXPECT_EQ(slots(), (std::vector<Index>{hole, n1, n0}));
  ASSERT_TRUE(Ok(lockedPin->Connect(nets[2], 0)));  // fills the hole
  // With three slots taken, position 5 adds holes at 3 and 4 and puts the net at 5, six slots in
  // all.
  ASSERT_TRUE(Ok(lockedPin->Connect(nets[2], 5)));  // past the end: holes before it
  EXPECT_EQ(slots(), (std::vector<Index>{n2, n1, n0, hole, hole, n2}));
  // Slot 1 is taken by n1, so n0 is inserted and everything from there moves up by one: n1 goes
  // from 1 to 2 and the last n2 from 5 to 6. Filling a hole, as at slot 0 above, moves nothing.
  ASSERT_TRUE(Ok(lockedPin->Connect(nets[0], 1)));  // before the net holding the slot
  EXPECT_EQ(slots(), (std::vector<Index>{n2, n0, n1, n0, hole, hole, n2}));
  // n2 is in slots 0 and 6. The first call empties slot 0 and the list stays seven long. The
  // second empties slot 6, and with it the holes at 4 and 5 are cut off, leaving four. The hole at
  // the front stays, as nets come after it.
  ASSERT_TRUE(Ok(lockedPin->Disconnect(nets[2])));
  ASSERT_TRUE(Ok(lockedPin->Disconnect(nets[2])));  // the last slot: trailing holes go
  EXPECT_EQ(slots(), (std::vector<Index>{hole, n0, n1, n0}));

  // The net lists the pin once; a removed net leaves holes.
  IteratorT<IPin const> pins;
  // n0 is in slots 1 and 3 of the pin, yet the pin is counted once: the net lists pins, not slots.
  ASSERT_TRUE(Ok(nets[0]->GetIterPinsConnected(pins)));
  EXPECT_EQ(pins.GetCount(), 1u);
  ContainerT<IBlock const> block;
  MutableContainerT<IBlock> lockedBlock;
  ASSERT_TRUE(Ok(d.uid.GetBlock(block, s.block)));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(block, lockedBlock)));
  ASSERT_TRUE(Ok(lockedBlock->RemoveNet(n1)));
  EXPECT_EQ(slots(), (std::vector<Index>{hole, n0, hole, n0}));
  // The third net still exists but has no slot left, and the second is itself removed; both give
  // eCodeNotConnected.
  EXPECT_TRUE(Fails(lockedPin->Disconnect(nets[2]), eCategoryModel, eCodeNotConnected));
  EXPECT_TRUE(Fails(lockedPin->Disconnect(nets[1]), eCategoryModel, eCodeNotConnected));

  // Refusals: bad positions, a definition pin, a net of another block, and
  // a pin that is gone.
  EXPECT_TRUE(Fails(lockedPin->Connect(nets[0], -1), eCategoryModel, eCodeInvalidArgument));
  EXPECT_TRUE(Fails(lockedPin->Connect(nets[0], 1 << 20), eCategoryModel, eCodeInvalidArgument));
  MutableContainerT<IBlock> other;
  MutableContainerT<INet> foreign;
  ASSERT_TRUE(Ok(d.locked->AddBlock(other, "other", false)));
  ASSERT_TRUE(Ok(other->AddNet(foreign, "F", {eNetTypeSignal})));
  EXPECT_TRUE(Fails(lockedPin->Connect(foreign, -2), eCategoryModel, eCodeNoObject));
  ContainerT<IPin const> defPin;
  MutableContainerT<IPin> lockedDefPin;
  ASSERT_TRUE(Ok(d.uid.GetPin(defPin, s.defPin1)));
  // Locking a definition's pin works, so the refusal below comes from Connect and not from a
  // missing lock.
  ASSERT_TRUE(Ok(LockerT<IPin>::Lock(defPin, lockedDefPin)));
  EXPECT_TRUE(Fails(lockedDefPin->Connect(nets[0], -2), eCategoryModel, eCodeWrongKind));
  // Removing the component takes its pins along. The locked handle is still there, but both calls
  // through it find no object, and the net no longer lists the pin.
  ASSERT_TRUE(Ok(lockedBlock->RemoveComp(s.comps[0])));
  EXPECT_TRUE(Fails(lockedPin->Disconnect(nets[0]), eCategoryModel, eCodeNoObject));
  EXPECT_TRUE(Fails(lockedPin->Connect(nets[0], -2), eCategoryModel, eCodeNoObject));
  ASSERT_TRUE(Ok(nets[0]->GetIterPinsConnected(pins)));
  EXPECT_EQ(pins.GetCount(), 0u);
}

// Pins connected through their net in one call: each at a new last slot,
// an event pair each, no lock left behind; a call that cannot connect every
// pin (another process holds one, one is not an instance pin of the net's
// block) connects none.
TEST_F(DbViews, ConnectingPinsThroughTheirNetConnectsAllOrNone) {
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;
  // Shared pointers keep the database and the pin's lock alive beyond the one call of the lambda
  // below. As locals of the lambda they would be destroyed as it returned its answer.
  auto design = std::make_shared<PellanPI>();
  auto held = std::make_shared<MutableContainerT<IPin>>();
  test_support::CommandChild other([path = path_, pin = s.pins1[2], design, held](char) -> char {
    ContainerT<ISnapshot const> snapshot;
    IUIDManager uid;
    ContainerT<IPin const> readable;
    // Each step needs what the one before it filled in, and the chain stops at the first failure,
    // which the parent sees as '0'.
    const bool ok = design->OpenPellan(ProjectData(path, "other", false)) &&
                    design->GetSnapshotByName(snapshot, "main") && snapshot->GetUIDManager(uid) &&
                    uid.GetPin(readable, pin) && LockerT<IPin>::Lock(readable, *held);
    return ok ? '1' : '0';
  });
  // Waits for the answer, so the other process surely holds the third pin's lock before this one
  // opens the design.
  ASSERT_EQ(other.Ask('L'), '1');

  Opened d;
  Open(d);
  if (HasFatalFailure()) return;
  ContainerT<INet const> net;
  MutableContainerT<INet> lockedNet;
  ASSERT_TRUE(Ok(d.uid.GetNet(net, s.nets[1])));
  // Only the net is locked here; the pins are not, as ConnectPins is called on the net and must
  // need no lock on them from its caller.
  ASSERT_TRUE(Ok(LockerT<INet>::Lock(net, lockedNet)));
  struct Counter : EventObserver {
    int before = 0, after = 0;
    void OnBeforeConnectivityChange(const Index&, const Index&, int32_t) override { ++before; }
    void OnAfterConnectivityChange(const Index&, const Index&, int32_t) override { ++after; }
  } events;
  ASSERT_TRUE(Ok(d.snapshot->AddEventObserver(&events)));
  // Unlike the lambda of the slot test, this one expects a net in every slot: a hole would fail
  // the GetIndex check.
  const auto slots = [&](const Index& p) {
    ContainerT<IPin const> pin;
    IteratorT<INet const> it;
    std::vector<Index> out;
    EXPECT_TRUE(Ok(d.uid.GetPin(pin, p)));
    EXPECT_TRUE(Ok(pin->GetIterNetsConnected(it)));
    for (; it.IsValid(); ++it) {
      Index index;
      EXPECT_TRUE(Ok(it->GetIndex(index)));
      out.push_back(index);
    }
    return out;
  };
  const auto connectedCount = [&]() {
    IteratorT<IPin const> pins;
    EXPECT_TRUE(Ok(net->GetIterPinsConnected(pins)));
    return pins.GetCount();
  };

  // The first pin twice: two slots, as two calls of the pin's Connect give.
  ASSERT_TRUE(Ok(lockedNet->ConnectPins(ListT<Index>{s.pins1[0], s.pins1[1], s.pins1[0]})));
  EXPECT_EQ(slots(s.pins1[0]), (std::vector<Index>{s.nets[1], s.nets[1]}));
  EXPECT_EQ(slots(s.pins1[1]), (std::vector<Index>{s.nets[1]}));
  EXPECT_EQ(connectedCount(), 2u);
  EXPECT_EQ(events.before, 3);
  EXPECT_EQ(events.after, 3);
  ContainerT<IPin const> first;
  // Starts as true, so the false below has to come from IsLocked.
  bool isLocked = true;
  LockInfo info;
  ASSERT_TRUE(Ok(d.uid.GetPin(first, s.pins1[0])));
  ASSERT_TRUE(Ok(first->IsLocked(isLocked, info)));
  EXPECT_FALSE(isLocked);
  ASSERT_TRUE(Ok(lockedNet->ConnectPins(ListT<Index>{})));

  // Refused whole: the pin locked elsewhere, a definition pin, a pin of
  // another block's net; the pins listed before them stay unconnected.
  ASSERT_TRUE(Ok(d.uid.GetPin(first, s.pins1[1])));
  MutableContainerT<IPin> lockedFirst;
  ASSERT_TRUE(Ok(LockerT<IPin>::Lock(first, lockedFirst)));
  // Empties the pin's only slot and gives the lock back, so the pin is unconnected again. Anything
  // a refused call left on it would then show against before.
  ASSERT_TRUE(Ok(lockedFirst->Disconnect(net)));
  ASSERT_TRUE(Ok(LockerT<IPin>::UnLock(lockedFirst)));
  const std::vector<Index> before = slots(s.pins1[1]);
  // The pin that could be connected comes first in the list, so a call that connected pins as it
  // went would leave a slot behind when it met the second.
  EXPECT_TRUE(Fails(lockedNet->ConnectPins(ListT<Index>{s.pins1[1], s.pins1[2]}), eCategoryLock,
                    eCodeLockedElsewhere));
  // Here a definition's pin gives eCodeNoObject, as it is looked for among the pins of the net's
  // block; the pin's own Connect answers eCodeWrongKind for the same mistake.
  EXPECT_TRUE(Fails(lockedNet->ConnectPins(ListT<Index>{s.pins1[1], s.defPin1}), eCategoryModel, eCodeNoObject));
  MutableContainerT<IBlock> otherBlock;
  MutableContainerT<INet> foreign;
  ASSERT_TRUE(Ok(d.locked->AddBlock(otherBlock, "other", false)));
  ASSERT_TRUE(Ok(otherBlock->AddNet(foreign, "F", {eNetTypeSignal})));
  EXPECT_TRUE(Fails(foreign->ConnectPins(ListT<Index>{s.pins1[1]}), eCategoryModel, eCodeNoObject));
  EXPECT_EQ(slots(s.pins1[1]), before);
  EXPECT_TRUE(slots(s.pins1[2]).empty());

  // Once the other process gives its lock up, the pin connects.
  other.Kill();
  ASSERT_TRUE(Ok(lockedNet->ConnectPins(ListT<Index>{s.pins1[2]})));
  EXPECT_EQ(slots(s.pins1[2]), (std::vector<Index>{s.nets[1]}));
  // The snapshot was given a pointer to a local, so it has to be withdrawn before events goes out
  // of scope.
  ASSERT_TRUE(Ok(d.snapshot->RemoveEventObserver(&events)));
}

// A view's display records are read whole on the first look and kept: the
// copy kept must follow this session's writes and rollbacks, and be dropped
// when another connection changes the file.
TEST_F(DbViews, DisplayRecordsFollowOwnWritesRollbacksAndOtherConnections) {
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  IUIDManager uid;
  ContainerT<IBlock const> block;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  OpenView(snapshot, s, uid, block, group, view);
  if (HasFatalFailure()) return;
  MutableContainerT<IBlockViewQrl> lockedView;
  ASSERT_TRUE(Ok(LockerT<IBlockViewQrl>::Lock(view, lockedView)));
  ContainerT<IComp const> comp0, comp2;
  ASSERT_TRUE(Ok(uid.GetComp(comp0, s.comps[0])));
  ASSERT_TRUE(Ok(uid.GetComp(comp2, s.comps[2])));
  CompDataQrl place;
  AttrDataQrl attr;
  ASSERT_TRUE(Ok(view->GetCompData(comp0, place)));  // the view's records are now kept
  EXPECT_EQ(place, (CompDataQrl{0, 0, 0, 1.0f, 1}));

  // This session's writes: a changed record, a new one.
  ASSERT_TRUE(Ok(lockedView->SetCompData(comp0, CompDataQrl{7, 8, 1, 1.0f, 9})));
  ASSERT_TRUE(Ok(view->GetCompData(comp0, place)));
  EXPECT_EQ(place, (CompDataQrl{7, 8, 1, 1.0f, 9}));
  ASSERT_TRUE(Ok(lockedView->SetCompAttr(comp0, "VALUE", "3k", Attr("VALUE=3k", 30))));
  ASSERT_TRUE(Ok(view->GetCompAttr(comp0, "VALUE", "3k", attr)));
  EXPECT_EQ(attr, Attr("VALUE=3k", 30));

  // A rolled-back transaction leaves the records as they were.
  ASSERT_TRUE(Ok(locked->BeginTransaction()));
  // The transaction changes a record that was there and adds one that was not, because undoing
  // them differs: the first must get its former value back, the second must disappear. Before the
  // rollback both are visible to this session.
  ASSERT_TRUE(Ok(lockedView->SetCompData(comp0, CompDataQrl{1, 2, 3, 1.0f, 4})));
  ASSERT_TRUE(Ok(lockedView->SetCompAttr(comp0, "VALUE", "4k", Attr("VALUE=4k", 40))));
  ASSERT_TRUE(Ok(view->GetCompData(comp0, place)));
  EXPECT_EQ(place, (CompDataQrl{1, 2, 3, 1.0f, 4}));
  ASSERT_TRUE(Ok(locked->RollbackTransaction()));
  ASSERT_TRUE(Ok(view->GetCompData(comp0, place)));
  EXPECT_EQ(place, (CompDataQrl{7, 8, 1, 1.0f, 9}));
  EXPECT_TRUE(Fails(view->GetCompAttr(comp0, "VALUE", "4k", attr), eCategoryModel, eCodeNotFound));

  // Another connection gives comp 0 the place of comp 2, then removes one
  // attribute display and adds another.
  const std::string c0 = KeyText(s.comps[0]);
  const std::string c2 = KeyText(s.comps[2]);
  // Copies the stored bytes of component 2's place, {200, 0, 2, 1.0f, 3}, over component 0's. The
  // very next read has to show them, not the {7, 8, 1, 1.0f, 9} kept from before.
  Sql("UPDATE display SET data = (SELECT data FROM display WHERE obj = " + c2 + " AND kind = 1) WHERE obj = " + c0 +
      " AND kind = 1");
  ASSERT_TRUE(Ok(view->GetCompData(comp0, place)));
  EXPECT_EQ(place, (CompDataQrl{200, 0, 2, 1.0f, 3}));
  Sql("DELETE FROM display WHERE obj = " + c0 + " AND name = 'VALUE' AND value = '3k';"
      " INSERT INTO display SELECT view, obj, kind, name, '5k', data FROM display WHERE obj = " + c2 +
      " AND name = 'VALUE' AND value = '1k'");
  EXPECT_TRUE(Fails(view->GetCompAttr(comp0, "VALUE", "3k", attr), eCategoryModel, eCodeNotFound));
  ASSERT_TRUE(Ok(view->GetCompAttr(comp2, "VALUE", "5k", attr)));
  // The new row is filed under the value 5k, but its data was copied from the 1k display. The
  // columns decide what is found and the data what is returned, so the text is still VALUE=1k with
  // x = 2.
  EXPECT_EQ(attr, Attr("VALUE=1k", 2));

  // A removed component's records go, and a view removed with its
  // definition takes its records along.
  MutableContainerT<IBlock> lockedBlock;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(block, lockedBlock)));
  ASSERT_TRUE(Ok(lockedBlock->RemoveComp(s.comps[2])));
  EXPECT_EQ(Query("SELECT count(*) FROM display WHERE obj = " + c2), 0);
  ContainerT<IComp const> def;
  ContainerT<ICompViewQrl const> cv;
  ASSERT_TRUE(Ok(uid.GetComp(def, s.definition)));
  ASSERT_TRUE(Ok(ICompViewQrl::Init(cv, def)));
  // Reads the definition's view first so that its records are held in memory too when the
  // definition is removed. The view's Index is also needed beforehand, for the count in the file.
  ASSERT_TRUE(Ok(cv->GetAttr("REFDES", "U?", attr)));
  Index cvIndex;
  ASSERT_TRUE(Ok(cv->GetIndex(cvIndex)));
  ASSERT_TRUE(Ok(locked->RemoveCompDefinition(s.definition)));
  EXPECT_EQ(Query("SELECT count(*) FROM display WHERE view = " + KeyText(cvIndex)), 0);
}

// A view with more display records than the row cache keeps (a large
// sheet's) keeps them from call to call, as a store or a load of its sheet
// asks for them one by one; another view's records go past the bound.
TEST_F(DbViews, ViewRecordsPastTheBoundStayWhileTheirViewIsRead) {
  // Three times as many attribute displays as the bound allows, so the sheet's view cannot fit
  // within it.
  constexpr int kAttrs = 60;
  constexpr size_t kBound = 20;
  Sheet s;
  Build(s);
  if (HasFatalFailure()) return;
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  OpenMain(db, snapshot, locked);
  std::shared_ptr<detail::Session> session;
  // Reaches the session behind the public classes in order to set the bounds of its row store and
  // read its counters; the calls through view and cv below are what moves those counters.
  ASSERT_TRUE(Ok(detail::Session::Join(path_, false, {}, true, session)));
  detail::RowStore& rows = session->Rows();
  IUIDManager uid;
  ContainerT<IBlock const> block;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  OpenView(snapshot, s, uid, block, group, view);
  if (HasFatalFailure()) return;
  MutableContainerT<IBlockViewQrl> lockedView;
  ASSERT_TRUE(Ok(LockerT<IBlockViewQrl>::Lock(view, lockedView)));
  ContainerT<IComp const> comp0, def;
  ASSERT_TRUE(Ok(uid.GetComp(comp0, s.comps[0])));
  ASSERT_TRUE(Ok(uid.GetComp(def, s.definition)));
  ASSERT_TRUE(Ok(locked->BeginTransaction()));
  for (int i = 0; i < kAttrs; ++i) {
    const std::string name = "A" + std::to_string(i);
    ASSERT_TRUE(Ok(lockedView->SetCompAttr(comp0, name, "v", Attr(name + "=v", i))));
  }
  ASSERT_TRUE(Ok(locked->CommitTransaction()));
  // The bounds are lowered only after the attributes are written and committed, so the building of
  // the large view is not itself subject to them.
  rows.SetBounds(kBound, kBound);

  ContainerT<ICompViewQrl const> cv;
  ASSERT_TRUE(Ok(ICompViewQrl::Init(cv, def)));
  AttrDataQrl attr;
  {
    ASSERT_TRUE(Ok(locked->BeginTransaction()));  // bounded between its calls
    ASSERT_TRUE(Ok(cv->GetAttr("REFDES", "U?", attr)));  // the symbol's view first
    // Taken after the symbol's view was read, so that read is not part of the difference.
    const size_t before = rows.ViewsRead();
    // 3 rounds of 60 make 180 lookups. If the view were dropped for being over the bound, the
    // count of views read would climb with them instead of rising by one.
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < kAttrs; ++i) {
        const std::string name = "A" + std::to_string(i);
        ASSERT_TRUE(Ok(view->GetCompAttr(comp0, name, "v", attr)));
        EXPECT_EQ(attr, Attr(name + "=v", i));
      }
    // The sheet's view was read whole once; the symbol's went at the bound.
    EXPECT_EQ(rows.ViewsRead(), before + 1);
    EXPECT_GT(rows.CachedDisplays(), size_t(kAttrs));
    // Reading the symbol's view again costs one more whole read, which shows that it had been
    // dropped to make room while the sheet's view stayed.
    ASSERT_TRUE(Ok(cv->GetAttr("REFDES", "U?", attr)));
    EXPECT_EQ(rows.ViewsRead(), before + 2);
    ASSERT_TRUE(Ok(locked->CommitTransaction()));
  }
  // Pairs with the Join above and comes after the last use of rows, which was obtained from this
  // session.
  session->Leave(true);
}

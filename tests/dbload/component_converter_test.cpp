// The component converter: a symbol block written as a definition and read
// back record by record, reuse of found definitions (with and without views),
// rewrites that keep pins by id, type bits, pin types and child blocks.
#include "dbload/component_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/symbol_loader.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/net_texts.h"
#include "model/nets/pin.h"
#include "platform/db/db_fixture.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"

namespace {

using Pellan::ContainerT;
using Pellan::Index;
using Pellan::MutableContainerT;
namespace To = Qrl::Pellan::DataModel::DataConverters::FromQrl;

// With an owner the text hangs on that component, net or pin and is not an object of the block;
// without one it becomes an attribute of the block itself.
text* Attr(block& b, const char* value, net_comp_or_pin* owner = nullptr) {
  text* t = q_alloc_attribute(0);
  t->SetValue(value);
  if (owner != nullptr) {
    owner->AddText(t);
  } else {
    b.AddObject(t, false);
  }
  return t;
}

// The pin is a vertical stub from (x, 0) to (x, 10). Its label gives the pin its name in the
// database, while its id is what a found or rewritten definition matches pins by, so ids must
// differ within a symbol.
pin* AddPin(block& b, int id, int x, const char* label, uint32_t flags = 0) {
  pin* p = q_alloc_pin();
  p->SetId(id);
  p->SetFirstEnd(x, 0);
  p->SetSecondEnd(x, 10);
  p->SetSide(pin::SIDE_UP);
  p->SetPinFlags(flags);
  b.AddObject(p, false);
  text* l = q_alloc_label();
  l->SetValue(label);
  p->AddText(l);
  return p;
}

// The block takes over the strings given to it, so the literals are duplicated first. A block
// named "res" made here is stored as definition "res.1" in partition "lib".
std::unique_ptr<block> Symbol(const char* name, int kind = KIND_SYMBOL) {
  auto b = std::make_unique<block>(kind);
  b->SetNameOwned(kzStringDup(name));
  b->SetLibraryOwned(kzStringDup("lib"));
  b->SetSheetName(Qrl::SheetName("1"));
  b->SetExtents(0, -10, 40, 20);
  return b;
}

class Converter : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
  }

  // A resistor: a line, a box, a free text, two pins (A typed IN) and a value.
  std::unique_ptr<block> Resistor() {
    // The line, the box and the note must stay the first three objects in this order, since the
    // read-back test picks them by position.
    auto b = Symbol("res");
    simple_object* line = q_alloc_line();
    line->SetPoints(q_add_point(0, 0, q_add_point(40, 0, nullptr)));
    line->SetThickness(1);  // the loader reads 0 as 1
    b->AddObject(line, false);
    simple_object* box = q_alloc_box();
    box->SetPoints(q_add_point(5, -5, q_add_point(35, 5, nullptr)));
    box->SetThickness(1);
    b->AddObject(box, false);
    text* note = q_alloc_text();
    note->SetValue("R");
    b->AddObject(note, false);
    // The inner call makes pin 1 first and hands it over as the owner of PINTYPE. VALUE further
    // down has no owner and so belongs to the symbol.
    Attr(*b, "PINTYPE=IN", AddPin(*b, 1, 0, "A"));
    AddPin(*b, 2, 40, "B");
    Attr(*b, "VALUE=10k");
    return b;
  }

  ContainerT<Pellan::IComp const> Definition(const Index& index) {
    ContainerT<Pellan::IComp const> comp;
    EXPECT_TRUE(Ok(snapshot_->GetCompDefinition(comp, index)));
    return comp;
  }

  // Tests use this to see that a definition was reused: a duplicate would raise the count to 2.
  size_t DefinitionCount() {
    Pellan::IteratorT<Pellan::IComp const> it;
    EXPECT_TRUE(Ok(snapshot_->GetIterComps(it, {})));
    return it.GetCount();
  }

  Pellan::PellanPI db_;
  ContainerT<Pellan::ISnapshot const> snapshot_;
  MutableContainerT<Pellan::ISnapshot> locked_;
};

TEST_F(Converter, SymbolBecomesADefinitionAndReadsBackTheSame) {
  auto sym = Resistor();
  const Index index = Qrl::ConvertComponentBlock(snapshot_, sym.get(), false, true);
  ContainerT<Pellan::IComp const> comp = Definition(index);
  EXPECT_EQ(Qrl::Pellan::GetCompName(comp), "res.1");
  std::string partition;
  ASSERT_TRUE(Ok(comp->GetPartitionName(partition)));
  EXPECT_EQ(partition, "lib");
  Pellan::BitContainerT<Pellan::ECompType> types;
  ASSERT_TRUE(Ok(comp->GetType(types)));
  EXPECT_EQ(types, (Pellan::BitContainerT<Pellan::ECompType>{Pellan::eCompTypeSymbol, Pellan::eCompTypePhysical,
                                                             Pellan::eCompTypeForwardPCB}));

  ContainerT<Pellan::ICompViewQrl const> view;
  ASSERT_TRUE(Ok(Pellan::ICompViewQrl::Init(view, comp)));
  Pellan::CompDefDataQrl extents;
  ASSERT_TRUE(Ok(view->GetData(extents)));
  EXPECT_EQ(extents, Qrl::MakeCompDefData(sym.get()));

  // Pins: names, types, records and Indexes given to the in-memory pins.
  std::vector<pin*> pins;
  // The pins are taken in object order, which is the order the database returns them in, so that
  // pins[i] can be compared with the i-th stored pin.
  for (object* o : sym->GetObjects())
    if (o->GetType() == OBJ_PIN) pins.push_back(static_cast<pin*>(o));
  Pellan::IteratorT<Pellan::IPin const> it;
  ASSERT_TRUE(Ok(comp->GetIterPins(it)));
  ASSERT_EQ(it.GetCount(), 2u);
  // B has no PINTYPE and is therefore unspecified. The names differ, so each pin is the first of
  // its name.
  const Pellan::BitContainerT<Pellan::EPinType> expected[] = {{Pellan::ePinTypeIn, Pellan::ePinTypeFirstOfName},
                                                              {Pellan::ePinTypeUnspecified, Pellan::ePinTypeFirstOfName}};
  for (size_t i = 0; it.IsValid(); ++it, ++i) {
    EXPECT_EQ(Qrl::Pellan::GetPinName(it.GetContainer()), i == 0 ? "A" : "B");
    Pellan::BitContainerT<Pellan::EPinType> pinTypes;
    ASSERT_TRUE(Ok(it->GetType(pinTypes)));
    EXPECT_EQ(pinTypes, expected[i]);
    Pellan::PinDataQrl data;
    ASSERT_TRUE(Ok(view->GetPinData(it.GetContainer(), data)));
    EXPECT_EQ(data, Qrl::MakePinData(pins[i]));
    // The conversion writes the Index of the stored pin back into the pin in memory; the lookup of
    // pin A below relies on this.
    EXPECT_EQ(pins[i]->GetIndex(), Qrl::Pellan::GetPinIndex(it.GetContainer()));
    Pellan::LabelDataQrl label;
    ASSERT_TRUE(Ok(view->GetPinLabel(it.GetContainer(), label)));
    EXPECT_EQ(label, To::CreateLabelData(q_get_label(pins[i], nullptr)));
  }
  std::string pinType;
  ContainerT<Pellan::IPin const> pinA = Qrl::Pellan::GetPinByIndex(snapshot_, pins[0]->GetIndex());
  // PINTYPE is kept as an attribute of the pin as well as being turned into its type bit.
  ASSERT_TRUE(Ok(pinA->GetAttribute("PINTYPE", pinType, Pellan::eAttrType1)));
  EXPECT_EQ(pinType, "IN");

  // Definition attributes, their display data and the library's date mark.
  std::string value;
  ASSERT_TRUE(Ok(comp->GetAttribute("VALUE", value, Pellan::eAttrType1)));
  EXPECT_EQ(value, "10k");
  Pellan::AttrDataQrl shown;
  EXPECT_TRUE(Ok(view->GetAttr("VALUE", "10k", shown)));
  ASSERT_TRUE(Ok(comp->GetAttribute(Qrl::Pellan::MangledName("__BlkDate"), value, Pellan::eAttrType1)));
  EXPECT_EQ(value, "-");

  // Graphics read back through the loader's converters give the same records.
  block reloaded(KIND_SYMBOL);
  // The records are read in the resolution they were written in, otherwise the coordinates could
  // not be compared with the original. The scope has to outlive the load below.
  Qrl::Pellan::DbReadScope resolution(Qrl::Metrics::Resolutions::GetDbWrite());
  Qrl::Pellan::DataModel::LoadCompViewGraphics(view, &reloaded);
  // Only graphics come back here, no pins or attributes. The loader's order by sort puts the line
  // at 0, the box at 1 and the note at 2, the same order in which Resistor() added them.
  std::vector<object*> back(reloaded.GetObjects().begin(), reloaded.GetObjects().end());
  ASSERT_EQ(back.size(), 3u);  // lines, rectangles, circles, arcs, texts
  auto objects = sym->GetObjects().begin();
  object* line = *objects;
  object* box = *++objects;
  object* note = *++objects;
  Pellan::IteratorT<Pellan::ILineQrl const> lines;
  ASSERT_TRUE(Ok(view->GetIterLines(lines)));
  EXPECT_EQ(Qrl::Pellan::DataModel::DataConverters::FromPellan::GetLineData(lines.GetContainer()),
            To::CreateLineData(static_cast<simple_object*>(line)));
  EXPECT_EQ(To::CreateBoxData(static_cast<simple_object*>(back[1])),
            To::CreateBoxData(static_cast<simple_object*>(box)));
  const text* noteBack = static_cast<text*>(back[2]);
  EXPECT_EQ(noteBack->GetString(), "R");
  EXPECT_EQ(noteBack->GetX(), static_cast<text*>(note)->GetX());
  EXPECT_EQ(noteBack->GetY(), static_cast<text*>(note)->GetY());
  EXPECT_EQ(back[2]->GetIndex(), note->GetIndex());
  EXPECT_EQ(back[0]->GetIndex(), line->GetIndex());
  // Two empty Indexes would be equal too, so this makes sure that the comparison above says
  // something.
  EXPECT_FALSE(line->GetIndex().IsEmpty());
}

// What a symbol looks like to a user: its extents, then each pin (ends,
// side, pass-through flag), in memory units.
std::vector<std::vector<int32_t>> Shape(const block& b) {
  // Row 0 holds the extents, and one row follows for each pin.
  std::vector<std::vector<int32_t>> shape(1, std::vector<int32_t>(4));
  b.GetExtents(shape[0][0], shape[0][1], shape[0][2], shape[0][3]);
  for (object* o : b.GetObjects()) {
    if (o->GetType() != OBJ_PIN) continue;
    const auto* p = static_cast<const pin*>(o);
    shape.push_back({p->GetX1(), p->GetY1(), p->GetX2(), p->GetY2(), p->GetSide(), int32_t(p->IsPassThrough())});
  }
  // Only the pin rows are sorted. The extents stay first, and the order in which pins are stored
  // does not matter to the comparison.
  std::sort(shape.begin() + 1, shape.end());
  return shape;
}

TEST_F(Converter, ADefinitionLoadsBackAtTheSizeItWasStored) {
  // Written new, and rewritten over an existing definition.
  for (const bool rewrite : {false, true}) {
    // Both passes share one database: the first leaves "res.1" behind, which is the definition the
    // second one rewrites.
    SCOPED_TRACE(rewrite ? "rewritten" : "new");
    auto sym = Resistor();
    // A second pin "A": both pass through.
    for (object* o : sym->GetObjects())
      if (o->GetType() == OBJ_PIN && o->GetId() == 1) static_cast<pin*>(o)->SetPinFlags(pin::kPassThroughBit);
    // Pin 3 gets the name of pin 1 and the opposite side, so a load that mixed up the two pins
    // named "A" would show in the shape.
    AddPin(*sym, 3, 20, "A", pin::kPassThroughBit)->SetSide(pin::SIDE_DOWN);
    const Index index = Qrl::ConvertComponentBlock(snapshot_, sym.get(), rewrite, true);
    std::unique_ptr<block> back(Qrl::Pellan::DataModel::LoadComponentBlock(snapshot_, index));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Shape(*back), Shape(*sym));
    // The block is cut off from its update queue before the pointer destroys it at the end of the
    // pass.
    back->SetUpdateQueue(nullptr);
  }
}

TEST_F(Converter, AFoundDefinitionIsReusedNotDuplicated) {
  auto sym = Resistor();
  // The database is still empty, so this first call finds nothing and writes the definition.
  const Index first = Qrl::FindOrConvertComponentBlock(snapshot_, sym.get(), true);
  // A fresh copy of the symbol without Indexes: found, nothing written, its
  // pins get the database pins of their ids.
  auto again = Resistor();
  EXPECT_EQ(Qrl::FindOrConvertComponentBlock(snapshot_, again.get(), true), first);
  EXPECT_EQ(DefinitionCount(), 1u);
  for (object* o : again->GetObjects()) {
    if (o->GetType() == OBJ_PIN) {
      EXPECT_FALSE(o->GetIndex().IsEmpty());
    } else {
      EXPECT_TRUE(o->GetIndex().IsEmpty());  // graphics not written again
    }
  }
}

TEST_F(Converter, AViewlessDefinitionIsReusedWithItsViewAdded) {
  // This definition has the right name and partition but neither view nor pins.
  MutableContainerT<Pellan::IComp> bare;
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(bare, "lib", "res.1", "res.1", {Pellan::eCompTypeSymbol})));
  const Index bareIndex = Qrl::Pellan::GetCompIndex(bare);
  auto sym = Resistor();
  const Index index = Qrl::ConvertComponentBlock(snapshot_, sym.get(), false, true);
  // Rewriting was not asked for, yet the existing definition is filled in and keeps its Index, so
  // whatever refers to it stays valid.
  EXPECT_EQ(index, bareIndex);
  EXPECT_EQ(DefinitionCount(), 1u);
  ContainerT<Pellan::ICompViewQrl const> view;
  EXPECT_TRUE(Ok(Pellan::ICompViewQrl::Init(view, Definition(index))));
  Pellan::IteratorT<Pellan::IPin const> pins;
  ASSERT_TRUE(Ok(Definition(index)->GetIterPins(pins)));
  // The two pins of the symbol are added along with the view.
  EXPECT_EQ(pins.GetCount(), 2u);
}

TEST_F(Converter, RewriteKeepsPinsOfTheSymbolsIdsAndReplacesTheRest) {
  auto sym = Resistor();
  const Index index = Qrl::ConvertComponentBlock(snapshot_, sym.get(), false, true);
  // Holds the database pins of symbol pins 1 and 2, in that order, as they were before the
  // rewrite.
  std::vector<Index> before;
  for (object* o : sym->GetObjects())
    if (o->GetType() == OBJ_PIN) before.push_back(o->GetIndex());

  // Pin 2 becomes pin 3; pin 1 is kept with its database pin.
  for (object* o : sym->GetObjects())
    if (o->GetType() == OBJ_PIN && o->GetId() == 2) o->SetId(3);
  Qrl::CompConverter converter(snapshot_, true, false);
  converter.Convert(sym.get(), true, true);
  ContainerT<Pellan::IComp const> comp = Definition(index);
  Pellan::IteratorT<Pellan::IPin const> it;
  ASSERT_TRUE(Ok(comp->GetIterPins(it)));
  ASSERT_EQ(it.GetCount(), 2u);
  // The definition is still found under its old Index, and pin 1 still has its old database pin.
  // Anything that refers to that pin survives the rewrite.
  EXPECT_EQ(Qrl::Pellan::GetPinIndex(it.GetContainer()), before[0]);
  ++it;
  // No stored pin had id 3, so a new one was made and the one of id 2 is gone, leaving two pins in
  // all.
  EXPECT_NE(Qrl::Pellan::GetPinIndex(it.GetContainer()), before[1]);
  // The view holds one set of graphics, not two.
  ContainerT<Pellan::ICompViewQrl const> view;
  ASSERT_TRUE(Ok(Pellan::ICompViewQrl::Init(view, comp)));
  Pellan::IteratorT<Pellan::ILineQrl const> lines;
  ASSERT_TRUE(Ok(view->GetIterLines(lines)));
  // The resistor draws a single line; a count of 2 would mean that the old graphics were left in
  // the view.
  EXPECT_EQ(lines.GetCount(), 1u);
  EXPECT_EQ(DefinitionCount(), 1u);
}

TEST_F(Converter, TypeBitsFollowKindAndAttributes) {
  using T = Pellan::ECompType;
  // The first row is the plain symbol, and the others show what changes it. CLASS=lab or
  // FORWARD_PCB=0 takes away the forward bit; the ripper row, with its level and the fub flag,
  // loses the physical bit. A pin block is a port until it has a signal attribute, found here in
  // lower case, which makes it global.
  struct Case {
    int kind;
    std::vector<const char*> attributes;
    bool fub;
    std::vector<T> expected;
  } cases[] = {
      {KIND_SYMBOL, {}, false, {Pellan::eCompTypeSymbol, Pellan::eCompTypePhysical, Pellan::eCompTypeForwardPCB}},
      {KIND_SYMBOL, {"CLASS=lab"}, false, {Pellan::eCompTypeSymbol, Pellan::eCompTypePhysical}},
      {KIND_SYMBOL, {"SYMTYPE=ripper", "LEVEL=std"}, true, {Pellan::eCompTypeSymbol, Pellan::eCompTypeForwardPCB}},
      {KIND_SYMBOL, {"FORWARD_PCB=0"}, false, {Pellan::eCompTypeSymbol, Pellan::eCompTypePhysical}},
      {KIND_SCHEMATIC, {"FORWARD_PCB=1"}, false,
       {Pellan::eCompTypeHierarchical, Pellan::eCompTypePhysical, Pellan::eCompTypeForwardPCB}},
      {KIND_DOCUMENTATION, {}, false, {Pellan::eCompTypeDocument, Pellan::eCompTypePhysical}},
      {KIND_PIN, {}, false, {Pellan::eCompTypePort}},
      {KIND_PIN, {"signal=VCC"}, false, {Pellan::eCompTypeGlobal}},
  };
  for (const Case& c : cases) {
    auto b = Symbol("s", c.kind);
    b->SetFlag(block::kFub, c.fub);
    for (const char* a : c.attributes) Attr(*b, a);
    Pellan::BitContainerT<T> types;
    // This works from the block alone and needs no converter object or snapshot.
    Qrl::CompConverter::GetCompType(b.get(), types);
    EXPECT_EQ(types.GetValues(), c.expected) << c.kind << " " << (c.attributes.empty() ? "" : c.attributes[0]);
  }
  // A symbol of block type 0 is composite: hierarchical, as it loads back.
  auto composite = Symbol("c");
  // Only the symbol bit changes, to the hierarchical one; the physical and forward bits stay as
  // for a plain symbol.
  composite->SetBlockType(0);
  Pellan::BitContainerT<T> types;
  Qrl::CompConverter::GetCompType(composite.get(), types);
  EXPECT_EQ(types.GetValues(),
            (std::vector<T>{Pellan::eCompTypeHierarchical, Pellan::eCompTypePhysical, Pellan::eCompTypeForwardPCB}));
  EXPECT_EQ(Qrl::Pellan::SymbolBlockType(types), 0);
}

TEST_F(Converter, PinTypesAndTheFirstPinOfAName) {
  Qrl::CompConverter converter(snapshot_, false, false);
  auto b = Symbol("s");
  // The type word is matched without regard to case or surrounding blanks, and an unknown word
  // gives the unspecified type. With two PINTYPE attributes the front one counts, so IN wins over
  // OUT.
  struct Case {
    std::vector<const char*> attributes;  // pushed to the chain's front: last listed comes first
    std::vector<Pellan::EPinType> expected;
  } cases[] = {
      {{"PINTYPE=in"}, {Pellan::ePinTypeIn}},
      {{"PINTYPE= BI "}, {Pellan::ePinTypeBi}},
      {{"PINTYPE=TRI"}, {Pellan::ePinTypeTri}},
      {{"PINTYPE=weird"}, {Pellan::ePinTypeUnspecified}},
      {{"PINTYPE=OUT", "PINTYPE=IN"}, {Pellan::ePinTypeIn}},
  };
  int id = 1;
  for (const Case& c : cases) {
    pin* p = AddPin(*b, id, id * 10, "P");
    ++id;
    for (const char* a : c.attributes) Attr(*b, a, p);
    std::vector<Pellan::EPinType> expected = c.expected;
    // All five pins are named "P" and each still counts as the first of its name, because none of
    // them is a pass-through pin.
    expected.push_back(Pellan::ePinTypeFirstOfName);
    EXPECT_EQ(converter.getPinType(p).GetValues(), expected) << c.attributes.back();
  }
  // Pass-through pins of one name: only the first of each conversion.
  pin* p1 = AddPin(*b, 20, 0, "T", pin::kPassThroughBit);
  pin* p2 = AddPin(*b, 21, 0, "T", pin::kPassThroughBit);
  // Starts the bookkeeping of pass-through names for a conversion. Within it the first pin asked
  // about takes the name "T", so the order of the two calls below matters.
  converter.OnBeforeVisits();
  EXPECT_TRUE(converter.getPinType(p1).Contains(Pellan::ePinTypeFirstOfName));
  EXPECT_FALSE(converter.getPinType(p2).Contains(Pellan::ePinTypeFirstOfName));
  // A new conversion begins with no names taken, so p1 is first again.
  converter.OnBeforeVisits();
  EXPECT_TRUE(converter.getPinType(p1).Contains(Pellan::ePinTypeFirstOfName));
}

TEST_F(Converter, TypedForwardAttributeIsSetAsideAndBlanksAreTrimmed) {
  auto b = Resistor();
  text* forward = Attr(*b, "FORWARD_PCB=1");
  forward->SetPropType(Qrl::DataModel::PropertyType(4));
  // Blanks and tabs around the name and at both ends of the value go, while the blank inside "keep
  // me" stays.
  Attr(*b, " NOTE\t= keep me ");
  const Index index = Qrl::ConvertComponentBlock(snapshot_, b.get(), false, true);
  ContainerT<Pellan::IComp const> comp = Definition(index);
  Pellan::ListAttribute attributes;
  ASSERT_TRUE(Ok(comp->GetAttributes(attributes)));
  std::vector<std::string> names;
  for (const Pellan::Attribute& a : attributes) names.push_back(a.name);
  // The search uses the name the text would have in the database, since the property type can
  // change it.
  EXPECT_EQ(std::count(names.begin(), names.end(), Qrl::Pellan::GetTextValue(*forward)), 0);
  std::string value;
  ASSERT_TRUE(Ok(comp->GetAttribute("NOTE", value, Pellan::eAttrType1)));
  EXPECT_EQ(value, "keep me");
  // The attribute was not written, so the text in memory has no Index either.
  EXPECT_TRUE(forward->GetIndex().IsEmpty());
}

TEST_F(Converter, FailuresLeaveAsTheirResult) {
  auto sym = Resistor();
  ContainerT<Pellan::ISnapshot const> none;
  // The symbol is good and only the snapshot handle is empty. The failure arrives as a thrown
  // Result, so callers have to be ready to catch that type.
  EXPECT_THROW(Qrl::ConvertComponentBlock(none, sym.get(), false, true), Pellan::Result);
}

class ChildBlocks : public Converter {
 protected:
  void TearDown() override {
    // The converter options outlive a single test, so the defaults are put back for whichever test
    // runs next.
    Qrl::SetCompConverterOptions({});
    Converter::TearDown();
  }
  std::unique_ptr<block> Composite() {
    auto b = Symbol("cpu", KIND_SCHEMATIC);
    AddPin(*b, 1, 0, "CLK");
    return b;
  }
  Index AddBlock(const char* name, bool sheets) {
    MutableContainerT<Pellan::IBlock> blk;
    EXPECT_TRUE(Ok(locked_->AddBlock(blk, name, false)));
    if (sheets) {
      EXPECT_TRUE(Ok(blk->SetType({Pellan::eBlockTypeSchematic, Pellan::eBlockTypeSheets})));
    } else {
      EXPECT_TRUE(Ok(blk->SetType({Pellan::eBlockTypeSchematic})));
    }
    return Qrl::Pellan::GetBlockIndex(ContainerT<Pellan::IBlock const>(blk));
  }
  // An empty Index stands for a definition without a child block.
  Index ChildOf(const Index& definition) {
    ContainerT<Pellan::IBlock const> child;
    if (!Definition(definition)->GetChildBlock(child)) return Index();
    return Qrl::Pellan::GetBlockIndex(child);
  }
};

TEST_F(ChildBlocks, TheFirstBlockOfTheNameIgnoringCaseBecomesTheChild) {
  // The symbol is "cpu" of library "lib", so both the plain name and the one with the library in
  // parentheses match it. Being added first decides, even though only the second block has sheets.
  const Index first = AddBlock("(LIB)_CPU", false);
  AddBlock("cpu", true);
  auto sym = Composite();
  const Index index = Qrl::ConvertComponentBlock(snapshot_, sym.get(), false, true);
  EXPECT_EQ(ChildOf(index), first);
  // The link is also noted in the symbol in memory, not just in the definition.
  EXPECT_EQ(sym->GetChildBlockIndex(), first);
  EXPECT_EQ(sym->GetCompositeType(), block::CT_ICT);
}

TEST_F(ChildBlocks, UnlinkedOptionDetachesOnRewriteAndLocalSymbolsCanBeSkipped) {
  const Index child = AddBlock("cpu", true);
  auto sym = Composite();
  const Index index = Qrl::ConvertComponentBlock(snapshot_, sym.get(), false, false);
  // With the default options the child is linked. The next step needs this link in order to show
  // that it can be taken away.
  EXPECT_EQ(ChildOf(index), child);
  EXPECT_EQ(sym->GetCompositeType(), block::CT_SCHEMATIC);

  // Only the low byte of the first argument counts, so 0x100 means 0 and turns linking off. The
  // call returns the options that were in force before, here the default with linking on.
  const Qrl::CompConverterOptions previous = Qrl::SetCompConverterFlags(0x100, 0, 1, 0);  // low byte: 0
  EXPECT_EQ(previous.LinkChildBlock, 1);
  Qrl::ConvertComponentBlock(snapshot_, sym.get(), true, false);
  // A rewrite with linking off removes the link that was there and does not merely refrain from
  // adding one.
  EXPECT_TRUE(ChildOf(index).IsEmpty());

  Qrl::SetCompConverterFlags(1, 1, 1, 0);
  sym->SetIsLocalSymbol(true);
  // Linking is on again, but the symbol is marked local and the second option is set, so the
  // definition, already without a child, gets none.
  Qrl::ConvertComponentBlock(snapshot_, sym.get(), true, false);
  EXPECT_TRUE(ChildOf(index).IsEmpty());
  // The options stay the same; dropping the local mark is enough for the next rewrite to link the
  // child again.
  sym->SetIsLocalSymbol(false);
  Qrl::ConvertComponentBlock(snapshot_, sym.get(), true, false);
  EXPECT_EQ(ChildOf(index), child);
}

}  // namespace

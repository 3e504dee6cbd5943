// Symbol blocks loaded from component definitions: names, sheets and library
// flags, composite kinds, pins with labels and texts, graphics and extents
// in the documented order, the externals text, queue and host hooks, reloads,
// pin instance Indexes, and failures that leave nothing behind.
#include "dbload/symbol_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbload/load_seams.h"
#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/core/update_queue.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"
#include "platform/db/db_fixture.h"
#include "platform/utils/property_mangler.h"
#include "runtime/kzstr.h"
#include "settings/resolutions.h"
#include "support/fake_update_queue.h"
#include "support/recording_hosts.h"

namespace {

using namespace ::Pellan;
using namespace Qrl::Pellan::DataModel;
using Qrl::Pellan::GetLoadSeams;
using Qrl::Pellan::LoadSeams;
using Qrl::Metrics::Resolutions;

// Destroys the block outright instead of dropping a reference as q_free_block does, so the reload
// test can set the reference count to 3 and still have the block gone at scope end.
struct BlockDeleter {
  void operator()(block* b) const { delete b; }
};
using OwnedBlock = std::unique_ptr<block, BlockDeleter>;

// Tests write system attributes under their plain names. This gives the mangled form in which they
// are stored, and passing the plain name to SetAttribute directly would make an ordinary attribute
// instead.
std::string System(const char* name) { return NQrlUtils::CPropertyMangler::Mangle(name, Qrl::DataModel::ptSystem); }

// The display text holds the attribute's name, not its value, which is why the tests look for
// "SHOWN" and "PART" in GetString. It serves both pin attributes and attributes of the whole
// definition.
AttrDataQrl PinDisplay(const char* name, int x, int y) {
  AttrDataQrl d;
  d.text.text = name;
  d.text.x = x;
  d.text.y = y;
  d.text.size = 8;
  d.visibility = eVisibilityValue;
  return d;
}

// The answer depends on the snapshot, so finding "ext-1" on a block also proves that the loader
// passed a valid snapshot and not an empty one.
struct Assimilator : Qrl::IExternalsAsymilator {
  void AssimilateComponent(component*) override {}
  std::string GetExternalsText(const ContainerT<ISnapshot const>& snapshot) override {
    return snapshot.IsValid() ? text : "no snapshot";
  }
  std::string text = "ext-1";
};

// Keeps the reported pointers in call order without owning them. A block reported twice, or not at
// all, changes the vector and fails the comparison.
struct Host : DefaultApplicationHost {
  void OnSymbolBlockLoaded(block* b) override { loaded.push_back(b); }
  std::vector<block*> loaded;
};

// A design file with an empty snapshot; definitions are added per test.
// Database lengths are unmarked (code 1), so they are read unchanged.
class SymbolLoader : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer, and dir_ is taken
    // from that buffer only after the call has succeeded.
    std::string pattern = (std::filesystem::temp_directory_path() / "pellan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(Ok(db_.OpenPellan(ProjectData(dir_ + "/design.db", "test", true))));
    ASSERT_TRUE(Ok(db_.AddSnapshot(locked_, "main")));
    // Both handles refer to the same snapshot: tests add definitions through locked_, and the
    // loader sees them through the const handle even though it was taken earlier.
    snapshot_ = locked_;
  }
  void TearDown() override {
    Model::TearDown();
    // With an error_code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A definition with its (empty) component view.
  MutableContainerT<IComp> Define(const std::string& partition, const std::string& name,
                                  BitContainerT<ECompType> types = {eCompTypeSymbol}) {
    // The new view goes to the end of views_, so views_.back() belongs to the latest definition
    // and must be used or copied before the next Define. Checks here are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    MutableContainerT<IComp> def;
    EXPECT_TRUE(Ok(locked_->AddCompDefinition(def, partition, name, "sym", types)));
    MutableContainerT<ICompViewQrl> view;
    EXPECT_TRUE(Ok(ICompViewQrl::Add(view, def)));
    views_.push_back(view);
    return def;
  }
  static Index IndexOf(const MutableContainerT<IComp>& c) {
    Index i;
    EXPECT_TRUE(Ok(c->GetIndex(i)));
    return i;
  }
  // If the loader throws, no OwnedBlock has been formed yet, so nothing on this side can release a
  // half-built block. That is left to the loader.
  OwnedBlock Load(const MutableContainerT<IComp>& def) { return OwnedBlock(LoadComponentBlock(snapshot_, IndexOf(def))); }

  std::string dir_;
  PellanPI db_;
  MutableContainerT<ISnapshot> locked_;
  ContainerT<ISnapshot const> snapshot_;
  std::vector<MutableContainerT<ICompViewQrl>> views_;
};

// and2.3 with the pins A (labelled, one displayed attribute, one without
// display), B (inverted: the sense bit in its record) and a second labelled A, a
// line, the definition's attributes and the view's extents.
TEST_F(SymbolLoader, BuildsPinsTextsGraphicsAndExtentsInOrder) {
  MutableContainerT<IComp> def = Define("lib", "and2.3");
  MutableContainerT<ICompViewQrl> view = views_.back();
  MutableContainerT<IPin> a, b, c;
  ASSERT_TRUE(Ok(def->AddPin(a, "A", {ePinTypeIn})));
  ASSERT_TRUE(Ok(def->AddPin(b, "B", {ePinTypeOut})));
  ASSERT_TRUE(Ok(def->AddPin(c, "A", {ePinTypeOut})));  // a second pin named A
  PinDataQrl pa;
  // The ids 4 and 9 are set apart from the pins' order of creation, and the larger one, 9, is what
  // GetLastObjectId must report after the load.
  pa.x = 0, pa.y = 10, pa.x2 = 5, pa.y2 = 10, pa.side = 2, pa.id = 4;
  PinDataQrl pb;
  pb.x = 40, pb.y = 10, pb.x2 = 35, pb.y2 = 10, pb.side = 3, pb.flags = 1, pb.id = 9;
  ASSERT_TRUE(Ok(view->SetPinData(a, pa)));
  ASSERT_TRUE(Ok(view->SetPinData(b, pb)));
  LabelDataQrl label;
  label.text.text = "A";
  label.text.size = 8;
  label.visibility = eVisibilityName;
  ASSERT_TRUE(Ok(view->SetPinLabel(a, label)));
  // Even a pin with nothing special needs a record in the view, because a pin without one makes
  // the whole load throw.
  ASSERT_TRUE(Ok(view->SetPinData(c, PinDataQrl())));
  ASSERT_TRUE(Ok(view->SetPinLabel(c, label)));
  ASSERT_TRUE(Ok(a->SetAttribute("SHOWN", "1", eAttrType1)));
  ASSERT_TRUE(Ok(a->SetAttribute("HIDDEN", "2", eAttrType1)));  // no display: no text on a symbol
  ASSERT_TRUE(Ok(view->SetPinAttr(a, "SHOWN", "1", PinDisplay("SHOWN", 1, 11))));
  MutableContainerT<ILineQrl> line;
  LineDataQrl ld;
  ld.points = {{0, 0}, {40, 0}};
  ASSERT_TRUE(Ok(view->AddLine(line, ld)));
  ASSERT_TRUE(Ok(def->SetAttribute("PART", "7400", eAttrType1)));  // level 1 is kept on a symbol
  ASSERT_TRUE(Ok(def->SetAttribute(System("__SYS"), "s", eAttrType1)));
  ASSERT_TRUE(Ok(view->SetAttr("PART", "7400", PinDisplay("PART", 20, 30))));
  // The system attribute gets a display record just as PART does, so a missing display is not what
  // keeps it out of the eight objects expected below.
  ASSERT_TRUE(Ok(view->SetAttr(System("__SYS"), "s", PinDisplay("x", 0, 0))));
  CompDefDataQrl extents;
  // Four different numbers, so that a mix-up of any two coordinates shows in the comparison with
  // {10, 20, 30, 40}.
  extents.x1 = 10, extents.y2 = 40, extents.x2 = 30, extents.y1 = 20;
  ASSERT_TRUE(Ok(view->SetData(extents)));

  OwnedBlock y = Load(def);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetKind(), KIND_SYMBOL);
  EXPECT_STREQ(y->GetName(), "and2");
  EXPECT_STREQ(y->GetLibrary(), "lib");
  EXPECT_STREQ(static_cast<const char*>(y->GetSheetName()), "3");
  EXPECT_EQ(y->GetIndex(), IndexOf(def));
  EXPECT_EQ(y->GetLastObjectId(), 9);
  EXPECT_FALSE(y->GetFlag(block::kFub));
  EXPECT_FALSE(y->GetIsLocalSymbol());
  int32_t x1, y1, x2, y2;
  y->GetExtents(x1, y1, x2, y2);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{10, 20, 30, 40}));

  // Label of A, A's text, A, B, the second A's label and pin, the line, the definition's PART.
  std::vector<object*> objects(y->GetObjects().begin(), y->GetObjects().end());
  // Fatal on purpose: the code below indexes up to objects[7].
  ASSERT_EQ(objects.size(), 8u);
  // A pin's texts come before the pin itself: A's label and attribute text take places 0 and 1 and
  // A takes 2. B has no texts, so it follows directly at 3. The view's line and then the
  // definition's own attribute text close the list.
  const std::vector<int> kinds = {OBJ_LABEL, OBJ_ATTRIBUTE, OBJ_PIN, OBJ_PIN,
                                  OBJ_LABEL, OBJ_PIN,       OBJ_LINE, OBJ_ATTRIBUTE};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(objects[i]->GetType(), kinds[i]) << i;
  auto* pinA = static_cast<pin*>(objects[2]);
  auto* pinB = static_cast<pin*>(objects[3]);
  EXPECT_EQ(pinA->GetId().Value(), 4);
  EXPECT_EQ(pinA->GetX1(), 0);
  EXPECT_EQ(pinA->GetY1(), 10);
  EXPECT_EQ(pinA->GetX2(), 5);
  EXPECT_EQ(pinA->GetSide(), 2);
  EXPECT_EQ(pinA->GetBlock(), y.get());
  // The pass-through marks are those the shared pin names give (labels
  // take the pin's name): both A pins; B's record bit is its sense bit.
  EXPECT_TRUE(pinA->IsPassThrough());
  EXPECT_TRUE(static_cast<pin*>(objects[5])->IsPassThrough());
  EXPECT_FALSE(pinB->IsPassThrough());
  EXPECT_TRUE(pinB->IsSense());
  EXPECT_FALSE(pinA->IsSense());
  // The symbol pin carries the Index of the database pin it was built from. SetPinInstanceIndexes
  // relies on this link to pair instance pins with connections.
  Index aIndex;
  ASSERT_TRUE(Ok(a->GetIndex(aIndex)));
  EXPECT_EQ(pinA->GetIndex(), aIndex);
  // A's chain: its label first, then its attribute text.
  const text* first = pinA->GetFirstText();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, objects[0]);
  EXPECT_EQ(first->GetString(), "A");
  // The chain and the block's object list hold the same text objects, not copies, hence the
  // comparison by pointer.
  ASSERT_EQ(first->GetNext(), objects[1]);
  EXPECT_EQ(first->GetNext()->GetString(), "SHOWN");
  EXPECT_EQ(first->GetNext()->GetOwner(), pinA);
  EXPECT_EQ(pinB->GetFirstText(), nullptr);
  const auto* part = static_cast<text*>(objects[7]);
  EXPECT_EQ(part->GetString(), "PART");
  // A text made from the definition's attribute belongs to no pin, so it has no owner, unlike the
  // text of SHOWN, which is owned by pin A.
  EXPECT_EQ(part->GetOwner(), nullptr);
  EXPECT_EQ(part->GetAttValue(text::attOwn), "7400");
}

TEST_F(SymbolLoader, NamesSheetsAndLibraryAttributes) {
  // The rows fix these rules: the name is cut at its first dot, so "a.b.c" gives block "a" and
  // sheet "b.c", and without a dot the sheet is "1". An empty partition makes the symbol local,
  // and so does __LocalSymbol even with an empty value, while the library name stays "lib".
  // ReuseBlock counts when it is "True" but not when it is "1".
  struct Case {
    const char* partition;
    const char* name;
    std::vector<std::pair<const char*, const char*>> attributes;  // system names
    const char *blockName, *sheet;
    bool local, reuse;
    const char* date;
  } cases[] = {
      {"lib", "and2.3", {}, "and2", "3", false, false, nullptr},
      {"lib", "and2", {}, "and2", "1", false, false, nullptr},
      {"lib", "a.b.c", {{"__BlkDate", "2024-1-2"}}, "a", "b.c", false, false, "2024-1-2"},
      {"", "loc.1", {}, "loc", "1", true, false, nullptr},
      {"lib", "mark.1", {{"__LocalSymbol", ""}, {"ReuseBlock", "True"}}, "mark", "1", true, true, nullptr},
      {"lib", "one.1", {{"ReuseBlock", "1"}}, "one", "1", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutableContainerT<IComp> def = Define(c.partition, c.name);
    for (auto [name, value] : c.attributes) ASSERT_TRUE(Ok(def->SetAttribute(System(name), value, eAttrType1)));
    OwnedBlock y = Load(def);
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(y->GetName(), c.blockName);
    EXPECT_STREQ(static_cast<const char*>(y->GetSheetName()), c.sheet);
    EXPECT_STREQ(y->GetLibrary(), c.partition);
    EXPECT_EQ(y->GetIsLocalSymbol(), c.local);
    EXPECT_EQ(y->GetIsReuse(), c.reuse);
    if (c.date != nullptr) {
      EXPECT_STREQ(y->GetRevision(), c.date);
    } else {
      // Without a __BlkDate attribute the revision is a null pointer, not an empty string, so
      // callers have to test for null.
      EXPECT_EQ(y->GetRevision(), nullptr);
    }
  }
}

TEST_F(SymbolLoader, CompositeKindsFollowTheChildBlockTypes) {
  // The child's types choose the composite kind: schematic with sheets gives CT_SCHEMATIC,
  // schematic alone gives CT_ICT, and sheets alone or no child gives CT_NONE. The functional-block
  // flag follows the definition's own types instead: the hierarchical rows have it, even without a
  // child, except the one that is also physical.
  struct Case {
    const char* name;
    BitContainerT<EBlockType> childTypes;
    bool hasChild;
    BitContainerT<ECompType> types;
    block::CompositeType_e composite;
    bool fub;
  } cases[] = {
      {"sch.1", {eBlockTypeSchematic, eBlockTypeSheets}, true, {eCompTypeHierarchical}, block::CT_SCHEMATIC, true},
      {"ict.1", {eBlockTypeSchematic}, true, {eCompTypeHierarchical}, block::CT_ICT, true},
      {"phys.1", {eBlockTypeSheets}, true, {eCompTypeHierarchical, eCompTypePhysical}, block::CT_NONE, false},
      {"orphan.1", {}, false, {eCompTypeHierarchical}, block::CT_NONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutableContainerT<IComp> def = Define("lib", c.name, c.types);
    // Stays empty for the row without a child, so the check below then demands an empty child
    // Index from the block.
    Index childIndex;
    if (c.hasChild) {
      MutableContainerT<IBlock> child;
      ASSERT_TRUE(Ok(locked_->AddBlock(child, std::string("child_") + c.name, true)));
      ASSERT_TRUE(Ok(child->SetType(c.childTypes)));
      ASSERT_TRUE(Ok(def->SetChildBlock(child)));
      ASSERT_TRUE(Ok(child->GetIndex(childIndex)));
    }
    OwnedBlock y = Load(def);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->GetBlockType(), 0);
    EXPECT_EQ(y->GetCompositeType(), c.composite);
    EXPECT_EQ(y->GetChildBlockIndex(), childIndex);
    EXPECT_EQ(y->GetFlag(block::kFub), c.fub);
  }
  // A plain symbol never has the functional-block flag.
  OwnedBlock plain = Load(Define("lib", "plain.1", {eCompTypeSymbol, eCompTypePhysical}));
  EXPECT_FALSE(plain->GetFlag(block::kFub));
}

TEST_F(SymbolLoader, LoadingTakesTheExternalsTextGivesTheQueueAndTellsTheHost) {
  MutableContainerT<IComp> def = Define("lib", "and2.1");
  // An Index that matches nothing yields null, whereas a definition that is found but cannot be
  // built throws a Result.
  EXPECT_EQ(LoadComponentBlock(snapshot_, Index()), nullptr);  // no such definition

  Assimilator assimilator;
  // Locals are destroyed in reverse order, so the assimilator outlives its registration.
  auto registration = testing_hosts::Register<Qrl::IExternalsAsymilator>(Qrl::kIExternalsAsymilator, &assimilator);
  Host host;
  SetApplicationHostOnly(&host);
  // Runs on an early return from a failed ASSERT too. It is declared after host, so the global
  // host pointer is cleared before host is destroyed, and the factory, which captures locals by
  // reference, does not stay installed for later tests.
  struct Uninstall {
    ~Uninstall() {
      SetApplicationHostOnly(nullptr);
      GetLoadSeams().makeCompUpdateQueue = nullptr;
    }
  } uninstall;
  std::vector<Index> queued;
  Qrl::IUpdateQueue* made = nullptr;
  // Recording the Index of each definition shows that one load asks for one queue and for the
  // right definition. The pointer is remembered to check that the block received this very queue.
  GetLoadSeams().makeCompUpdateQueue = [&](const ContainerT<IComp const>& d, const LoadSeams::Snapshot&, block*) {
    Index i;
    EXPECT_TRUE(Ok(d->GetIndex(i)));
    queued.push_back(i);
    made = new Qrl::NullUpdateQueue();
    return made;
  };
  // The block-list interface reaches this loader through its seam.
  ASSERT_TRUE(GetLoadSeams().loadComponentBlock);
  OwnedBlock y(GetLoadSeams().loadComponentBlock(snapshot_, IndexOf(def)));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->GetExternalsText(), "ext-1");
  EXPECT_EQ(queued, (std::vector<Index>{IndexOf(def)}));
  EXPECT_EQ(y->GetUpdateQueue(), made);
  EXPECT_EQ(host.loaded, (std::vector<block*>{y.get()}));
  // Whatever read resolution the load used is gone again afterwards, and the unmarked code 1 is
  // back on top.
  EXPECT_EQ(Resolutions::PickDbRead().Code(), 1);
}

// A definition marked with another resolution than memory's, while the
// database is written at memory's: every object is registered so that the
// next store rewrites the symbol, and its lengths are converted on the way in.
TEST_F(SymbolLoader, ASymbolReadAtAnotherResolutionIsRegisteredForRewriting) {
  MutableContainerT<IComp> def = Define("lib", "conv.1");
  MutableContainerT<IPin> a;
  ASSERT_TRUE(Ok(def->AddPin(a, "A", {ePinTypeIn})));
  PinDataQrl pa;
  pa.x = 254000;  // 0.1 inch at 2,540,000 units to the inch
  ASSERT_TRUE(Ok(views_.back()->SetPinData(a, pa)));
  // The mark sits on the definition, but it governs how the lengths in its view's records are
  // read, including the pin position stored just above.
  Qrl::Metrics::Database::MarkResolution(*def, Qrl::Metrics::Resolution(Qrl::Metrics::Resolution::kConfig));
  const Qrl::Metrics::Resolution write = Resolutions::GetDbWrite();
  // Rewriting is expected when the write resolution equals memory's and the definition's mark
  // differs, so the first half of that condition is set up here. The previous value was saved for
  // the guard below.
  Resolutions::SetDbWrite(Resolutions::GetEnv());
  std::vector<object*> registered;
  struct Restore {
    Qrl::Metrics::Resolution write;
    ~Restore() {
      Resolutions::SetDbWrite(write);
      GetLoadSeams().makeCompUpdateQueue = nullptr;
    }
  } restore{write};
  // The queue keeps a pointer to registered, which is declared before the blocks and therefore
  // outlives them and their queues.
  GetLoadSeams().makeCompUpdateQueue = [&](const ContainerT<IComp const>&, const LoadSeams::Snapshot&, block*) {
    return new test_support::RecordingQueue(&registered);
  };
  OwnedBlock y = Load(def);
  ASSERT_NE(y, nullptr);
  std::vector<object*> objects(y->GetObjects().begin(), y->GetObjects().end());
  ASSERT_EQ(objects.size(), 1u);
  // 254000 / 2,540,000 is 0.1 inch, and the expected 10 means 100 memory units to the inch. An
  // unconverted read would give 254000.
  EXPECT_EQ(static_cast<pin*>(objects[0])->GetX1(), 10);
  // Comparing whole vectors requires each object to be registered once, in the block's own order.
  EXPECT_EQ(registered, objects);

  // Read at memory's resolution: nothing to rewrite.
  registered.clear();
  OwnedBlock plain = Load(Define("lib", "plain.1"));
  // The same definition, pin included, is marked anew with memory's resolution. The mark is the
  // only thing changed since the first load, so it alone decides whether the pin is registered.
  Qrl::Metrics::Database::MarkResolution(*def, Resolutions::GetEnv());
  OwnedBlock again = Load(def);
  EXPECT_TRUE(registered.empty());
}

TEST_F(SymbolLoader, AFailedBuildDestroysTheBlockAndPopsTheReadResolution) {
  MutableContainerT<IComp> def = Define("lib", "bad.1");
  MutableContainerT<IPin> a;
  ASSERT_TRUE(Ok(def->AddPin(a, "A", {ePinTypeIn})));  // no pin record in the view
  const Qrl::Metrics::Resolution marked(Qrl::Metrics::Resolution::kConfig);
  Qrl::Metrics::Database::MarkResolution(*def, marked);
  // A value unlike both the mark and the default. If the failing load left its own resolution on
  // the stack, the check after the throw would find that one instead of 7.
  Resolutions::PushDbRead(Qrl::Metrics::Resolution(7));
  EXPECT_THROW(Load(def), Result);
  EXPECT_EQ(Resolutions::PickDbRead().Code(), 7);
  // Takes back the test's own push, so the stack is as it was before the second failure is tried.
  Resolutions::PopDbRead();
  // No component view at all.
  MutableContainerT<IComp> bare;
  // Added directly and not through Define, which would also create a view.
  ASSERT_TRUE(Ok(locked_->AddCompDefinition(bare, "lib", "bare.1", "sym", {eCompTypeSymbol})));
  EXPECT_THROW(Load(bare), Result);
}

TEST_F(SymbolLoader, ReloadRebuildsInPlaceFromTheOneDefinitionOfItsName) {
  MutableContainerT<IComp> def = Define("lib", "and2.1");
  ASSERT_TRUE(Ok(def->SetAttribute(System("__BlkDate"), "old", eAttrType1)));
  OwnedBlock y = Load(def);
  ASSERT_NE(y, nullptr);
  // A reload must not touch the count, since other holders keep pointing at the same block while
  // its contents are replaced.
  y->SetRefCount(3);
  // One attribute is removed and another added, so the reload has to clear what the old definition
  // gave as well as read what is new. A leftover "old" revision would show that the block was not
  // reset first.
  ASSERT_TRUE(Ok(def->RemoveAttribute(System("__BlkDate"), eAttrType1)));
  ASSERT_TRUE(Ok(def->SetAttribute(System("ReuseBlock"), "TRUE", eAttrType1)));

  EXPECT_TRUE(ReloadSymbolBlock(snapshot_, y.get()));
  EXPECT_EQ(y->GetRefCount(), 3);
  EXPECT_TRUE(y->GetIsReuse());
  EXPECT_EQ(y->GetRevision(), nullptr);
  EXPECT_EQ(y->GetIndex(), IndexOf(def));

  // Only symbols can be reloaded from a definition, so a schematic block is refused with false and
  // no exception.
  OwnedBlock sheet(new block(KIND_SCHEMATIC));
  EXPECT_FALSE(ReloadSymbolBlock(snapshot_, sheet.get()));
  OwnedBlock gone = Load(Define("lib", "gone2.1"));
  // The block still carries the Index of gone2.1, which exists. That the reload fails anyway shows
  // that the definition is looked up by the block's name and not by its old Index.
  gone->SetNameOwned(kzStringDup("missing"));
  EXPECT_FALSE(ReloadSymbolBlock(snapshot_, gone.get()));
  // A failed lookup also empties the Index, so the block no longer points at the definition it was
  // loaded from.
  EXPECT_TRUE(gone->GetIndex().IsEmpty());
}

TEST_F(SymbolLoader, PinInstanceIndexesFollowTheDefinitionPins) {
  MutableContainerT<IComp> def = Define("lib", "buf.1");
  MutableContainerT<IPin> a, b;
  ASSERT_TRUE(Ok(def->AddPin(a, "A", {ePinTypeIn})));
  ASSERT_TRUE(Ok(def->AddPin(b, "B", {ePinTypeOut})));
  PinDataQrl pa, pb;
  pb.id = 1;
  ASSERT_TRUE(Ok(views_.back()->SetPinData(a, pa)));
  ASSERT_TRUE(Ok(views_.back()->SetPinData(b, pb)));
  // From here the block lives by its reference count, so the OwnedBlock gives it up; deleting it
  // there as well would free it twice.
  block* y = Load(def).release();
  // The test's own reference, given back by q_free_block once the component holds one.
  q_copy_block(y);
  MutableContainerT<IBlock> top;
  ASSERT_TRUE(Ok(locked_->AddBlock(top, "top", false)));
  MutableContainerT<IComp> inst;
  ASSERT_TRUE(Ok(top->AddComp(inst, def, "U1")));

  component* c = q_alloc_comp();
  c->SetSymbol(y);  // the component takes a reference
  q_free_block(y);
  // Creates the connections for the symbol's pins. It must come after SetSymbol and before
  // SetPinInstanceIndexes, which has only these connections to write to.
  q_add_comp_cnts(c);
  SetPinInstanceIndexes(c, inst);
  IteratorT<IPin const> pins;
  ASSERT_TRUE(Ok(inst->GetIterPins(pins)));
  for (; pins.IsValid(); ++pins) {
    // An instance pin has its own Index and also knows that of the definition pin it stands for.
    // The second finds the connection, through the symbol pin k->p, and the first is what that
    // connection must carry.
    Index own, definition;
    ASSERT_TRUE(Ok(pins->GetIndex(own)));
    ASSERT_TRUE(Ok(pins->GetDefinitionIndex(definition)));
    bool matched = false;
    for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
      if (k->p->GetIndex() == definition) {
        EXPECT_EQ(k->GetIndex(), own);
        matched = true;
      }
    }
    // Without this, an instance pin that has no matching connection would pass unnoticed, because
    // the comparison inside the loop would never run.
    EXPECT_TRUE(matched);
  }
  q_free_comp(c);
}

}  // namespace

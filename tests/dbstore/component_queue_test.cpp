// The component update queue: registration rules, edits of a converted
// symbol written into its definition, definition attributes changed one at a
// time, and stores that are all or nothing: a failure (a database result or a
// foreign exception) takes back every write and Index and keeps the edits.
#include "dbstore/component_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "dbload/component_converter.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/symbol_loader.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "platform/db/db_fixture.h"
#include "runtime/kzstr.h"

namespace {

using Pellan::ContainerT;
using Pellan::Index;
using Pellan::MutableContainerT;
using Qrl::Pellan::CompUpdateQueue;
namespace To = Qrl::Pellan::DataModel::DataConverters::FromQrl;
namespace From = Qrl::Pellan::DataModel::DataConverters::FromPellan;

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

pin* NewPin(block& b, int id, const char* label) {
  pin* p = q_alloc_pin();
  p->SetId(id);
  p->SetFirstEnd(id * 10, 0);
  p->SetSecondEnd(id * 10, 10);
  b.AddObject(p, false);
  text* l = q_alloc_label();
  l->SetValue(label);
  p->AddText(l);
  return p;
}

// A net whose kind query throws a foreign exception (as a host object may).
class ThrowingNet : public net {
 public:
  ThrowingNet() : net(OBJ_NET) {}
  bool IsBus() const override { throw std::runtime_error("host"); }
};

// The symbol "res.1" as its file would give it: a line, pins A and B, two
// attributes.
std::unique_ptr<block> Resistor() {
  auto sym = std::make_unique<block>(KIND_SYMBOL);
  sym->SetNameOwned(kzStringDup("res"));
  sym->SetSheetName(Qrl::SheetName("1"));
  sym->SetExtents(0, 0, 40, 20);
  simple_object* line = q_alloc_line();
  line->SetPoints(q_add_point(0, 0, q_add_point(40, 0, nullptr)));
  line->SetThickness(1);
  sym->AddObject(line, false);
  NewPin(*sym, 1, "A");
  NewPin(*sym, 2, "B");
  Attr(*sym, "VALUE=10k")->SetTextId(7);
  Attr(*sym, "TOL=5%")->SetTextId(8);
  return sym;
}

class CompQueue : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenMain(db_, snapshot_, locked_);
    sym_ = Resistor();
    for (object* o : sym_->GetObjects()) {
      if (o->GetType() == OBJ_LINE) line_ = static_cast<simple_object*>(o);
      if (o->GetType() == OBJ_PIN) (o->GetId() == 1 ? pinA_ : pinB_) = static_cast<pin*>(o);
      if (o->GetType() == OBJ_ATTRIBUTE)
        (static_cast<text*>(o)->GetTextId().Value() == 7 ? value_ : tolerance_) = static_cast<text*>(o);
    }
    const Index index = Qrl::ConvertComponentBlock(snapshot_, sym_.get(), false, false);
    ASSERT_TRUE(Ok(snapshot_->GetCompDefinition(definition_, index)));
    queue_ = std::make_unique<CompUpdateQueue>(snapshot_, definition_, sym_.get());
  }

  ContainerT<Pellan::ICompViewQrl const> View() {
    ContainerT<Pellan::ICompViewQrl const> view;
    EXPECT_TRUE(Ok(Pellan::ICompViewQrl::Init(view, definition_)));
    return view;
  }

  std::string DefinitionAttribute(const std::string& name) {
    std::string value;
    if (!definition_->GetAttribute(name, value, Pellan::eAttrType1)) return "<none>";
    return value;
  }

  size_t PinCount() {
    Pellan::IteratorT<Pellan::IPin const> it;
    EXPECT_TRUE(Ok(definition_->GetIterPins(it)));
    return it.GetCount();
  }

  // Whether another client could take the definition's lock now.
  bool DefinitionFree() {
    bool locked = true;
    Pellan::LockInfo info;
    EXPECT_TRUE(Ok(definition_->IsLocked(locked, info)));
    return !locked;
  }

  void ExpectEmpty() {
    EXPECT_EQ(queue_->RegisteredCount(), 0u);
    EXPECT_EQ(queue_->RemovalCount(), 0u);
    EXPECT_EQ(queue_->JobCount(), 0u);
    EXPECT_FALSE(queue_->LocksComponent());
    EXPECT_FALSE(queue_->LocksView());
  }

  Pellan::PellanPI db_;
  ContainerT<Pellan::ISnapshot const> snapshot_;
  MutableContainerT<Pellan::ISnapshot> locked_;
  std::unique_ptr<block> sym_;
  simple_object* line_ = nullptr;
  pin *pinA_ = nullptr, *pinB_ = nullptr;
  text *value_ = nullptr, *tolerance_ = nullptr;
  ContainerT<Pellan::IComp const> definition_;
  std::unique_ptr<CompUpdateQueue> queue_;
};

TEST_F(CompQueue, RegistrationKeepsEachObjectOnceAndForgetsUnstoredRemovals) {
  queue_->RegisterUpdate(line_);
  queue_->RegisterUpdate(line_);
  EXPECT_EQ(queue_->RegisteredCount(), 1u);
  EXPECT_TRUE(queue_->LocksView());
  EXPECT_FALSE(queue_->LocksComponent());

  simple_object* fresh = q_alloc_box();
  sym_->AddObject(fresh, false);
  queue_->RegisterUpdate(fresh);
  queue_->RegisterRemove(fresh);  // never stored: nothing left behind
  EXPECT_EQ(queue_->RegisteredCount(), 1u);
  EXPECT_EQ(queue_->RemovalCount(), 0u);

  queue_->RegisterRemove(pinB_);
  EXPECT_EQ(queue_->RemovalCount(), 1u);
  EXPECT_TRUE(queue_->LocksComponent());

  queue_->SetEnableUpdates(false);
  queue_->Discard();  // disabled: keeps everything
  queue_->Store(true);
  EXPECT_EQ(queue_->RegisteredCount(), 1u);
  EXPECT_EQ(PinCount(), 2u);
  queue_->SetEnableUpdates(true);
  queue_->Discard();
  ExpectEmpty();
}

TEST_F(CompQueue, EditsReachTheDefinition) {
  // A moved line, a new box, a new pin typed by its first pin-type attribute,
  // a removed pin and a removed line of another kind of object ignored.
  line_->SetPoints(q_add_point(0, 5, q_add_point(40, 5, nullptr)));
  queue_->RegisterUpdate(line_);
  simple_object* box = q_alloc_box();
  box->SetPoints(q_add_point(5, 5, q_add_point(35, 15, nullptr)));
  sym_->AddObject(box, false);
  queue_->RegisterUpdate(box);
  pin* c = NewPin(*sym_, 3, "C");
  Attr(*sym_, "PINTYPE=OUT", c);
  Attr(*sym_, "PINTYPE=IN", c);  // first in the chain
  queue_->RegisterUpdate(c);
  const Index removedPin = pinB_->GetIndex();
  queue_->RegisterRemove(pinB_);
  text* stray = q_alloc_text();
  stray->SetIndex(Index::Make(Pellan::eObjNet, 99, 1));  // not of this view: ignored
  queue_->RegisterRemove(stray);
  q_free_text(stray);
  queue_->Store(true);
  ExpectEmpty();

  Pellan::IteratorT<Pellan::ILineQrl const> lines;
  ASSERT_TRUE(Ok(View()->GetIterLines(lines)));
  ASSERT_EQ(lines.GetCount(), 1u);
  EXPECT_EQ(From::GetLineData(lines.GetContainer()), To::CreateLineData(line_));
  Pellan::IteratorT<Pellan::IRectQrl const> rects;
  ASSERT_TRUE(Ok(View()->GetIterRectangles(rects)));
  ASSERT_EQ(rects.GetCount(), 1u);
  Index rectIndex;
  ASSERT_TRUE(Ok(rects->GetIndex(rectIndex)));
  EXPECT_EQ(box->GetIndex(), rectIndex);

  ASSERT_FALSE(c->GetIndex().IsEmpty());
  ContainerT<Pellan::IPin const> dbPin = Qrl::Pellan::GetPinByIndex(snapshot_, c->GetIndex());
  Pellan::BitContainerT<Pellan::EPinType> types;
  ASSERT_TRUE(Ok(dbPin->GetType(types)));
  EXPECT_EQ(types, (Pellan::BitContainerT<Pellan::EPinType>{Pellan::ePinTypeIn}));
  Pellan::PinDataQrl data;
  ASSERT_TRUE(Ok(View()->GetPinData(dbPin, data)));
  EXPECT_EQ(data, Qrl::MakePinData(c));
  ContainerT<Pellan::IPin const> gone;
  EXPECT_FALSE(definition_->GetPin(gone, removedPin));
  EXPECT_EQ(PinCount(), 2u);
  EXPECT_TRUE(DefinitionFree());
}

TEST_F(CompQueue, BlockUpdateSurvivesDiscardAndWritesTypesAndExtents) {
  sym_->SetExtents(-5, -5, 60, 30);
  Attr(*sym_, "CLASS=LAB");
  queue_->UpdateBlock();
  queue_->Discard();
  EXPECT_EQ(queue_->JobCount(), 1u);
  try {
    queue_->Store(true);
  } catch (const std::string& e) {
    FAIL() << e;
  }
  ExpectEmpty();
  Pellan::CompDefDataQrl extents;
  ASSERT_TRUE(Ok(View()->GetData(extents)));
  EXPECT_EQ(extents, Qrl::MakeCompDefData(sym_.get()));
  Pellan::BitContainerT<Pellan::ECompType> types;
  ASSERT_TRUE(Ok(definition_->GetType(types)));
  EXPECT_FALSE(types.Contains(Pellan::eCompTypeForwardPCB));
}

TEST_F(CompQueue, ChangingOneDefinitionAttributeKeepsTheOthers) {
  value_->SetAttValue(text::attOwn, "22k");
  queue_->RegisterUpdate(value_);
  queue_->Store(true);
  EXPECT_EQ(DefinitionAttribute("VALUE"), "22k");
  EXPECT_EQ(DefinitionAttribute("TOL"), "5%");
  EXPECT_EQ(DefinitionAttribute(Qrl::Pellan::MangledName("__BlkDate")), "-");

  // A new attribute joins; an emptied one goes; the rest stay.
  text* added = Attr(*sym_, "MFR=acme");
  added->SetTextId(9);
  queue_->RegisterUpdate(added);
  tolerance_->SetAttValue(text::attOwn, "");
  queue_->RegisterUpdate(tolerance_);
  queue_->Store(true);
  EXPECT_EQ(DefinitionAttribute("MFR"), "acme");
  EXPECT_EQ(DefinitionAttribute("TOL"), "<none>");
  EXPECT_EQ(DefinitionAttribute("VALUE"), "22k");
}

TEST_F(CompQueue, AFailedStoreWritesNothingAndKeepsTheEditsForTheNextStore) {
  const Pellan::CompDefDataQrl extentsBefore = [&] {
    Pellan::CompDefDataQrl data;
    EXPECT_TRUE(Ok(View()->GetData(data)));
    return data;
  }();
  sym_->SetExtents(-5, -5, 60, 30);
  queue_->UpdateBlock();
  line_->SetPoints(q_add_point(1, 1, q_add_point(2, 2, nullptr)));
  queue_->RegisterUpdate(line_);
  pin* c = NewPin(*sym_, 3, "C");
  queue_->RegisterUpdate(c);
  simple_object* ghost = q_alloc_line();  // claims a view line that is not there
  ghost->SetIndex(Index::Make(Pellan::eObjQrlLine, 4242, 1));
  sym_->AddObject(ghost, false);
  queue_->RegisterUpdate(ghost);
  EXPECT_THROW(queue_->Store(true), std::string);

  // The extents, the moved line and the new pin written before the failure
  // are taken back, in the database and in memory.
  Pellan::CompDefDataQrl extents;
  ASSERT_TRUE(Ok(View()->GetData(extents)));
  EXPECT_EQ(extents, extentsBefore);
  Pellan::IteratorT<Pellan::ILineQrl const> lines;
  ASSERT_TRUE(Ok(View()->GetIterLines(lines)));
  EXPECT_NE(From::GetLineData(lines.GetContainer()), To::CreateLineData(line_));
  EXPECT_EQ(PinCount(), 2u);
  EXPECT_TRUE(c->GetIndex().IsEmpty());
  EXPECT_TRUE(DefinitionFree());
  EXPECT_EQ(queue_->RegisteredCount(), 3u);
  EXPECT_EQ(queue_->JobCount(), 1u);

  // Mended, the next store writes them all.
  queue_->RegisterRemove(ghost);
  queue_->Store(true);
  ExpectEmpty();
  ASSERT_TRUE(Ok(View()->GetData(extents)));
  EXPECT_EQ(extents, Qrl::MakeCompDefData(sym_.get()));
  ASSERT_TRUE(Ok(View()->GetIterLines(lines)));
  EXPECT_EQ(From::GetLineData(lines.GetContainer()), To::CreateLineData(line_));
  EXPECT_EQ(PinCount(), 3u);
  EXPECT_FALSE(c->GetIndex().IsEmpty());
}

TEST_F(CompQueue, AStoreInsideAnotherUnitGoesWithItsRollback) {
  pin* c = NewPin(*sym_, 3, "C");
  queue_->RegisterUpdate(c);
  {
    Qrl::Pellan::StoreTransaction unit(snapshot_);
    queue_->Store(true);  // joins
    EXPECT_FALSE(c->GetIndex().IsEmpty());
    ExpectEmpty();
  }  // not committed
  EXPECT_EQ(PinCount(), 2u);
  EXPECT_TRUE(c->GetIndex().IsEmpty());
  EXPECT_EQ(queue_->RegisteredCount(), 1u);  // the edit waits again

  // Another client's open transaction is refused, or used when asked.
  Pellan::PellanPI app;
  ASSERT_TRUE(Ok(app.OpenPellan(Pellan::ProjectData(path_, "app", false))));
  ContainerT<Pellan::ISnapshot const> appSnapshot;
  ASSERT_TRUE(Ok(app.GetSnapshotByName(appSnapshot, "main")));
  ASSERT_TRUE(Ok(appSnapshot->BeginTransaction()));
  try {
    queue_->Store(true);
    ADD_FAILURE() << "stored inside another client's transaction";
  } catch (const std::string& refused) {
    EXPECT_NE(refused.find("another client has a transaction open"), std::string::npos) << refused;
  }
  EXPECT_TRUE(appSnapshot->IsTransactionActive());
  EXPECT_EQ(queue_->RegisteredCount(), 1u);
  queue_->Store(false);
  EXPECT_EQ(PinCount(), 3u);
  ASSERT_TRUE(Ok(appSnapshot->CommitTransaction()));
  EXPECT_EQ(PinCount(), 3u);
  appSnapshot.Reset();
  ASSERT_TRUE(Ok(app.ClosePellan()));
}

TEST_F(CompQueue, AForeignExceptionPassesAfterTheRollback) {
  ThrowingNet odd;
  queue_->RegisterUpdate(pinA_);
  queue_->UpdateBlock();
  queue_->RegisterUpdate(&odd);
  EXPECT_THROW(queue_->Store(true), std::runtime_error);
  EXPECT_TRUE(DefinitionFree());
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  EXPECT_EQ(queue_->RegisteredCount(), 2u);
  queue_->RegisterRemove(&odd);
  queue_->Store(true);
  ExpectEmpty();

  // Actions handed to the queue are deleted, not run.
  struct Action : Qrl::IUpdateAction {
    explicit Action(int* runs, int* deletes) : runs_(runs), deletes_(deletes) {}
    ~Action() override { ++*deletes_; }
    void Run() override { ++*runs_; }
    int *runs_, *deletes_;
  };
  int runs = 0, deletes = 0;
  queue_->AddAction(std::make_unique<Action>(&runs, &deletes));
  queue_->Store(true);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(deletes, 1);
}

}  // namespace

namespace {

// A symbol loaded from its definition carries this queue: an edit stored
// through the block reads back from a fresh load.
TEST_F(CompQueue, ALoadedSymbolsEditsReachItsDefinition) {
  block* loaded = Qrl::Pellan::DataModel::LoadComponentBlock(snapshot_, Qrl::Pellan::GetCompIndex(definition_));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(dynamic_cast<CompUpdateQueue*>(loaded->GetUpdateQueue()), nullptr);
  simple_object* box = q_alloc_box();
  box->SetPoints(q_add_point(2, 2, q_add_point(8, 8, nullptr)));
  loaded->AddObject(box, true);
  EXPECT_TRUE(loaded->StoreUpdateQueue(true));
  delete loaded;  // the test holds the only use

  block* again = Qrl::Pellan::DataModel::LoadComponentBlock(snapshot_, Qrl::Pellan::GetCompIndex(definition_));
  ASSERT_NE(again, nullptr);
  int boxes = 0;
  for (object* o : again->GetObjects())
    if (o != nullptr && o->GetType() == OBJ_BOX) ++boxes;
  EXPECT_EQ(boxes, 1);
  delete again;
}

}  // namespace

namespace {

// A definition its queue changed is no longer the converter's: converting
// the symbol as its file holds it writes the definition again, as it is.
TEST_F(CompQueue, ADefinitionItsQueueChangedIsWrittenAgainFromTheFile) {
  const std::string digest = DefinitionAttribute(Qrl::Pellan::DefinitionDigestAttributeName());
  ASSERT_NE(digest, "<none>");
  const Pellan::LineDataQrl original = To::CreateLineData(line_);
  line_->SetPoints(q_add_point(0, 5, q_add_point(40, 5, nullptr)));
  queue_->RegisterUpdate(line_);
  queue_->Store(true);
  EXPECT_EQ(DefinitionAttribute(Qrl::Pellan::DefinitionDigestAttributeName()), "<none>");

  auto file = Resistor();
  EXPECT_EQ(Qrl::ConvertComponentBlock(snapshot_, file.get(), false, false), Qrl::Pellan::GetCompIndex(definition_));
  Pellan::IteratorT<Pellan::ILineQrl const> lines;
  ASSERT_TRUE(Ok(View()->GetIterLines(lines)));
  ASSERT_EQ(lines.GetCount(), 1u);
  EXPECT_EQ(From::GetLineData(lines.GetContainer()), original);
  EXPECT_EQ(DefinitionAttribute(Qrl::Pellan::DefinitionDigestAttributeName()), digest);
  EXPECT_EQ(PinCount(), 2u);
}

}  // namespace

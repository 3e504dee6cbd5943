/*
 * Runs in-memory graphics, labels and attributes through whole stores and checks what the object
 * jobs leave in the database. A case puts objects on the sheet, registers them with the queue and
 * calls Store(), which gives back an empty string on success and the failure's text otherwise. The
 * outcome is read from the Index bound to the object, the events the recorder heard, and the
 * record fetched back. Expected records come from the converters named From, so a case checks that
 * a record is written, not that its conversion is right.
 */
#include "dbstore/object_jobs.h"

#include <gtest/gtest.h>

#include "dbload/data_converters.h"
#include "dbstore/object_store_fixture.h"
#include "model/core/simple_object.h"

namespace store_test {
namespace {

namespace From = Qrl::Pellan::DataModel::DataConverters::FromQrl;
using ObjectJobs = ObjectStoreTest;

// The record the database holds for a graphic equals what the object makes.
template <class H, class R>
void ExpectRecord(const ContainerT<ISnapshot const>& snapshot, const Index& index, const R& expected,
                  Result (IUIDManager::*get)(ContainerT<H const>&, const Index&) const) {
  // The lookup comes in as a pointer to a const member function, so one template serves graphics
  // whose getters fill different handles. An ASSERT here ends this helper alone: after a failed
  // lookup the caller goes on to its next record.
  IUIDManager uid;
  ASSERT_TRUE(Ok(snapshot->GetUIDManager(uid)));
  ContainerT<H const> handle;
  ASSERT_TRUE(Ok((uid.*get)(handle, index)));
  R stored;
  ASSERT_TRUE(Ok(handle->GetData(stored)));
  EXPECT_EQ(stored, expected);
}

TEST_F(ObjectJobs, NewGraphicsGetAnIndexAndASecondStoreUpdatesTheSameObjects) {
  simple_object* line = q_alloc_line();
  simple_object* box = q_alloc_box();
  circle* round = q_alloc_circle();
  round->SetRadius(30);
  arc* bow = q_alloc_arc();
  text* note = q_alloc_text();
  note->SetValue("note");
  std::vector<object*> all{line, box, round, bow, note};
  for (object* o : all) {
    sheet_->AddObject(o, false);
    queue_->RegisterUpdate(o);
  }
  ASSERT_EQ(Store(), "");
  // Paired with `all` by position. A line and a box are both simple_object in memory, so the Index
  // type is what shows that each was stored as its own kind.
  const std::vector<EObjectType> kinds{eObjQrlLine, eObjQrlRect, eObjQrlCircle,
                                       eObjQrlArc, eObjQrlText};
  std::vector<Index> first;
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->GetIndex().GetType(), kinds[i]) << i;
    first.push_back(all[i]->GetIndex());
  }

  // Drops the adds of the first store; left in, they would fail the check below that the second
  // store adds nothing.
  recorder_.events.clear();
  for (object* o : all) {
    o->SetColor(5);
    queue_->RegisterUpdate(o);
  }
  ASSERT_EQ(Store(), "");
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->GetIndex(), first[i]) << i;
    EXPECT_EQ(recorder_.Count("change", first[i], eChangeData), 1) << i;
  }
  for (const auto& e : recorder_.events) EXPECT_NE(e.word, "add");
  ExpectRecord(snapshot_, first[0], From::CreateLineData(line), &IUIDManager::GetQrlLine);
  ExpectRecord(snapshot_, first[1], From::CreateBoxData(box), &IUIDManager::GetQrlRect);
  ExpectRecord(snapshot_, first[2], From::CreateCircleData(round), &IUIDManager::GetQrlCircle);
  ExpectRecord(snapshot_, first[3], From::CreateArcData(bow), &IUIDManager::GetQrlArc);
  ExpectRecord(snapshot_, first[4], From::CreateTextData(note), &IUIDManager::GetQrlText);
}

TEST_F(ObjectJobs, ARolledBackStoreTakesTheNewIndexBack) {
  simple_object* line = q_alloc_line();
  sheet_->AddObject(line, false);
  queue_->RegisterUpdate(line);
  // FnMaker hands this function out as a second-list job and then empties its list, so the failure
  // strikes one store and the retry below runs without it. UpdateBlock is needed because FnMaker
  // acts only when a sheet job is asked for.
  fns_.pending.emplace_back([](const Q::BlockContext&) { throw std::string("late failure"); }, std::vector<Index>{});
  queue_->UpdateBlock();
  EXPECT_EQ(Store(), "late failure");
  // The Index has to go with the rollback: a line that kept it would count as stored, and the next
  // store would try to update an object that is not there.
  EXPECT_TRUE(line->GetIndex().IsEmpty());
  IteratorT<ILineQrl const> lines;
  ASSERT_TRUE(Ok(view_->GetIterLines(lines)));
  EXPECT_EQ(lines.GetCount(), 0u);
  // The registration stays: the next store adds the line once.
  EXPECT_EQ(Store(), "");
  EXPECT_FALSE(line->GetIndex().IsEmpty());
  ASSERT_TRUE(Ok(view_->GetIterLines(lines)));
  EXPECT_EQ(lines.GetCount(), 1u);
}

TEST_F(ObjectJobs, ALabelOfANeverStoredOwnerWritesNothing) {
  component* c = AddComp("U1", Index());
  text* label = c->GetLabelStruct();
  queue_->RegisterUpdate(label);
  EXPECT_EQ(Store(), "");
  // Among the words the recorder logs, only "display" begins this way.
  for (const auto& e : recorder_.events) EXPECT_NE(e.word.substr(0, 3), "dis") << e.word;
}

TEST_F(ObjectJobs, AComponentLabelIsSetOnlyWhenItDiffersButItsDisplayIsAlwaysWritten) {
  const Index index = AddDbComp("U1");
  component* c = AddComp("U1", index);
  text* label = c->GetLabelStruct();
  label->SetPosition(100, 200);
  recorder_.events.clear();
  queue_->RegisterUpdate(label);
  ASSERT_EQ(Store(), "");
  // Both sides say "U1", so the label itself is left alone, while the new position still has to
  // reach the display record.
  EXPECT_EQ(recorder_.Count("change", index, eChangeLabel), 0);
  EXPECT_EQ(recorder_.Count("display", index, eQrlCompLabel), 1);
  LabelDataQrl shown;
  ASSERT_TRUE(Ok(view_->GetCompLabel(Q::GetCompByIndex(snapshot_, index), shown)));
  EXPECT_EQ(shown, From::CreateLabelData(label));

  label->SetValue("U2");
  queue_->RegisterUpdate(label);
  ASSERT_EQ(Store(), "");
  // The recorder was not cleared in between, so this count spans both stores: none from the first,
  // one from "U1" becoming "U2".
  EXPECT_EQ(recorder_.Count("change", index, eChangeLabel), 1);
  EXPECT_EQ(Q::GetCompLabel(Q::GetCompByIndex(snapshot_, index)), "U2");
}

TEST_F(ObjectJobs, ALabelOfASymbolPinLeavesTheComponentLabelAlone) {
  std::vector<Index> pins;
  const Index index = AddDbComp("U1", &pins);
  component* c = AddComp("U1", index, pins);
  text* label = AddLabel(c, "CLK");
  label->SetSubObject(SymbolPin(0));
  Q::IndexSet locks;
  Q::CollectOwnerLock(label, &locks);
  // With a pin as its sub-object the label asks for the lock of that pin's connection, here
  // pins[0], and not for the component's.
  EXPECT_EQ(locks, (Q::IndexSet{c->GetConnection(SymbolPin(0))->GetIndex()}));
  queue_->RegisterUpdate(label);
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(Q::GetCompLabel(Q::GetCompByIndex(snapshot_, index)), "U1");
}

TEST_F(ObjectJobs, ABusLabelFollowsItsText) {
  const Index index = AddDbBus("D[0:3]");
  bus* b = q_alloc_bus();
  b->SetIndex(index);
  sheet_->AddObject(b, false);
  text* label = AddLabel(b, "A[0:3]");
  queue_->RegisterUpdate(label);
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(Q::GetBusLabel(Q::GetBusByIndex(snapshot_, index)), "A[0:3]");
  LabelDataQrl shown;
  ASSERT_TRUE(Ok(view_->GetBusLabel(Q::GetBusByIndex(snapshot_, index), shown)));
  EXPECT_EQ(shown, From::CreateLabelData(label));
}

TEST_F(ObjectJobs, ANetLabelRewritesTheGraphicalNetOnlyWhenItsRecordChanged) {
  Index qrl;
  AddDbNet("N1", &qrl);
  net* n = q_alloc_net();
  n->SetIndex(qrl);
  sheet_->AddObject(n, false);
  text* label = AddLabel(n, "N1");
  // AddDbNet filled in only the name, so this label makes the record differ and the first store
  // writes it once. The second store arrives at the same record and writes nothing.
  label->SetPosition(10, 10);
  queue_->RegisterUpdate(label);
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(recorder_.Count("change", qrl, eChangeData), 1);
  NetDataQrl data;
  ASSERT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrl)->GetData(data)));
  EXPECT_EQ(data.label, From::CreateLabelData(label));

  recorder_.events.clear();
  queue_->RegisterUpdate(label);
  ASSERT_EQ(Store(), "");
  EXPECT_EQ(recorder_.Count("change", qrl, eChangeData), 0);
}

// A new net's job writes the label its record shows (the first); a further
// label is still written by its own job after it, whatever the order the
// labels were registered in.
TEST_F(ObjectJobs, ANewNetsFurtherLabelIsWrittenAfterItsOwnRecord) {
  for (bool firstLast : {true, false}) {
    SCOPED_TRACE(firstLast ? "the first label registered last" : "registered first");
    net* n = q_alloc_net();
    sheet_->AddObject(n, false);
    AddLabel(n, "N1")->SetPosition(10, 10);
    AddLabel(n, "N2")->SetPosition(20, 20);
    // The chain decides which label is the first, not the order of the AddLabel calls; the
    // expected text is taken from `further`, so the check does not depend on it.
    text* first = n->GetLabelStruct();
    text* further = first->GetNext();
    ASSERT_NE(further, nullptr);
    queue_->RegisterUpdate(n);
    queue_->RegisterUpdate(firstLast ? further : first);
    queue_->RegisterUpdate(firstLast ? first : further);
    ASSERT_EQ(Store(), "");
    ASSERT_FALSE(n->GetIndex().IsEmpty());
    NetDataQrl data;
    ASSERT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, n->GetIndex())->GetData(data)));
    EXPECT_EQ(data.label.text, From::CreateLabelData(further).text);
  }
}

TEST_F(ObjectJobs, ASheetAttributeMarksTheSheetForItsOwnStoreAndLandsOnTheGroup) {
  struct SheetJobs : Q::StoreJobMaker {
    void MakeSheetStoreJob(Q::SheetStoreVisitor&) override { ++made; }
    int made = 0;
  } sheetJobs;
  // The maker is a local registered by address and must be taken out before it goes out of scope.
  // That is why the store in between is checked with EXPECT, which carries on to the removal, and
  // not with ASSERT.
  Q::AddStoreJobMaker(&sheetJobs);
  text* t = AddAttr(nullptr, "TITLE=Main", 7);
  queue_->RegisterUpdate(t);
  EXPECT_EQ(Store(), "");
  Q::RemoveStoreJobMaker(&sheetJobs);
  // UpdateBlock was not called here, so the one sheet job comes from registering a text that has
  // no owner.
  EXPECT_EQ(sheetJobs.made, 1);
  std::string value;
  ASSERT_TRUE(Ok(group_->GetAttribute("TITLE", value)));
  EXPECT_EQ(value, "Main");
  AttrDataQrl shown;
  ASSERT_TRUE(Ok(view_->GetGroupAttr(group_, "TITLE", "Main", shown)));
  EXPECT_EQ(shown.id, 7);
}

TEST_F(ObjectJobs, PinsAndWiresMakeNoJob) {
  pin* p = q_alloc_pin();
  net* w = q_alloc_wire();
  for (object* o : std::initializer_list<object*>{p, w}) {
    sheet_->AddObject(o, false);
    queue_->RegisterUpdate(o);
  }
  EXPECT_EQ(Store(), "");
  // Only the flattening writes: the configuration and its hierarchy.
  for (const auto& e : recorder_.events) {
    // An event passes if it adds a hierarchy or concerns the configuration; a write for the pin or
    // the wire would name another object and fail here.
    if (e.word != "add" || e.kind != eAddHierarchy) {
      EXPECT_EQ(e.object, configIndex_) << e.word;
    }
  }
}

}  // namespace
}  // namespace store_test

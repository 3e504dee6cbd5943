#include "model/core/object_list.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/address_slots.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/objects_by_type.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"

namespace {

class Lists : public model_test::Model {
 protected:
  // Objects named by a short tag, owned by the fixture.
  object* Make(const std::string& tag, int type) {
    std::unique_ptr<object> o;
    switch (type) {
      case OBJ_ATTRIBUTE:
      case OBJ_LABEL:
      case OBJ_TEXT:
        o = std::make_unique<text>(type);
        break;
      case OBJ_NET:
      case OBJ_WIRE:
        o = std::make_unique<net>(type);
        break;
      case OBJ_COMPONENT:
        o = std::make_unique<component>();
        break;
      case OBJ_PIN:
        o = std::make_unique<pin>();
        break;
      default:
        o = std::make_unique<simple_object>(type);
    }
    names_[o.get()] = tag;
    objects_.push_back(std::move(o));
    return objects_.back().get();
  }
  std::string Order(const ObjectList& list) {
    std::string s;
    for (object* o : list) s += (s.empty() ? "" : " ") + names_[o];
    return s;
  }
  void TearDown() override {
    block_.GetObjects().clear();
    objects_.clear();
    Model::TearDown();
  }

  std::vector<std::unique_ptr<object>> objects_;
  std::map<const object*, std::string> names_;
  block block_{KIND_SCHEMATIC};
};

}  // namespace

TEST_F(Lists, InsertionOrderByKind) {
  ObjectList& list = block_.GetObjects();
  block_.AddObject(Make("line", OBJ_LINE), false);
  block_.AddObject(Make("net", OBJ_NET), false);
  EXPECT_EQ(Order(list), "line net");  // a list not led by annotations: appended

  ObjectList other;
  EXPECT_EQ(qjObjectListAddObject(&other, Make("A", OBJ_ATTRIBUTE)), 1);
  qjObjectListAddObject(&other, Make("N1", OBJ_NET));
  qjObjectListAddObject(&other, Make("N2", OBJ_NET));
  EXPECT_EQ(Order(other), "A N2 N1");
  qjObjectListAddObject(&other, Make("box", OBJ_BOX));
  EXPECT_EQ(Order(other), "A N2 N1 box");
  qjObjectListAddObject(&other, Make("L", OBJ_LABEL));
  EXPECT_EQ(Order(other), "A N2 N1 box L");
  qjObjectListAddObject(&other, Make("N3", OBJ_NET));
  EXPECT_EQ(Order(other), "A N3 N2 N1 box L");
  qjObjectListAddObject(&other, Make("W", OBJ_WIRE));  // placed like a net
  qjObjectListAddObject(&other, Make("arc", OBJ_ARC));
  EXPECT_EQ(Order(other), "A W N3 N2 N1 arc box L");

  testing::internal::CaptureStderr();
  EXPECT_EQ(qjObjectListAddObject(&other, Make("odd", 11)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR!  Unknown object type in qjObjectListAddObject");
  EXPECT_EQ(Order(other), "A W N3 N2 N1 arc box L");
  other.clear();
}

TEST_F(Lists, RunsFollowRemovalsAndRawInserts) {
  ObjectList list;
  object* a1 = Make("A1", OBJ_ATTRIBUTE);
  object* n1 = Make("N1", OBJ_NET);
  object* a2 = Make("A2", OBJ_ATTRIBUTE);
  list.push_back(a1);
  list.push_back(n1);
  list.push_back(a2);
  object* n2 = Make("N2", OBJ_NET);
  list.AddByKind(n2);
  EXPECT_EQ(Order(list), "A1 N2 N1 A2");
  list.remove_first(n1);
  list.remove_first(n2);
  EXPECT_EQ(Order(list), "A1 A2");  // the annotations now lead together
  list.AddByKind(Make("N3", OBJ_NET));
  EXPECT_EQ(Order(list), "A1 A2 N3");
  list.push_front(Make("G", OBJ_LINE));  // a raw insert breaks the leading run
  list.AddByKind(Make("N4", OBJ_NET));
  EXPECT_EQ(Order(list), "G A1 A2 N3 N4");
  list.AddByKind(Make("B", OBJ_BOX));
  EXPECT_EQ(Order(list), "G A1 A2 N3 N4 B");
  list.pop_front();
  list.AddByKind(Make("B2", OBJ_BOX));
  EXPECT_EQ(Order(list), "A1 A2 N3 N4 B2 B");
  list.insert(std::next(list.begin()), Make("P", OBJ_LINE));  // inside the run
  list.AddByKind(Make("C", OBJ_COMPONENT));
  EXPECT_EQ(Order(list), "A1 C P A2 N3 N4 B2 B");
  list.clear();
}

TEST_F(Lists, BlockMembers) {
  ObjectList& list = block_.GetObjects();
  object* a = Make("a", OBJ_LINE);
  object* b = Make("b", OBJ_LINE);
  object* c = Make("c", OBJ_LINE);
  block_.InsertLast(a);
  EXPECT_EQ(*block_.InsertFirst(b), b);
  auto it = block_.InsertAfter(b, c);
  EXPECT_EQ(*it, c);
  EXPECT_EQ(Order(list), "b c a");
  block_.InsertAfter(Make("x", OBJ_BOX), Make("d", OBJ_LINE));  // anchor not listed: front
  EXPECT_EQ(Order(list), "d b c a");
  block_.MoveToBack(b);
  EXPECT_EQ(Order(list), "d c a b");
  block_.MoveToBack(Make("e", OBJ_LINE));  // not listed: appended
  EXPECT_EQ(Order(list), "d c a b e");
  block_.RemoveObject(c);
  EXPECT_FALSE(block_.IsContained(c));
  EXPECT_EQ(Order(list), "d a b e");

  block::objectIterator end = block_.GetObjectsEnd();
  EXPECT_EQ(*end, nullptr);  // the end reads as null
  int n = 0;
  for (auto i = block_.GetFirstObject(); !(i == end); ++i) ++n;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(*block::objectIterator(), nullptr);
}

TEST_F(Lists, FindingByIdAndReference) {
  object* n = Make("n", OBJ_NET);
  object* w = Make("w", OBJ_WIRE);
  object* t = Make("t", OBJ_TEXT);
  object* zero = Make("zero", OBJ_PIN);
  n->SetId(5);
  w->SetId(6);
  t->SetId(7);
  zero->SetId(0);
  for (object* o : {n, w, t, zero}) block_.AddObject(o, false);

  EXPECT_EQ(block_.GetObjectById(7), t);
  EXPECT_EQ(block_.GetObjectById(-1), nullptr);
  EXPECT_EQ(qjObjectFindByUID(&block_, 7), nullptr);  // texts have no UID
  EXPECT_EQ(qjObjectFindByUID(&block_, 6), w);
  EXPECT_EQ(qjObjectFindByUID(&block_, 0), nullptr);  // even though a pin has id 0
  EXPECT_EQ(block_.GetObjectById(0), zero);
  EXPECT_EQ(qjObjectFindByUIDAndType(&block_, 6, OBJ_NET), w);  // a wire reads as a net
  EXPECT_EQ(qjBlockFindObjectByUIDAndType(&block_, 6, OBJ_PIN), nullptr);
  EXPECT_EQ(qjObjectFindByReference(&block_, w, OBJ_NET), w);
  EXPECT_EQ(qjObjectFindByReference(&block_, w, -1), w);
  EXPECT_EQ(qjObjectFindByReference(&block_, w, OBJ_PIN), nullptr);
  EXPECT_EQ(qjObjectFindByReference(&block_, Make("x", OBJ_NET), -1), nullptr);

  // Ids changed after insertion are found under the new id.
  t->SetId(70);
  EXPECT_EQ(block_.GetObjectById(7), nullptr);
  EXPECT_EQ(block_.GetObjectById(70), t);
  // With two objects of one id the first in list order wins.
  n->SetId(70);  // the list reads n w t zero
  EXPECT_EQ(block_.GetObjectById(70), n);
  block_.MoveToBack(n);
  EXPECT_EQ(block_.GetObjectById(70), t);
  block_.MoveToBack(t);
  EXPECT_EQ(block_.GetObjectById(70), n);
  // A destroyed object leaves the list.
  objects_.erase(std::find_if(objects_.begin(), objects_.end(), [&](auto& p) { return p.get() == n; }));
  EXPECT_EQ(block_.GetObjectById(70), t);
  EXPECT_EQ(block_.GetObjects().size(), 3u);
}

// Dense ids, ids far past them and several objects of one id are all found
// as ids change and objects leave, the first listed winning.
TEST_F(Lists, FindingByIdAcrossDenseAndSparseIds) {
  ObjectList list;
  std::vector<object*> dense;
  for (int i = 0; i < 3000; ++i) {
    dense.push_back(Make("d" + std::to_string(i), OBJ_LINE));
    dense.back()->SetId(i);
    list.push_back(dense.back());
  }
  object* far = Make("far", OBJ_LINE);
  far->SetId(2147483647);
  list.push_back(far);
  object* twin = Make("twin", OBJ_LINE);
  twin->SetId(1500);
  list.push_front(twin);
  auto any = [](const object*) { return true; };
  EXPECT_EQ(list.FindById(2147483647, any), far);
  EXPECT_EQ(list.FindById(2999, any), dense[2999]);
  EXPECT_EQ(list.FindById(1500, any), twin);  // listed first
  list.remove_first(twin);
  EXPECT_EQ(list.FindById(1500, any), dense[1500]);
  list.push_back(twin);
  list.remove_first(dense[1500]);
  EXPECT_EQ(list.FindById(1500, any), twin);
  far->SetId(7);  // from the far ids into the dense ones
  dense[7]->SetId(2147483647);
  EXPECT_EQ(list.FindById(7, any), far);
  EXPECT_EQ(list.FindById(2147483647, any), dense[7]);
  EXPECT_EQ(list.FindById(3000, any), nullptr);
  EXPECT_EQ(list.FindById(-1, any), nullptr);
  list.clear();
  EXPECT_EQ(list.FindById(0, any), nullptr);
}

TEST_F(Lists, DuplicateEntries) {
  ObjectList list;
  object* a = Make("a", OBJ_LINE);
  object* b = Make("b", OBJ_LINE);
  list.push_back(a);
  list.push_back(b);
  list.push_back(a);
  EXPECT_EQ(Order(list), "a b a");
  EXPECT_EQ(list.find(a), list.begin());
  list.remove_first(a);
  EXPECT_EQ(Order(list), "b a");
  EXPECT_TRUE(list.contains(a));
  list.push_front(a);
  list.remove_first(a);
  EXPECT_EQ(Order(list), "b a");
  list.remove_first(a);
  EXPECT_FALSE(list.contains(a));
  EXPECT_EQ(list.insert(list.end(), nullptr), list.end());  // never null entries
  EXPECT_EQ(list.size(), 1u);
  list.clear();
}

TEST_F(Lists, AttributesAndEmptiness) {
  EXPECT_TRUE(block_.IsEmpty());
  auto* sys1 = static_cast<text*>(Make("s1", OBJ_ATTRIBUTE));
  auto* sys2 = static_cast<text*>(Make("s2", OBJ_ATTRIBUTE));
  auto* sys3 = static_cast<text*>(Make("s3", OBJ_ATTRIBUTE));
  for (text* t : {sys1, sys2, sys3}) {
    t->SetString("__x", Qrl::DataModel::ptSystem);
    block_.AddObject(t, false);
  }
  EXPECT_TRUE(block_.IsEmpty());
  sys2->SetString("Part", Qrl::DataModel::ptUser);
  EXPECT_FALSE(block_.IsEmpty());
  EXPECT_EQ(block_.FindAttribute("PART"), sys2);  // ignoring case
  EXPECT_EQ(block_.FindAttribute("PAR"), nullptr);
  EXPECT_EQ(q_get_block_attribute(&block_, "Part"), sys2);  // exact
  EXPECT_EQ(q_get_block_attribute(&block_, "PART"), nullptr);

  auto* p = static_cast<pin*>(Make("p", OBJ_PIN));
  block_.AddObject(p, false);
  auto* num = static_cast<text*>(Make("num", OBJ_ATTRIBUTE));
  p->AddText(num);
  EXPECT_TRUE(block_.IsSymbolPinText(num));
  EXPECT_FALSE(block_.IsSymbolPinText(sys1));
  p->ClearNCPRelations();
}

TEST_F(Lists, FlatAddRemoveRegister) {
  q_set_block(&block_);
  object* n = Make("n", OBJ_NET);
  EXPECT_EQ(q_add_object(n), 1);
  EXPECT_EQ(static_cast<net*>(n)->GetBlock(), &block_);
  EXPECT_EQ(q_add_object(n), 0);  // already listed
  EXPECT_EQ(block_.GetObjects().size(), 1u);
  EXPECT_EQ(q_rem_object(n), 1);
  EXPECT_FALSE(block_.IsContained(n));
  block_.AddObject(n, false);
  EXPECT_EQ(qjBlockRemoveObject(&block_, n), 0);
  EXPECT_FALSE(block_.IsContained(n));

  block_.AddNetToFix(n);
  block_.setReadOnly(true);
  block_.FixNetsOnLoad();  // a read-only block forgets them unregistered
  q_set_block(nullptr);
}

TEST_F(Lists, SelectionAndAssociation) {
  int values[3];
  cell* sel = q_add_cell(&values[0], q_add_cell(nullptr, q_add_cell(&values[1], q_add_cell(nullptr, nullptr))));
  EXPECT_EQ(q_get_selected_list(), nullptr);  // no current block
  EXPECT_EQ(q_set_selected_list(sel), 0);
  EXPECT_EQ(qjBlockSetSelectedList(&block_, sel), 1);
  EXPECT_EQ(qjBlockGetSelectedList(&block_), sel);
  EXPECT_EQ(qjCleanupSelectionList(&block_), 1);
  cell* left = block_.GetSelectedList();
  ASSERT_EQ(q_count_cells(left), 2);
  EXPECT_EQ(left->value, &values[0]);
  EXPECT_EQ(left->next->value, &values[1]);
  EXPECT_EQ(qjCleanupSelectionList(nullptr), 0);
  EXPECT_EQ(qjBlockGetSelectedList(nullptr), nullptr);

  auto* label = static_cast<text*>(Make("l", OBJ_LABEL));
  auto* owner = static_cast<net*>(Make("n", OBJ_NET));
  int seg;
  EXPECT_EQ(q_associate(label, owner, &seg), 1);
  EXPECT_EQ(label->GetOwner(), owner);
  EXPECT_EQ(label->GetSubObject(), &seg);
  EXPECT_EQ(owner->GetFirstText(), label);
  EXPECT_FALSE(block_.IsContained(label));  // no block list is touched

  auto* p = static_cast<pin*>(Make("p", OBJ_PIN));
  auto* attr = static_cast<text*>(Make("a", OBJ_ATTRIBUTE));
  q_associate(attr, p, &seg);
  EXPECT_EQ(attr->GetSubObject(), nullptr);  // pins take no sub-object
  auto* box = Make("box", OBJ_BOX);
  auto* loose = static_cast<text*>(Make("t", OBJ_TEXT));
  EXPECT_EQ(q_associate(loose, box, &seg), 1);
  EXPECT_EQ(loose->GetOwner(), nullptr);

  // Associating again, or with another owner, keeps every chain intact.
  auto* label2 = static_cast<text*>(Make("l2", OBJ_LABEL));
  q_associate(label2, owner, nullptr);
  q_associate(label, owner, &seg);  // already in owner's chain
  EXPECT_EQ(owner->GetNumTexts(), 2);
  EXPECT_EQ(owner->GetFirstText(), label);
  q_associate(label, p, &seg);  // moves to the pin
  EXPECT_EQ(owner->GetNumTexts(), 1);
  EXPECT_EQ(owner->GetFirstText(), label2);
  EXPECT_EQ(p->GetNumTexts(), 2);
  EXPECT_EQ(label->GetOwner(), p);
  // A free text is reported and joins no chain.
  testing::internal::CaptureStderr();
  EXPECT_EQ(q_associate(loose, owner, &seg), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad assoc_text object passed to q_ins_associate\n");
  EXPECT_EQ(loose->GetOwner(), nullptr);
  EXPECT_EQ(owner->GetNumTexts(), 1);
  owner->ClearNCPRelations();
  p->ClearNCPRelations();
}

namespace {

struct CompositeHandler : Qrl::ICompositeHandler {
  static inline std::vector<uint64_t> deleted;
  void CompositeDeleted(const Pellan::Index& i) override { deleted.push_back(i.ToUInt64()); }
};

struct HandlerFactory : Qrl::IInterfaceFactory {
  Qrl::IInterface* CreateInterface() override { return new CompositeHandler(); }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }
};

}  // namespace

TEST_F(Lists, RemovingACompositeComponentTellsTheHost) {
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kICompositeHandler, std::make_unique<HandlerFactory>());
  auto* symbol = new block(KIND_SYMBOL);
  symbol->SetCompositeType(block::CT_SCHEMATIC);
  auto* c = static_cast<component*>(Make("c", OBJ_COMPONENT));
  c->SetSymbol(symbol);
  c->SetIndex(Pellan::Index(99));
  block_.AddObject(c, false);
  block_.RemoveObject(c);
  EXPECT_EQ(CompositeHandler::deleted, std::vector<uint64_t>{99});
  c->SetIndex(Pellan::Index());
  block_.AddObject(c, false);
  block_.RemoveObject(c);  // without a database index: not told
  EXPECT_EQ(CompositeHandler::deleted.size(), 1u);
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kICompositeHandler);
}

// An object entered into a second block before it leaves the first (a move
// done as add-then-remove) stays findable by its current id and placed by its
// current type in the second block.
TEST_F(Lists, ObjectInTwoListsStaysFindableByItsCurrentId) {
  block other(KIND_SCHEMATIC);
  object* a = Make("a", OBJ_LINE);
  object* n = Make("n", OBJ_NET);
  object* attr = Make("attr", OBJ_ATTRIBUTE);
  a->SetId(3);
  block_.AddObject(a, false);
  other.AddObject(attr, false);
  other.AddObject(a, false);   // still in block_'s list
  block_.RemoveObject(a);      // now only in other's list
  a->SetId(7);
  EXPECT_EQ(other.GetObjectById(7), a);
  EXPECT_EQ(other.GetObjectById(3), nullptr);
  a->SetId(8);  // while the first block no longer lists it
  EXPECT_EQ(other.GetObjectById(8), a);
  // The type it now has decides where a connectable goes.
  a->SetType(OBJ_ATTRIBUTE);
  other.AddObject(n, false);
  EXPECT_EQ(Order(other.GetObjects()), "attr a n");
  other.GetObjects().clear();
}

// Entries live in the objects for their first list: a list that goes away,
// an object that dies while listed, or a repeated entry put in front of the
// first must leave every list whole and every held position where it was.
TEST_F(Lists, EntriesOutliveTheirListsAndObjects) {
  object* a = Make("a", OBJ_LINE);
  object* b = Make("b", OBJ_LINE);
  auto second = std::make_unique<ObjectList>();
  {
    ObjectList first;
    first.push_back(a);
    first.push_back(b);
    second->push_back(b);
    second->push_back(a);  // a and b stand in both lists
    EXPECT_EQ(Order(*second), "b a");
  }  // the first list goes: the second becomes theirs
  auto held = second->find(a);
  second->push_front(a);  // a repeated entry in front of the held one
  EXPECT_EQ(Order(*second), "a b a");
  EXPECT_EQ(*held, a);
  EXPECT_EQ(second->find(a), second->begin());
  EXPECT_EQ(second->erase(held), second->end());
  EXPECT_EQ(Order(*second), "a b");
  EXPECT_FALSE(second->has_duplicates());

  block_.AddObject(a, false);  // a third list, while a stands in the second
  second.reset();
  EXPECT_EQ(Order(block_.GetObjects()), "a");
  ObjectList again;
  again.push_back(a);
  again.push_back(a);
  again.remove_first(a);
  EXPECT_EQ(again.size(), 1u);

  // An object that dies stands in no list afterwards.
  object* c = Make("c", OBJ_LINE);
  block_.AddObject(c, false);
  again.push_back(c);
  again.push_back(c);
  objects_.pop_back();
  EXPECT_EQ(Order(block_.GetObjects()), "a");
  EXPECT_EQ(Order(again), "a");
  EXPECT_EQ(again.size(), 1u);
  again.clear();
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(again.front(), nullptr);
}

// A side index keyed by a list and its change count must see every change
// that alters what the list holds, and never take a newer list at the same
// address for the one it knew.
TEST_F(Lists, ChangeCountsFollowEveryChangeAndNeverRepeatAcrossLists) {
  object* a = Make("a", OBJ_NET);
  alignas(ObjectList) unsigned char place[sizeof(ObjectList)];
  auto* first = new (place) ObjectList();
  first->push_back(a);
  const uint64_t seen = first->ChangeCount();
  a->SetType(OBJ_WIRE);  // the same entries, of another type
  EXPECT_NE(first->ChangeCount(), seen);
  first->~ObjectList();
  auto* second = new (place) ObjectList();  // the same address and the same history
  second->push_back(a);
  EXPECT_NE(second->ChangeCount(), seen);
  second->~ObjectList();
}

TEST_F(Lists, TypeCountsFollowInsertionsRemovalsTypeChangesAndDuplicates) {
  ObjectList list;
  object* n = Make("n", OBJ_NET);
  object* c = Make("c", OBJ_COMPONENT);
  object* l = Make("l", OBJ_LABEL);
  list.push_back(n);
  list.push_back(c);
  list.push_back(l);
  list.push_back(n);  // twice
  const auto counts = [&list] {
    return std::vector<size_t>{list.CountOfType(OBJ_NET), list.CountOfType(OBJ_WIRE),
                               list.CountOfType(OBJ_COMPONENT), list.CountOfType(OBJ_LABEL)};
  };
  EXPECT_EQ(counts(), (std::vector<size_t>{2, 0, 1, 1}));
  n->SetType(OBJ_WIRE);  // both entries move
  EXPECT_EQ(counts(), (std::vector<size_t>{0, 2, 1, 1}));
  list.remove_first(n);
  l->SetType(OBJ_ATTRIBUTE);
  EXPECT_EQ(counts(), (std::vector<size_t>{0, 1, 1, 0}));
  EXPECT_EQ(list.CountOfType(OBJ_ATTRIBUTE), 1u);
  EXPECT_EQ(list.CountOfType(-1), 0u);
  EXPECT_EQ(list.CountOfType(99), 0u);
  list.clear();
  EXPECT_EQ(counts(), (std::vector<size_t>{0, 0, 0, 0}));
  EXPECT_EQ(list.CountOfType(OBJ_ATTRIBUTE), 0u);
}

// Slots by address stay in the table for any size, and a large list still
// finds every member and forgets every removed one.
TEST(AddressSlots, HomesStayInTheTable) {
  alignas(64) static char region[1 << 16];
  const uintptr_t base = reinterpret_cast<uintptr_t>(region);
  for (size_t slots : {size_t{1}, size_t{7}, size_t{64}, size_t{8191}, size_t{100003}, size_t{1} << 20}) {
    for (uintptr_t a = base; a < base + (1u << 20); a += 48) {
      ASSERT_LT(address_slots::Home(reinterpret_cast<const void*>(a), slots), slots) << slots;
    }
  }
}

TEST_F(Lists, LargeListsFindEveryMemberAndForgetRemovedOnes) {
  ObjectList& list = block_.GetObjects();
  std::vector<object*> made;
  for (int i = 0; i < 20000; ++i) made.push_back(Make("o", i % 3 == 0 ? OBJ_NET : OBJ_LABEL));
  for (object* o : made) list.push_back(o);
  for (size_t i = 0; i < made.size(); i += 2) list.remove_first(made[i]);
  size_t listed = 0;
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(list.contains(made[i]), i % 2 == 1) << i;
    listed += list.contains(made[i]) ? 1 : 0;
  }
  EXPECT_EQ(listed, list.size());
  for (size_t i = 0; i < made.size(); i += 2) list.push_back(made[i]);
  for (object* o : made) EXPECT_TRUE(list.contains(o));
}

// One gathering serves every type until the list changes: insertions,
// removals and type changes all show in the next answer.
TEST_F(Lists, ObjectsByTypeFollowTheListAsItChanges) {
  ObjectList& list = block_.GetObjects();
  object* n1 = Make("n1", OBJ_NET);
  object* w1 = Make("w1", OBJ_WIRE);
  object* c1 = Make("c1", OBJ_COMPONENT);
  object* n2 = Make("n2", OBJ_NET);
  object* l1 = Make("l1", OBJ_LABEL);
  for (object* o : {n1, w1, c1, n2, l1}) list.push_back(o);
  ObjectsByType by;
  using V = std::vector<object*>;
  EXPECT_EQ(by.Of(list, OBJ_NET), (V{n1, n2}));
  EXPECT_EQ(by.Of(list, OBJ_WIRE), (V{w1}));
  EXPECT_EQ(by.NetsAndWires(list), (V{n1, w1, n2}));
  EXPECT_EQ(by.Of(list, OBJ_COMPONENT), (V{c1}));
  EXPECT_EQ(by.Of(list, 99), V{});
  list.remove_first(w1);
  EXPECT_EQ(by.NetsAndWires(list), (V{n1, n2}));
  static_cast<net*>(n2)->SetType(OBJ_WIRE);
  EXPECT_EQ(by.Of(list, OBJ_NET), (V{n1}));
  EXPECT_EQ(by.NetsAndWires(list), (V{n1, n2}));
  list.push_front(l1);  // a second entry
  EXPECT_EQ(by.Of(list, OBJ_LABEL), (V{l1, l1}));
  by.Clear();
  EXPECT_EQ(by.Of(list, OBJ_COMPONENT), (V{c1}));
}

// Moving an entry to the back orders the list as removing and appending it
// would, and insertions by kind afterwards land in the same places.
TEST_F(Lists, MovingToTheBackMatchesRemovingAndAppending) {
  const std::vector<std::pair<std::string, int>> made = {
      {"A1", OBJ_ATTRIBUTE}, {"N1", OBJ_NET}, {"L1", OBJ_LABEL}, {"C1", OBJ_COMPONENT}, {"G1", OBJ_LINE}, {"A2", OBJ_ATTRIBUTE}};
  std::vector<object*> objects;
  for (const auto& [tag, type] : made) objects.push_back(Make(tag, type));
  for (size_t moved = 0; moved < objects.size(); ++moved) {
    for (int extra : {OBJ_LABEL, OBJ_NET, OBJ_BOX}) {
      ObjectList fast, slow;
      for (object* o : objects) {
        fast.AddByKind(o);
        slow.AddByKind(o);
      }
      const uint64_t before = fast.ChangeCount();
      const bool wasLast = fast.back() == objects[moved];
      ASSERT_TRUE(fast.move_to_back(objects[moved]));
      slow.remove_first(objects[moved]);
      slow.push_back(objects[moved]);
      EXPECT_EQ(Order(fast), Order(slow)) << moved;
      EXPECT_EQ(fast.ChangeCount() == before, wasLast);  // side indexes see a change
      object* added = Make("X", extra);
      fast.AddByKind(added);
      slow.AddByKind(added);
      EXPECT_EQ(Order(fast), Order(slow)) << moved << " " << extra;
      EXPECT_TRUE(fast.contains(objects[moved]));
      EXPECT_EQ(fast.CountOfType(OBJ_ATTRIBUTE), 2u);
      fast.clear();
      slow.clear();
    }
  }
  // A doubly listed object moves its first entry.
  ObjectList list;
  for (object* o : objects) list.push_back(o);
  list.push_back(objects[0]);
  EXPECT_TRUE(list.move_to_back(objects[0]));
  EXPECT_EQ(Order(list), "N1 L1 C1 G1 A2 A1 A1");
  EXPECT_FALSE(list.move_to_back(Make("absent", OBJ_NET)));
  list.clear();
}

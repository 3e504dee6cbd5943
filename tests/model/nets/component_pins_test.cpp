// Pin connections of components: the connection list following the symbol's
// pins, connecting and disconnecting pins, the queries over records, and the
// relations that restore a copied component's links.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <vector>

#include "model/connectivity_fixture.h"
#include "model/core/cell.h"
#include "model/core/host_interfaces.h"
#include "model/core/index_generator.h"
#include "model/core/object_reference.h"
#include "model/nets/component_relations.h"
#include "model/rippers/ripper.h"
#include "platform/registry/interface_manager.h"
#include "runtime/kzstr.h"

namespace {

using model_test::Sheet;

class ComponentPins : public Sheet {};

std::vector<const pin*> RecordPins(const component* c) {
  std::vector<const pin*> pins;
  for (const connection* k = c->GetConnections(); k != nullptr; k = k->next) pins.push_back(k->p);
  return pins;
}

}  // namespace

TEST_F(ComponentPins, TheListFollowsTheSymbolsPins) {
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}, {{0, 20}, {5, 20}}, {{0, 30}, {5, 30}}});
  auto pins = Pins(sym);
  component* c = q_alloc_comp();
  c->SetSymbol(sym);
  sheet_->AddObject(c, false);
  EXPECT_EQ(q_add_comp_cnts(c), 1);
  EXPECT_EQ(RecordPins(c), (std::vector<const pin*>{pins[2], pins[1], pins[0]}));
  EXPECT_EQ(q_add_comp_cnts(c), 0);
  EXPECT_EQ(RecordPins(c), (std::vector<const pin*>{pins[2], pins[1], pins[0]}));
  for (pin* p : pins) EXPECT_EQ(p->GetReservedByte(), 0);

  // Pin B is deleted from the symbol: its record goes, its joint on the
  // sheet becomes an end joint that points at nothing.
  net* n = NewNet();
  auto j = Polyline(n, {{0, 20}, {-100, 20}});
  j[0]->Connect(c->GetConnection(pins[1]), c, n);
  sym->RemoveObject(pins[1]);
  EXPECT_EQ(q_add_comp_cnts(c), 1);
  EXPECT_EQ(RecordPins(c), (std::vector<const pin*>{pins[2], pins[0]}));
  EXPECT_EQ(j[0]->Type(), JOINT_END);
  EXPECT_EQ(j[0]->GetComponent(), nullptr);
  EXPECT_EQ(j[0]->GetConnection(), nullptr);
  EXPECT_EQ(c->GetConnection(pins[1]), nullptr);
  q_free_pin(pins[1]);

  // A pin added to the symbol gets a record at the front.
  pin* d = AddPin(sym, 100, 50, 95, 50);
  EXPECT_EQ(q_add_comp_cnts(c), 1);
  EXPECT_EQ(RecordPins(c).front(), d);
  EXPECT_EQ(c->FindConnectionByPinId(d->GetId()), c->GetConnections());
}

TEST_F(ComponentPins, DuplicateRecordsAreDropped) {
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}, {{0, 20}, {5, 20}}});
  auto pins = Pins(sym);
  component* c = Place(sym, 0, 0);
  net* a = NewNet();
  net* b = NewNet();
  auto ja = Polyline(a, {{0, 10}, {-50, 10}}, 1);
  auto jb = Polyline(b, {{0, 10}, {-50, 40}});
  // A second record of pin 0 at the head, as a reader might leave it.
  connection* original = c->GetConnection(pins[0]);
  EXPECT_EQ(q_add_connection(c, a, ja[0], pins[0]), 0);
  ja[0]->Connect(original, c, a);
  connection* extra = q_alloc_cnt();
  extra->p = pins[0];
  c->PushConnection(extra);
  EXPECT_EQ(c->GetConnection(pins[0]), extra);
  q_add_connection(c, b, jb[0], pins[0]);  // lands in the first record: extra
  jb[0]->Connect(extra, c, b);
  EXPECT_EQ(q_add_comp_cnts(c), 1);
  // The later record of the pin is dropped: its joint is an end joint again
  // and points at nothing.
  EXPECT_EQ(RecordPins(c), (std::vector<const pin*>{pins[0], pins[1]}));
  EXPECT_EQ(c->GetConnections(), extra);
  EXPECT_EQ(ja[0]->Type(), JOINT_END + JOINT_BUS_OFFSET);
  EXPECT_EQ(ja[0]->GetConnection(), nullptr);
  // The kept first record of a pin whose duplicate went loses its entries.
  EXPECT_EQ(CountEntries(extra), 0);
  for (pin* p : pins) EXPECT_EQ(p->GetReservedByte(), 0);
}

TEST_F(ComponentPins, AddingAndRemovingConnections) {
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}, {{0, 20}, {5, 20}}});
  auto pins = Pins(sym);
  component* c = q_alloc_comp();
  c->SetSymbol(sym);
  sheet_->AddObject(c, false);
  net* n = NewNet();
  net* m = NewNet();
  joint* jn = q_new_joint(n, 0, 10);
  joint* jm = q_new_joint(m, 0, 10);

  EXPECT_EQ(q_add_connection(c, n, jn, pins[0]), 1);
  EXPECT_EQ(q_add_connection(c, n, jn, pins[0]), 0);
  connection* k = c->GetConnection(pins[0]);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(CountEntries(k), 1);
  EXPECT_EQ(q_add_connection(c, m, jm, pins[0]), 0);
  EXPECT_EQ(CountEntries(k), 2);
  EXPECT_FALSE(jn->IsRipper());
  EXPECT_EQ(q_find_pin_connection(pins[0], c->GetConnections()), k);
  EXPECT_EQ(q_find_pin_connection(pins[1], c->GetConnections()), nullptr);
  EXPECT_EQ(q_pin_connected(pins[0], c->GetConnections()), 1);
  EXPECT_EQ(q_pin_connected(pins[1], c->GetConnections()), 0);

  cell* list = q_net_cnt_list(n, nullptr);
  ASSERT_EQ(q_count_cells(list), 1);
  EXPECT_EQ(list->value, k);
  q_free_clls(list);

  std::list<net*> nets;
  c->GetConnectedNets(nets);
  EXPECT_EQ(nets.size(), 2u);
  nets.clear();
  c->GetConnectedNetsToPinName(ObjectReference(pins[0], sheet_).c_str(), nets);
  EXPECT_EQ(nets.size(), 2u);
  nets.clear();
  c->GetConnectedNetsToPinName("nothing", nets);
  EXPECT_TRUE(nets.empty());

  // Peer links are cleared both ways when an entry goes.
  connection peer{};
  k->link = &peer;
  peer.link = k;
  EXPECT_EQ(q_rem_connection(k, c, k->multi), 1);
  EXPECT_EQ(k->link, nullptr);
  EXPECT_EQ(peer.link, nullptr);
  EXPECT_EQ(CountEntries(k), 1);

  // An entry naming a joint is found through the joint; the second call
  // finds none.
  jn->Connect(k, c, n);
  EXPECT_EQ(q_rem_jnt_connection(jn), 0);
  EXPECT_EQ(q_rem_jnt_connection(jn), 1);

  jm->Connect(k, c, m);
  jm->SetRipper(true);
  EXPECT_EQ(q_rem_comp_connection(c), 1);
  ASSERT_EQ(CountEntries(k), 1);  // the entries stay, emptied
  EXPECT_EQ(k->multi->n, nullptr);
  EXPECT_EQ(k->multi->j, nullptr);
  EXPECT_EQ(jm->Type(), JOINT_NONE);
  EXPECT_FALSE(jm->IsRipper());
}

TEST_F(ComponentPins, RemovingAPinFromEveryComponent) {
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}, {{0, 20}, {5, 20}}});
  auto pins = Pins(sym);
  component* c1 = Place(sym, 0, 0);
  component* c2 = Place(sym, 500, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 10}, {500, 10}});
  j[0]->Connect(c1->GetConnection(pins[0]), c1, n);
  j[1]->Connect(c2->GetConnection(pins[0]), c2, n);
  pin stranger;
  q_clear_changed_flag(sheet_);
  EXPECT_EQ(q_rem_pin_connections(&stranger, nullptr), 0);
  EXPECT_EQ(q_data_has_changed(sheet_), 0);
  EXPECT_EQ(q_rem_pin_connections(pins[0], nullptr), 1);
  EXPECT_EQ(q_data_has_changed(sheet_), 1);
  EXPECT_EQ(RecordPins(c1), std::vector<const pin*>{pins[1]});
  EXPECT_EQ(RecordPins(c2), std::vector<const pin*>{pins[1]});
  for (joint* x : j) {
    EXPECT_EQ(x->Type(), JOINT_END);
    EXPECT_EQ(x->GetConnection(), nullptr);  // no link to the freed record
  }

  // The list helper leaves a list without the record unchanged.
  connection* head = c1->GetConnections();
  connection outsider{};
  EXPECT_EQ(q_rem_cnt_from_list(head, &outsider), head);
  EXPECT_EQ(RecordPins(c1).size(), 1u);
  EXPECT_EQ(q_rem_cnt_from_list(head, head), nullptr);
  c1->SetConnections(nullptr);
}

TEST_F(ComponentPins, ClearingAComponentsRelationsDisconnectsItsJoints) {
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}});
  component* c = Place(sym, 0, 0);
  net* a = NewNet(OBJ_WIRE);
  net* b = NewNet(OBJ_WIRE);
  auto ja = Polyline(a, {{0, 10}, {-10, 10}});
  auto jb = Polyline(b, {{0, 10}, {-10, 20}});
  ja[0]->Connect(c->GetConnections(), c, a);
  jb[0]->Connect(c->GetConnections(), c, b);  // any number of wires
  cbl_add_multinet_connection(c->GetConnections(), NewNet(), nullptr, 1);  // an entry without a joint
  EXPECT_EQ(CountEntries(c->GetConnections()), 3);
  c->ClearRelations();
  EXPECT_EQ(CountEntries(c->GetConnections()), 0);
  EXPECT_EQ(ja[0]->Type(), JOINT_END);
  EXPECT_EQ(jb[0]->Type(), JOINT_END);
}

namespace {

// Counts the components the host is asked to assimilate.
struct Assimilator : Qrl::IExternalsAsymilator {
  void AssimilateComponent(component* c) override { seen.push_back(c); }
  static inline std::vector<component*> seen;
};
struct AssimilatorFactory : Qrl::IInterfaceFactory {
  Qrl::IInterface* CreateInterface() override { return new Assimilator(); }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }
};

}  // namespace

TEST_F(ComponentPins, CopyingAComponentKeepsItsLinks) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}, {{20, 10}, {15, 10}}});
  auto pins = Pins(sym);
  for (pin* p : pins) p->SetId(-1);  // ids are made when the links are recorded
  component* c = Place(sym, 0, 0);
  c->SetStretch(2.0, 1.0);
  c->SetArrayCount(4);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 10}, {-50, 10}});
  j[0]->Connect(c->GetConnection(pins[0]), c, n);
  text* refdes = q_alloc_attribute(1);
  refdes->SetValue("REFDES=U1");
  c->AddText(refdes);
  text* pinText = q_alloc_attribute(2);
  pinText->SetValue("#=3");
  c->AddText(pinText);
  pinText->SetSubObject(pins[0]);

  ComponentRelations relations(*c);
  EXPECT_NE(pins[0]->GetId().Value(), -1);
  EXPECT_EQ(pins[1]->GetId().Value(), -1);  // no entries: not recorded
  ASSERT_EQ(relations.GetPinLinks().size(), 1u);
  EXPECT_EQ(relations.GetTextLinks().size(), 2u);
  ComponentRelations second(*c);
  EXPECT_TRUE(relations == second);

  // A copy into another sheet, renumbered, gets joints and texts back.
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIExternalsAsymilator,
                                                    std::make_unique<AssimilatorFactory>());
  block target(KIND_SCHEMATIC);
  auto generator = target.GetIndexGenerator();
  auto* c2 = static_cast<component*>(c->CloneObject());
  auto* n2 = static_cast<net*>(n->CloneObject());
  c2->RegenerateIndices(*generator);
  n2->RegenerateIndices(*generator);
  target.AddObject(c2, false);
  target.AddObject(n2, false);
  for (text* t : {refdes, pinText}) {
    auto* copy = static_cast<text*>(t->CloneObject());
    copy->SetId(generator->NewObjectId(OBJ_TEXT, t->GetId()));
    target.AddObject(copy, false);
  }
  EXPECT_EQ(c2->GetStretchX(), 2.0);
  EXPECT_EQ(c2->GetArrayCount(), 4);
  EXPECT_EQ(c2->GetSymbol(), sym);
  relations.RegenerateIndices(*generator);
  relations.Apply(&target);
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIExternalsAsymilator);

  EXPECT_EQ(Assimilator::seen, std::vector<component*>{c2});
  EXPECT_EQ(c2->GetNumTexts(), 2);
  EXPECT_TRUE(*c2 == *c);
  joint* pinJoint = n2->GetJoints()->next;
  EXPECT_EQ(pinJoint->Type(), JOINT_PIN);
  EXPECT_EQ(pinJoint->GetComponent(), c2);
  EXPECT_EQ(CountEntries(c2->GetConnection(pins[0])), 1);
  const text* restoredPinText = nullptr;
  for (const text* t = c2->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetString() == "#") restoredPinText = t;
  }
  ASSERT_NE(restoredPinText, nullptr);
  EXPECT_EQ(restoredPinText->GetSubObject(), pins[0]);
}

TEST_F(ComponentPins, ApplyRenamesAFunctionalBlockSymbol) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}});
  sym->SetNameOwned(kzStringDup("cpu$$$copy"));
  sym->SetFlag(block::kFub, true);
  component* c = Place(sym, 0, 0);
  ComponentRelations relations(*c);
  relations.Apply(sheet_);
  EXPECT_STREQ(sym->GetName(), "cpu");
  ComponentRelations none(*c);
  block empty(KIND_SCHEMATIC);
  none.Apply(&empty);  // no component there: nothing happens
}

namespace {

// The records of the block's components with an entry for n, as a walk of
// the whole block finds them (the last found first).
std::vector<connection*> WalkedRecords(const net* n, const block* b) {
  std::vector<connection*> out;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    for (connection* r = static_cast<component*>(o)->GetConnections(); r != nullptr; r = r->next) {
      for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
        if (m->n == n) {
          out.insert(out.begin(), r);
          break;
        }
      }
    }
  }
  return out;
}

std::vector<connection*> ListedRecords(const net* n) {
  std::vector<connection*> out;
  cell* list = q_net_cnt_list(n, nullptr);
  for (const cell* c = list; c != nullptr; c = c->next) out.push_back(static_cast<connection*>(c->value));
  q_free_clls(list);
  return out;
}

// The net's index holds exactly the entries that name it (of the block's
// components and of those outside it), and the list call answers as the
// walk of the block.
void ExpectIndexExact(const net* n, const block* b, std::vector<const component*> outside = {}) {
  std::multiset<const multi_net_connection*> indexed;
  std::multiset<const multi_net_connection*> named;
  for (const multi_net_connection* m = n->GetFirstEntry(); m != nullptr; m = m->netNext) {
    indexed.insert(m);
    EXPECT_EQ(m->n, n);
    if (m->netNext != nullptr) {
      EXPECT_EQ(m->netNext->netPrev, m);
    }
  }
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_COMPONENT) outside.push_back(static_cast<const component*>(o));
  }
  for (const component* c : outside) {
    for (const connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
        if (m->n == n) named.insert(m);
      }
    }
  }
  EXPECT_EQ(indexed, named);
  EXPECT_EQ(ListedRecords(n), WalkedRecords(n, b));
}

}  // namespace

// Every change of an entry's net, of the records' lists and of the block's
// list keeps the net's entry index exact.
TEST_F(ComponentPins, TheNetsEntryIndexStaysExact) {
  block* sym = Symbol(100, 100, {{{0, 10}, {5, 10}}, {{0, 20}, {5, 20}}, {{0, 30}, {5, 30}}});
  auto pins = Pins(sym);
  component* c1 = Place(sym, 0, 0);
  component* c2 = Place(sym, 200, 0);
  component* c3 = Place(sym, 400, 0);
  net* n = NewNet();
  net* m = NewNet();
  int y = 0;
  auto connect = [&](component* c, pin* p, net* to) {
    joint* j = q_new_joint(to, 0, y += 10);
    j->Connect(c->GetConnection(p), c, to);
    return j;
  };
  connect(c1, pins[0], n);
  connect(c1, pins[2], n);  // two records of one component, listed in its order
  joint* j21 = connect(c2, pins[1], n);
  connect(c2, pins[0], m);
  connect(c3, pins[0], n);
  ASSERT_EQ(ListedRecords(n).size(), 4u);
  ExpectIndexExact(n, sheet_);
  ExpectIndexExact(m, sheet_);

  connection* k12 = c1->GetConnection(pins[2]);
  q_rem_connection(k12, c1, k12->multi);
  ExpectIndexExact(n, sheet_);
  j21->Disconnect();
  ExpectIndexExact(n, sheet_);
  q_rem_comp_connection(c3);  // the entries stay without net
  ExpectIndexExact(n, sheet_);
  ASSERT_EQ(ListedRecords(n).size(), 1u);

  // Records handed to a component the sheet does not list, then listed.
  connect(c3, pins[1], n);
  component* moved = q_alloc_comp();
  moved->SetSymbol(sym);
  moved->SetConnections(c3->GetConnections());
  c3->SetConnections(nullptr);
  ExpectIndexExact(n, sheet_, {moved});
  EXPECT_EQ(ListedRecords(n).size(), 1u);
  sheet_->AddObject(moved, false);
  ExpectIndexExact(n, sheet_);
  EXPECT_EQ(ListedRecords(n).size(), 2u);
  sheet_->RemoveObject(c1);
  ExpectIndexExact(n, sheet_, {c1});
  sheet_->AddObject(c1, false);
  ExpectIndexExact(n, sheet_);

  // Released records release their entries.
  q_free_comp(moved);
  ExpectIndexExact(n, sheet_);

  // A freed net leaves no entry naming it.
  net* gone = NewNet();
  connection* k20 = c2->GetConnection(pins[2]);
  cbl_add_multinet_connection(k20, gone, nullptr, 1);
  ExpectIndexExact(gone, sheet_);
  delete gone;
  EXPECT_EQ(k20->multi->n, nullptr);

  q_rem_net_connections(n, sheet_);
  EXPECT_EQ(n->GetFirstEntry(), nullptr);
  EXPECT_TRUE(ListedRecords(n).empty());
  ExpectIndexExact(m, sheet_);
}

// Records are found by pin and by pin id whether the list is searched in
// place (few pins) or through its index (many), also after pin ids change
// and records are pushed.
TEST_F(ComponentPins, RecordsAreFoundInShortAndLongLists) {
  for (int count : {3, 16, 17, 48}) {
    SCOPED_TRACE(count);
    block* sym = Symbol(100, 10 * count + 10);
    for (int i = 0; i < count; ++i) AddPin(sym, 0, 10 * i + 10, 5, 10 * i + 10);
    auto pins = Pins(sym);
    component* c = Place(sym, 0, 0);
    for (pin* p : pins) {
      connection* k = c->GetConnection(p);
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->p, p);
      EXPECT_EQ(k->owner, c);
      EXPECT_EQ(c->FindConnectionByPinId(p->GetId().Value()), k);
    }
    // A pin id changed after the look-ups is found under its new id only.
    pin* renumbered = pins[pins.size() / 2];
    const int32_t old = renumbered->GetId().Value();
    renumbered->SetId(900000);
    EXPECT_EQ(c->FindConnectionByPinId(900000), c->GetConnection(renumbered));
    EXPECT_EQ(c->FindConnectionByPinId(old), nullptr);
    // A pushed record is found at once.
    pin* added = AddPin(sym, 100, 5, 95, 5);
    connection* pushed = q_alloc_cnt();
    pushed->p = added;
    c->PushConnection(pushed);
    EXPECT_EQ(c->GetConnection(added), pushed);
    EXPECT_EQ(c->FindConnectionByPinId(added->GetId().Value()), pushed);
    EXPECT_EQ(c->GetConnection(nullptr), nullptr);
  }
}

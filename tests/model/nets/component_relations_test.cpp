/*
 * Checks that the links of a component or a ripper can be recorded as ids and restored later, in
 * the same block or on copies in another one. The usual path is to connect objects, record their
 * relations, clone them, renumber the clones and the record with one index generator, add the
 * clones to a target block and call Apply. Sharing the generator is essential, because Apply finds
 * the partners by id. Further cases remove or replace a partner and expect that link to be
 * skipped, and the last ones cover the call to the host and copying a component's state.
 */
#include "model/nets/component_relations.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/bus_fixture.h"
#include "model/connectivity_fixture.h"
#include "model/core/host_interfaces.h"
#include "model/core/index_generator.h"
#include "runtime/kzstr.h"

namespace {

// Adds nothing to Sheet; it only gives these tests a suite name of their own.
class WireLinks : public model_test::Sheet {};

// A bus (0,0)-(100,0) labelled D[3:0] and a net with a ripper on the
// segment that maps net signal 0 to bus signal 2.
class RipperCopies : public bus_test::BusTest {
 protected:
  // The base set-up has to run first, since the sheet and the Add helpers come from it. The ripper
  // gets its id before anything is recorded, because relations refer to it by that id.
  void SetUp() override {
    BusTest::SetUp();
    b = AddBus("D[3:0]", {{{0, 0}, {100, 0}}});
    b->SetSignals("D[3:0]");
    seg = b->GetSegments();
    n = AddNet("N");
    r = new ripper(nullptr, 50, 0, nullptr, nullptr, 0, false);
    r->SetId(q_get_next_id(sheet.get()));
    sheet->AddObject(r, false);
    b->ReattachRipper(seg, r);
    r->AttachNet(n);
    r->GetSignalMap()[0] = 2;
  }

  // The attachment is kept in three places that must agree: the bus's ripper list for the segment,
  // the segment's own set and the ripper's bus pointer. Counting exactly 1 in the list also
  // catches a ripper that was entered twice.
  bool Attached(bus* on, segment* s, ripper* x) {
    const std::list<ripper*>* list = on->GetConstRippers(s);
    return list != nullptr && std::count(list->begin(), list->end(), x) == 1 && s->rippers.count(x) == 1 &&
           x->GetBus() == on;
  }

  bus* b = nullptr;
  segment* seg = nullptr;
  net* n = nullptr;
  ripper* r = nullptr;
};

}  // namespace

TEST_F(WireLinks, ApplyRestoresPinLinksToWiresAndNets) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}});
  pin* p = Pins(sym)[0];
  component* c = Place(sym, 0, 0);
  net* wire = NewNet(OBJ_WIRE);
  net* plain = NewNet();
  auto jw = Polyline(wire, {{0, 10}, {-50, 10}});
  auto jn = Polyline(plain, {{0, 10}, {0, 60}});
  jw[0]->Connect(c->GetConnection(p), c, wire);
  jn[0]->Connect(c->GetConnection(p), c, plain);
  ComponentRelations rel(*c);
  // There is one link per pin, not per joint: the wire and the net meet on the same pin, so a
  // single link holds both joints.
  ASSERT_EQ(rel.GetPinLinks().size(), 1u);
  EXPECT_EQ(rel.GetPinLinks().front().joints.size(), 2u);

  block target(KIND_SCHEMATIC);
  auto gen = target.GetIndexGenerator();
  // The casts further down rely on this order of component, wire and net.
  std::vector<object*> copies = {c->CloneObject(), wire->CloneObject(), plain->CloneObject()};
  for (object* o : copies) {
    o->RegenerateIndices(*gen);
    target.AddObject(o, false);
  }
  // The record still holds the ids of the source objects. Passing it through the generator that
  // renumbered the clones gives it their new ids; without this step Apply would search the target
  // for the old ones.
  rel.RegenerateIndices(*gen);
  rel.Apply(&target);
  auto* c2 = static_cast<component*>(copies[0]);
  auto* wire2 = static_cast<net*>(copies[1]);
  auto* plain2 = static_cast<net*>(copies[2]);
  EXPECT_EQ(wire2->GetType(), OBJ_WIRE);
  // The cloned component shares the symbol with its source, so the same pin pointer is valid for
  // looking up its connection.
  EXPECT_EQ(CountEntries(c2->GetConnection(p)), 2);
  // In the cloned net the joint at the pin is the second one in the list.
  EXPECT_EQ(wire2->GetJoints()->next->GetComponent(), c2);
  EXPECT_EQ(plain2->GetJoints()->next->GetComponent(), c2);
}

TEST_F(WireLinks, EqualityIgnoresTextsAndApplySkipsMissingLinks) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}, {{20, 10}, {15, 10}}});
  auto pins = Pins(sym);
  component* c = Place(sym, 0, 0);
  net* a = NewNet();
  net* b = NewNet();
  auto ja = Polyline(a, {{0, 10}, {-50, 10}});
  auto jb = Polyline(b, {{20, 10}, {70, 10}});
  ja[0]->Connect(c->GetConnection(pins[0]), c, a);
  jb[0]->Connect(c->GetConnection(pins[1]), c, b);
  ComponentRelations before(*c);
  text* refdes = q_alloc_attribute(0);
  refdes->SetValue("REFDES=U1");
  c->AddText(refdes);
  ComponentRelations withText(*c);
  EXPECT_TRUE(before == withText);  // texts take no part
  EXPECT_EQ(withText.GetTextLinks().size(), 1u);
  EXPECT_NE(refdes->GetId().Value(), -1);  // numbered from the component's block

  // In place: net b is gone, the text sits on another component.
  jb[0]->Disconnect();
  // Unlike a text, a joint does take part in the comparison, so losing one makes the records
  // differ.
  EXPECT_FALSE(before == ComponentRelations(*c));
  ja[0]->Disconnect();
  // Removing the net from the sheet does not delete it, so the test keeps the pointer and deletes
  // it at the end.
  sheet_->RemoveObject(b);
  component* thief = Place(sym, 100, 0);
  c->UnlinkText(refdes);
  thief->LinkText(refdes);
  // Apply has to take the text away from its present holder before giving it back. The checks
  // below also make sure that it is not entered in the sheet's object list a second time.
  withText.Apply(sheet_);
  EXPECT_EQ(ja[0]->GetComponent(), c);  // restored
  EXPECT_NE(jb[0]->GetComponent(), c);  // its net is missing: skipped
  EXPECT_TRUE(c->IsContained(refdes));
  EXPECT_FALSE(thief->IsContained(refdes));
  EXPECT_EQ(refdes->GetOwner(), c);
  EXPECT_EQ(std::count(sheet_->GetObjects().begin(), sheet_->GetObjects().end(), refdes), 1);
  delete b;
}

TEST_F(RipperCopies, RecordingAndEquality) {
  RipperRelations rel(*r);
  EXPECT_EQ(rel.GetRipperId(), r->GetId().Value());
  EXPECT_EQ(rel.GetNetId(), n->GetId().Value());
  EXPECT_EQ(rel.GetBusId(), b->GetId().Value());
  EXPECT_EQ(rel.GetBusSegmentId(), seg->id);
  EXPECT_EQ(rel.GetSignalMap(), (std::map<int, int>{{0, 2}}));
  EXPECT_TRUE(rel == RipperRelations(*r));

  // The segment id takes no part; the map does.
  seg->id += 100;
  EXPECT_TRUE(rel == RipperRelations(*r));
  // The record compared here was made before this entry was added. That the two now differ also
  // shows that it keeps its own copy of the map.
  r->GetSignalMap()[1] = 3;
  EXPECT_FALSE(rel == RipperRelations(*r));

  // Without bus and net every id is -1.
  ripper* loose = new ripper(nullptr, 0, 0, nullptr, nullptr, 0, false);
  sheet->AddObject(loose, false);
  RipperRelations none(*loose);
  EXPECT_EQ(none.GetBusId(), -1);
  EXPECT_EQ(none.GetBusSegmentId(), -1);
  EXPECT_EQ(none.GetNetId(), -1);
  EXPECT_NE(dynamic_cast<RipperRelations*>(r->GetRelations().get()), nullptr);
}

TEST_F(RipperCopies, CloneIsDetachedAndRelationsReattachIt) {
  // Taken from the source, because the clone starts without bus, net and signal map and could not
  // supply them.
  std::unique_ptr<IRelations> rel = r->GetRelations();
  auto* clone = static_cast<ripper*>(r->CloneObject());
  EXPECT_EQ(clone->GetBus(), nullptr);
  EXPECT_EQ(clone->GetNet(), nullptr);
  EXPECT_TRUE(clone->GetSignalMap().empty());
  // The id is the one thing kept that ties the clone to the record, so renumbering both alike
  // leads Apply to the clone.
  EXPECT_EQ(clone->GetId(), r->GetId());
  EXPECT_TRUE(Attached(b, seg, r));  // the source stays attached

  block target(KIND_SCHEMATIC);
  auto gen = target.GetIndexGenerator();
  auto* b2 = static_cast<bus*>(b->CloneObject());
  auto* n2 = static_cast<net*>(n->CloneObject());
  for (object* o : std::vector<object*>{b2, n2, clone}) {
    o->RegenerateIndices(*gen);
    target.AddObject(o, false);
  }
  rel->RegenerateIndices(*gen);
  rel->Apply(&target);
  segment* seg2 = b2->GetSegments();
  ASSERT_NE(seg2, nullptr);
  EXPECT_TRUE(Attached(b2, seg2, clone));
  EXPECT_EQ(clone->GetNet(), n2);
  EXPECT_EQ(clone->GetSignalMap(), (ripper::SignalMap{{0, 2}}));
  rel->Apply(&target);  // already on this bus: not attached twice
  EXPECT_TRUE(Attached(b2, seg2, clone));
}

TEST_F(RipperCopies, ApplyKeepsNoBusWhenTheBusDoesNotFit) {
  RipperRelations rel(*r);
  struct Case {
    const char* what;
    bool isBus;
  };
  for (const Case& k : {Case{"a plain net under the bus id", false}, Case{"a bus without the segment", true}}) {
    SCOPED_TRACE(k.what);
    block target(KIND_SCHEMATIC);
    // Whatever the case, the object is given the recorded bus id, so the search by id succeeds and
    // only what is found there is unsuitable.
    net* at = k.isBus ? q_alloc_bus() : q_alloc_net();
    at->SetId(b->GetId());
    target.AddObject(at, false);
    segment* s = q_new_segment(at, q_new_joint(at, 0, 0), q_new_joint(at, 100, 0), k.isBus ? 1 : 0);
    // Each case fails for a single reason. The plain net has a segment with the right id, so only
    // its type is wrong; the bus has the right type, but its segment id is off by 7.
    s->id = k.isBus ? seg->id + 7 : seg->id;
    // In the bus case the copy sits on another bus of the target first.
    bus* other = q_alloc_bus();
    other->SetId(999);
    target.AddObject(other, false);
    segment* otherSeg = q_new_segment(other, q_new_joint(other, 0, 50), q_new_joint(other, 100, 50), 1);
    auto* copy = new ripper(nullptr, 50, 0, nullptr, nullptr, 0, false);
    copy->SetId(r->GetId());
    target.AddObject(copy, false);
    // Starting on another bus shows that Apply releases the old attachment even when it finds no
    // new one, instead of leaving the copy where it was.
    if (k.isBus) other->ReattachRipper(otherSeg, copy);
    rel.Apply(&target);
    EXPECT_EQ(copy->GetBus(), nullptr);
    EXPECT_EQ(otherSeg->rippers.count(copy), 0u);
    EXPECT_EQ(other->FindRipperSegment(copy), nullptr);
    // The signal map is restored regardless of the missing bus.
    EXPECT_EQ(copy->GetSignalMap(), (ripper::SignalMap{{0, 2}}));
  }
}

TEST_F(RipperCopies, ClearRelationsDetachesFromTheBus) {
  r->ClearRelations();
  EXPECT_EQ(r->GetBus(), nullptr);
  EXPECT_EQ(r->GetNet(), nullptr);
  EXPECT_EQ(b->FindRipperSegment(r), nullptr);
  EXPECT_EQ(seg->rippers.count(r), 0u);
  EXPECT_EQ(r->GetSignalMap().size(), 1u);  // the map is kept

  // Attached once more so that ClearRipperRelations has something to undo; it must release bus,
  // net and segment just as ClearRelations did.
  b->ReattachRipper(seg, r);
  r->AttachNet(n);
  r->ClearRipperRelations();
  EXPECT_EQ(r->GetBus(), nullptr);
  EXPECT_EQ(r->GetNet(), nullptr);
  EXPECT_EQ(seg->rippers.count(r), 0u);
}

namespace {

// A host that records every component it is asked to assimilate.
class RecordingAssimilator : public Qrl::IExternalsAsymilator {
 public:
  // The list belongs to the test and must outlive this object. Recorders may come and go, as the
  // factory creates and deletes them, while the list keeps what they saw.
  explicit RecordingAssimilator(std::vector<component*>* seen) : seen_(seen) {}
  // Stores the pointer as it comes, null included; a test below relies on that.
  void AssimilateComponent(component* c) override { seen_->push_back(c); }

 private:
  std::vector<component*>* seen_;
};

class RelationsAssimilatorFactory : public Qrl::IInterfaceFactory {
 public:
  explicit RelationsAssimilatorFactory(std::vector<component*>* seen) : seen_(seen) {}
  Qrl::IInterface* CreateInterface() override { return new RecordingAssimilator(seen_); }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }

 private:
  std::vector<component*>* seen_;
};

// Finds the joint by position, so the test does not depend on the order of the list. Returns null
// if no joint lies exactly there.
joint* JointAt(net* n, int x, int y) {
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
    if (j->x == x && j->y == y) return j;
  }
  return nullptr;
}

}  // namespace

TEST_F(WireLinks, UnnumberedPinsGetIdsAndTheCopyFindsItsJointsAndPinTexts) {
  block* sym = Symbol(20, 20);
  // Built by hand because this pin has to stay without a number, which the check of -1 below
  // confirms.
  pin* p = q_alloc_pin();
  p->SetFirstEnd(0, 10);
  p->SetSecondEnd(5, 10);
  sym->AddObject(p, false);
  ASSERT_EQ(p->GetId().Value(), -1);
  component* c = Place(sym, 0, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 10}, {-50, 10}});
  j[0]->Connect(c->GetConnection(p), c, n);
  text* t = q_alloc_attribute(0);
  t->SetValue("PINTYPE=IN");
  // Tying the text to the pin makes its link carry the pin id as well.
  t->SetSubObject(p);
  c->AddText(t);

  // Building the record changes the symbol: links are stored by pin id, so a pin that still has -1
  // is given a number at this point.
  ComponentRelations rel(*c);
  const int32_t pinId = p->GetId().Value();
  ASSERT_NE(pinId, -1);
  EXPECT_EQ(sym->GetLastId().Value(), pinId + 1);  // taken from the symbol's counter
  ASSERT_EQ(rel.GetPinLinks().size(), 1u);
  EXPECT_EQ(rel.GetPinLinks().front().pinId, pinId);
  ASSERT_EQ(rel.GetTextLinks().size(), 1u);
  EXPECT_EQ(rel.GetTextLinks().front().pinId, pinId);

  block target(KIND_SCHEMATIC);
  auto gen = target.GetIndexGenerator();
  std::vector<object*> copies = {c->CloneObject(), n->CloneObject(), t->CloneObject()};
  for (object* o : copies) {
    o->RegenerateIndices(*gen);
    target.AddObject(o, false);
  }
  auto* c2 = static_cast<component*>(copies[0]);
  auto* n2 = static_cast<net*>(copies[1]);
  auto* t2 = static_cast<text*>(copies[2]);
  // Cleared so that the pin found at the end can only have been set by Apply.
  t2->SetSubObject(nullptr);
  rel.RegenerateIndices(*gen);
  rel.Apply(&target);
  ASSERT_NE(JointAt(n2, 0, 10), nullptr);
  EXPECT_EQ(JointAt(n2, 0, 10)->GetComponent(), c2);
  EXPECT_EQ(CountEntries(c2->GetConnection(p)), 1);
  EXPECT_TRUE(c2->IsContained(t2));
  EXPECT_EQ(t2->GetPin(), p);
}

TEST_F(WireLinks, ApplyOffersTheComponentToTheHostAndTrimsAFubSymbolName) {
  std::vector<component*> seen;
  // The registration outlives this function while the list is a local, so the factory is
  // unregistered on the last line.
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIExternalsAsymilator,
                                                    std::make_unique<RelationsAssimilatorFactory>(&seen));
  block* fub = Symbol(20, 20, {{{0, 10}, {5, 10}}});
  // The name is cut at the first "$$$", so both suffixes go and "adder" remains.
  fub->SetNameOwned(kzStringDup("adder$$$2$$$x"));
  qjBlockMakeFub(fub);
  block* plain = Symbol(20, 20, {{{0, 10}, {5, 10}}});
  plain->SetNameOwned(kzStringDup("keep$$$1"));
  component* a = Place(fub, 0, 0);
  component* b = Place(plain, 100, 0);

  ComponentRelations(*a).Apply(sheet_);
  ComponentRelations(*b).Apply(sheet_);
  EXPECT_STREQ(fub->GetName(), "adder");
  EXPECT_STREQ(plain->GetName(), "keep$$$1");  // not a functional block

  // This block contains no component under the recorded id, so the host is handed a null pointer,
  // which is the third entry expected below.
  block empty(KIND_SCHEMATIC);
  ComponentRelations(*a).Apply(&empty);  // the host is asked even when nothing is found
  EXPECT_EQ(seen, (std::vector<component*>{a, b, nullptr}));
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIExternalsAsymilator);
}

TEST_F(WireLinks, CopyStateMovesTheSymbolReferenceAndRebuildsTheConnections) {
  block* small = Symbol(20, 20, {{{0, 10}, {5, 10}}});
  block* wide = Symbol(40, 20, {{{0, 10}, {5, 10}}, {{40, 10}, {35, 10}}});
  component* src = Place(wide, 30, 40, 2);
  component* dst = Place(small, 0, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 10}, {-50, 10}});
  j[0]->Connect(dst->GetConnection(Pins(small)[0]), dst, n);
  // Both counts are taken after placing, so the differences below come from CopyState alone: one
  // reference moves from the old symbol to the new one.
  const int32_t smallRefs = small->GetRefCount();
  const int32_t wideRefs = wide->GetRefCount();

  EXPECT_EQ(dst->CopyState(*src), 1);
  EXPECT_EQ(dst->GetSymbol(), wide);
  EXPECT_EQ(small->GetRefCount(), smallRefs - 1);
  EXPECT_EQ(wide->GetRefCount(), wideRefs + 1);
  EXPECT_EQ(dst->GetX(), 30);
  EXPECT_EQ(dst->GetY(), 40);
  EXPECT_EQ(dst->GetOrientation(), 2);
  EXPECT_EQ(j[0]->GetComponent(), nullptr);  // the old pin's joint let go
  // The component gets a connection for each pin of the new symbol, and these start without
  // joints. The old symbol's pin no longer leads to a connection.
  for (pin* p : Pins(wide)) {
    ASSERT_NE(dst->GetConnection(p), nullptr);
    EXPECT_EQ(CountEntries(dst->GetConnection(p)), 0);
  }
  EXPECT_EQ(dst->GetConnection(Pins(small)[0]), nullptr);
}

// Releasing objects: whichever flat function or destructor ends an object,
// nothing that survives it (joints, connection records, texts and their
// owners, buses, block lists) keeps pointing at it. Run under the sanitizer
// with the size classes off, a link left behind is a use after free.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bus_fixture.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper_symbols.h"

namespace {

using bus_test::BusTest;

// The ways an object ends: its own flat function, the generic one, the
// table by type code, and a plain delete.
struct Path {
  const char* name;
  std::function<void(object*)> release;
};

template <class T>
std::vector<Path> PathsFor(void (*own)(T*)) {
  return {{"own", [own](object* o) { own(static_cast<T*>(o)); }},
          {"generic", [](object* o) { q_free_generic(o); }},
          {"table", [](object* o) { q_free_fns[o->GetType()](o); }},
          {"delete", [](object* o) { delete o; }}};
}

class Release : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    q_lintara_init(false);  // the release table
  }

  // A component of a new one-pin symbol, in the sheet with its record.
  component* Component() {
    auto* symbol = new block(KIND_SYMBOL);
    pin* p = q_alloc_pin();
    p->SetId(1);
    symbol->AddObject(p, false);
    component* c = q_alloc_comp();
    c->SetId(q_get_next_id(sheet.get()));
    c->SetSymbol(symbol);  // the component's reference ends the symbol
    sheet->AddObject(c, false);
    q_add_comp_cnts(c);
    return c;
  }

  // A ripper on the first segment of b on a generated symbol, its pin joined
  // to a new joint of n.
  ripper* Rip(bus* b, net* n) {
    auto* r = new ripper(10, 0, b, n, 0, n->IsBus());
    r->SetId(q_get_next_id(sheet.get()));
    sheet->AddObject(r, false);
    b->ReattachRipper(b->GetSegments(), r);
    q_add_comp_cnts(r);
    q_new_joint(n, 20, 0)->Connect(r->GetConnections(), r, n);
    return r;
  }

  // A one-segment net whose first joint is joined to the component's pin.
  joint* JoinedNet(component* c, net*& n, const char* label = nullptr) {
    n = AddNet(label);
    joint* j = q_new_joint(n, 0, 0);
    q_new_segment(n, j, q_new_joint(n, 50, 0), 0);
    j->Connect(c->GetConnections(), c, n);
    return j;
  }
};

TEST_F(Release, ComponentsLeaveTheirPinJoints) {
  for (const Path& path : PathsFor(q_free_comp)) {
    SCOPED_TRACE(path.name);
    component* c = Component();
    net* n = nullptr;
    joint* j = JoinedNet(c, n);
    net* wire = nullptr;
    joint* w = JoinedNet(c, wire);  // a second net at the same pin
    ASSERT_EQ(j->GetComponent(), c);
    q_rem_object(c);
    path.release(c);
    for (joint* k : {j, w}) {
      EXPECT_EQ(k->Type(), JOINT_END);
      EXPECT_EQ(k->GetConnection(), nullptr);
      EXPECT_EQ(k->slot[3], nullptr);
    }
    EXPECT_FALSE(n->Label().empty());  // naming walks the joints
    n->ClearRelations();
    wire->ClearRelations();
  }
}

TEST_F(Release, NetsLeaveTheComponentsAndRippersThatReachThem) {
  std::vector<Path> paths = PathsFor(q_free_net_data);
  paths.pop_back();  // a plain delete of a net leaves its joints as they are
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    component* c = Component();
    net* n = nullptr;
    JoinedNet(c, n);
    net* kept = nullptr;
    joint* k = JoinedNet(c, kept);
    q_rem_object(n);
    path.release(n);
    ASSERT_NE(c->GetConnections()->multi, nullptr);
    EXPECT_EQ(c->GetConnections()->multi->n, kept);  // only the freed net's entry went
    EXPECT_EQ(c->GetConnections()->multi->next, nullptr);
    c->ClearRelations();
    EXPECT_EQ(k->GetComponent(), nullptr);
  }
  // A ripper forgets the net it ripped.
  bus* b = AddBus("D[1:0]", {{{0, 0}, {100, 0}}});
  net* ripped = AddNet("D0");
  ripper* r = Rip(b, ripped);
  ASSERT_EQ(r->GetNet(), ripped);
  q_rem_object(ripped);
  q_free_net_data(ripped);
  EXPECT_EQ(r->GetNet(), nullptr);
  EXPECT_EQ(r->GetConnections()->multi, nullptr);
}

TEST_F(Release, OwnersLeaveTheirTextsUnowned) {
  struct Owner {
    const char* name;
    std::function<net_comp_or_pin*()> make;
  };
  const std::vector<Owner> owners = {
      {"pin", [] { return q_alloc_pin(); }},
      {"component", [] { return q_alloc_comp(); }},
      {"net", [] { return q_alloc_net(); }},
      {"bus", [] { return q_alloc_bus(); }},
  };
  segment s;
  for (const Owner& kind : owners) {
    SCOPED_TRACE(kind.name);
    net_comp_or_pin* owner = kind.make();
    sheet->AddObject(owner, false);
    text* a = q_alloc_attribute_def();
    text* l = q_alloc_label();
    owner->AddText(a);
    owner->AddText(l);
    l->SetSubObject(&s);
    q_rem_object(owner);
    q_free_generic(owner);
    for (text* t : {a, l}) {
      EXPECT_EQ(t->GetOwner(), nullptr);
      EXPECT_EQ(t->GetSubObject(), nullptr);
      EXPECT_EQ(t->GetNext(), nullptr);
    }
    q_free_generic(a);  // wrote into the freed owner before
    q_free_text(l);
  }
}

TEST_F(Release, TextsLeaveTheirOwnersChain) {
  for (const Path& path : PathsFor(q_free_text)) {
    SCOPED_TRACE(path.name);
    net* n = AddNet(nullptr);
    text* first = q_alloc_attribute_def();
    text* middle = q_alloc_attribute_def();
    text* last = q_alloc_label();
    for (text* t : {first, middle, last}) n->AddText(t);  // chain: last, middle, first
    path.release(middle);
    EXPECT_EQ(n->GetNumTexts(), 2);
    EXPECT_EQ(n->GetFirstText(), last);
    EXPECT_EQ(last->GetNext(), first);
    EXPECT_FALSE(sheet->IsContained(middle));
    path.release(last);
    EXPECT_EQ(n->GetFirstText(), first);
  }
}

TEST_F(Release, RippersLeaveTheirBus) {
  bus* b = AddBus("D[3:0]", {{{0, 0}, {100, 0}}});
  segment* s = b->GetSegments();
  for (const Path& path : PathsFor(q_free_comp)) {
    SCOPED_TRACE(path.name);
    ripper* r = AddRipper(b, s, AddNet("D0"), {{0, 0}});
    ripper* kept = AddRipper(b, s, AddNet("D1"), {{0, 1}});
    q_rem_object(r);
    path.release(r);
    std::vector<ripper*> left;
    for (auto it = b->GetRipperIterator(); it.IsValid(); ++it) left.push_back(*it);
    EXPECT_EQ(left, std::vector<ripper*>{kept});
    EXPECT_EQ(s->rippers.count(r), 0u);
    q_rem_object(kept);
    q_free_comp(kept);
    EXPECT_TRUE(s->rippers.empty());
    EXPECT_FALSE(b->GetRipperIterator().IsValid());
  }
}

TEST_F(Release, ARipperThatChangesSymbolReleasesTheOtherJointsAtItsPin) {
  bus* a = AddBus("A[1:0]", {{{0, 0}, {100, 0}}});
  a->AfterLabelChange();
  bus* ripped = AddBus("B[1:0]", {{{0, 50}, {100, 50}}});
  ripped->AfterLabelChange();
  ripper* r = Rip(a, ripped);
  joint* j = r->GetConnections()->multi->j;
  net* wire = AddNet(nullptr);
  joint* w = q_new_joint(wire, 20, 0);
  w->Connect(r->GetConnections(), r, wire);  // a wire at the same pin
  r->SetNet(ripped);  // joining the wire made it the ripper's net

  r->SetSignalMap({{0, 0}, {1, 1}});  // the identity symbol: new records
  EXPECT_EQ(r->GetSymbol(), GetIdentityBusRipperSymbolBlock());
  q_free_ref(r->GetSymbol());
  EXPECT_EQ(j->GetComponent(), r);  // the ripped bus is joined again
  EXPECT_EQ(w->GetConnection(), nullptr);
  wire->ClearRelations();  // read the freed record before
}

TEST_F(Release, AnObjectTwoBlocksListEndsInBoth) {
  block other(KIND_SCHEMATIC);
  // Added to the other block before it left the sheet: both hear of it.
  simple_object* line = q_alloc_line();
  sheet->AddObject(line, false);
  other.AddObject(line, false);
  line->SetId(7);
  EXPECT_EQ(sheet->GetObjects().FindById(7), line);
  EXPECT_EQ(other.GetObjects().FindById(7), line);
  sheet->GetObjects().remove_first(line);
  line->SetId(8);  // the other list now follows it alone
  EXPECT_EQ(other.GetObjects().FindById(8), line);
  EXPECT_EQ(other.GetObjects().FindById(7), nullptr);
  q_free_generic(line);
  EXPECT_TRUE(other.GetObjects().empty());

  // Freed with the first block's contents, the second block forgets it.
  text* t = q_alloc_attribute_def();
  simple_object* box = q_alloc_box();
  for (object* o : {static_cast<object*>(t), static_cast<object*>(box)}) {
    sheet->AddObject(o, false);
    other.AddObject(o, false);
  }
  q_free_data(sheet.get());
  EXPECT_TRUE(other.GetObjects().empty());

}

}  // namespace

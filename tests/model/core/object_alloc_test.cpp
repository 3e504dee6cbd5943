#include "model/core/object_alloc.h"

#include <gtest/gtest.h>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "runtime/kzstr.h"

namespace {

class Alloc : public model_test::Model {};

}  // namespace

TEST_F(Alloc, AllocatorsMakeEmptyObjectsOfTheirKind) {
  struct Case {
    object* o;
    int type;
  };
  const Case cases[] = {
      {q_alloc_line(), OBJ_LINE},       {q_alloc_box(), OBJ_BOX},     {q_alloc_circle(), OBJ_CIRCLE},
      {q_alloc_arc(), OBJ_ARC},         {q_alloc_text(), OBJ_TEXT},   {q_alloc_attribute_def(), OBJ_ATTRIBUTE},
      {q_alloc_label(), OBJ_LABEL},     {q_alloc_pin(), OBJ_PIN},     {q_alloc_net(), OBJ_NET},
      {q_alloc_wire(), OBJ_WIRE},       {q_alloc_bus(), OBJ_NET},     {q_alloc_comp(), OBJ_COMPONENT},
      {q_alloc_generic(3), 3},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.o, nullptr);
    EXPECT_EQ(c.o->GetType(), c.type);
    EXPECT_EQ(c.o->GetId().Value(), -1);
    q_free_generic(c.o);
  }
  simple_object* generic = q_alloc_generic(OBJ_CIRCLE);
  EXPECT_EQ(dynamic_cast<circle*>(generic), nullptr);  // no radius: not a circle
  q_free_generic(generic);

  text* attr = q_alloc_attribute(7);
  EXPECT_EQ(attr->GetType(), OBJ_ATTRIBUTE);
  EXPECT_EQ(attr->GetTextId().Value(), 7);
  EXPECT_EQ(attr->GetId().Value(), -1);
  q_free_attribute(attr);

  block* b = q_alloc_block(KIND_SYMBOL);
  EXPECT_EQ(b->GetKind(), KIND_SYMBOL);
  delete b;

  connection* c = q_alloc_cnt();
  EXPECT_EQ(c->next, nullptr);
  EXPECT_TRUE(c->GetIndex().IsEmpty());
  qCntFree(c);
  joint* j = q_alloc_joint();
  EXPECT_EQ(j->flags, 0u);
  EXPECT_EQ(j->Count(), 0);
  qJointFree(j);
  dclist* d = q_alloc_dcell();
  d->value1 = kzStringDup("a");
  d->next = q_alloc_dcell();
  q_free_dcell_list(d);
  qdbox_name_struct* names = q_alloc_qdbox_namelist();
  names->text1 = kzStringDup("x");
  names->next = q_alloc_qdbox_namelist();
  q_free_dbox_namelist(names);
  q_free_dbox_name(nullptr);
}

// A large sheet holds a gate's worth of these many thousand times over:
// their sizes (the heap rounds to 16 bytes, less its 8-byte header) decide
// what it holds per gate, and a field added for a rare use belongs in the
// side fields made on first use.
TEST(AllocSizes, TheRecordsOfALargeSheetStayCompact) {
  if constexpr (sizeof(void*) == 8) {
    EXPECT_LE(sizeof(joint), 56u);
    EXPECT_LE(sizeof(segment), 40u);
    EXPECT_LE(sizeof(connection), 48u);
    EXPECT_LE(sizeof(multi_net_connection), 48u);
    EXPECT_LE(sizeof(net), 152u);
    EXPECT_LE(sizeof(component), 200u);
    EXPECT_LE(sizeof(text), 200u);
  }
}

TEST_F(Alloc, ReleasingTextsLeavesNoDanglingChain) {
  net* n = q_alloc_net();
  text* keep = q_alloc_label();
  text* label = q_alloc_label();
  text* attr = q_alloc_attribute_def();
  n->AddText(keep);
  n->AddText(label);
  n->AddText(attr);
  q_free_label(label);
  EXPECT_EQ(n->GetNumTexts(), 2);
  q_free_attribute(attr);  // unlinked before it is freed
  EXPECT_EQ(n->GetFirstText(), keep);
  EXPECT_EQ(keep->GetNext(), nullptr);

  pin* p = q_alloc_pin();
  text* pinText = q_alloc_attribute_def();
  p->AddText(pinText);
  q_free_pin(p);  // its texts lose their owner
  EXPECT_EQ(pinText->GetOwner(), nullptr);
  q_free_text(pinText);
  q_free_net_data(n);
  EXPECT_EQ(keep->GetOwner(), nullptr);
  q_free_text(keep);
}

TEST_F(Alloc, ReleasingNetsUnhooksConnectionsAndRippers) {
  block sheet(KIND_SCHEMATIC);
  net* n = q_alloc_net();
  net* other = q_alloc_net();
  component* comp = q_alloc_comp();
  sheet.AddObject(n, false);
  sheet.AddObject(other, false);
  sheet.AddObject(comp, false);
  joint* j = q_alloc_joint();
  j->SetType(JOINT_PIN);
  j->SetRipper(true);
  connection* c = q_alloc_cnt();
  comp->SetConnections(c);
  cbl_add_multinet_connection(c, other, nullptr, 1);
  cbl_add_multinet_connection(c, n, j, 1);
  cbl_add_multinet_connection(c, n, nullptr, 1);  // named already: ignored
  connection* peer = q_alloc_cnt();
  c->link = peer;
  peer->link = c;
  sheet.GetObjects().remove_first(n);
  q_free_net(n, &sheet);
  ASSERT_NE(c->multi, nullptr);
  EXPECT_EQ(c->multi->n, other);  // only the entries of the freed net went
  EXPECT_EQ(c->multi->next, nullptr);
  EXPECT_EQ(j->Type(), 0);
  EXPECT_FALSE(j->IsRipper());
  EXPECT_EQ(c->link, nullptr);
  EXPECT_EQ(peer->link, nullptr);
  qJointFree(j);
  qCntFree(peer);

  // A bus lets go of its rippers; they stay alive without a bus.
  bus* b = q_alloc_bus();
  segment* s = q_alloc_segment();
  b->SetSegments(s);
  ripper r(new block(KIND_SYMBOL), 0, 0, b, nullptr, 0, false);  // r holds the symbol's reference
  b->AttachRipper(s, &r);
  s->AttachRipper(&r);
  q_free_net_data(b);
  EXPECT_EQ(r.GetBus(), nullptr);
}

TEST_F(Alloc, FreeingSegmentsTellsTheBusOfTheirRippers) {
  bus b;
  ripper r(new block(KIND_SYMBOL), 0, 0, &b, nullptr, 0, false);
  segment* s = q_alloc_segment();
  b.AttachRipper(s, &r);
  s->AttachRipper(&r);
  EXPECT_EQ(s->GetOwnerBus(), &b);
  qSegmentFree(s);
  ASSERT_EQ(b.GetConstRippers(nullptr)->size(), 1u);  // moved to the null segment
  EXPECT_EQ(b.GetConstRippers(nullptr)->front(), &r);
  bool erased = false;
  EXPECT_TRUE(b.RemoveRipper(&r, erased));
  EXPECT_TRUE(erased);
}

TEST_F(Alloc, FreeOlistOrder) {
  // [ripper R, bus B, net N, label L of N]: B, N and L go first, R last.
  block sheet(KIND_SCHEMATIC);
  block* symbol = new block(KIND_SYMBOL);
  std::list<object*> list;
  bus* b = q_alloc_bus();
  auto* r = new ripper(symbol, 0, 0, b, nullptr, 0, false);
  net* n = q_alloc_net();
  text* l = q_alloc_label();
  n->AddText(l);
  segment* s = q_alloc_segment();
  b->SetSegments(s);
  b->AttachRipper(s, r);
  s->AttachRipper(r);
  list = {r, b, n, l, b};  // a repeated entry is released once
  q_free_olist(list);  // under ASan: no use after free, no double free
  EXPECT_EQ(list.size(), 5u);  // the nodes are the caller's
}

TEST_F(Alloc, FreeDataResetsTheBlock) {
  block b(KIND_SCHEMATIC);
  b.SetRefCount(3);
  b.SetNameOwned(kzStringDup("sheet"));
  b.AddObject(q_alloc_line(), false);
  net* n = q_alloc_net();
  b.AddObject(n, false);
  text* label = q_alloc_label();
  n->AddText(label);
  b.SetSelectedList(q_add_cell(n, nullptr));
  b.SetHeaderLineOwned(kzStringDup("header"));
  b.SetLastObjectId(9);
  b.SetLastJointId(4);
  b.SetFlag(block::kChanged, true);
  b.SetFlag(block::kReadOnly, true);
  q_free_data(&b);
  EXPECT_TRUE(b.GetObjects().empty());
  EXPECT_EQ(b.GetSelectedList(), nullptr);
  EXPECT_EQ(b.GetHeaderLine(), nullptr);
  EXPECT_EQ(b.GetLastObjectId(), 0);
  EXPECT_EQ(b.GetLastJointId(), 0);
  EXPECT_EQ(b.GetDataVersion(), 0);
  EXPECT_FALSE(b.GetFlag(block::kChanged));
  EXPECT_TRUE(b.isReadOnly());  // kept
  EXPECT_EQ(b.GetRefCount(), 3);
  EXPECT_STREQ(b.GetName(), "sheet");
  q_free_data(nullptr);
}

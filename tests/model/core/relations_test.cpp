/*
 * Tests how ids and links survive when objects are copied from one block to another. An index
 * generator gives out new ids in the target block and remembers which old id became which new one.
 * Relations objects record the ids of an object's links, translate them through the same generator
 * and then rebuild the links among the copies. The order matters: record, number the copies,
 * translate the relations, add the copies to the target, apply.
 */
#include "model/core/relations.h"

#include <gtest/gtest.h>

#include "model/core/block.h"
#include "model/core/index_generator.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

namespace {

class Relations : public model_test::Model {};

}  // namespace

TEST_F(Relations, FreshIdGenerator) {
  block b(KIND_SCHEMATIC);
  // The counter holds the last id given out, so the first new id is 11.
  b.SetLastObjectId(10);
  auto g = b.GetIndexGenerator();
  EXPECT_EQ(g->NewObjectId(7, 3), 11);
  EXPECT_EQ(g->FindObjectId(7, 3), 11);
  EXPECT_EQ(g->FindObjectId(2, 3), 11);  // one table for every type
  EXPECT_EQ(g->FindObjectId(7, 4), -1);
  EXPECT_EQ(g->NewObjectId(7, 3), 12);  // replaces the earlier entry
  EXPECT_EQ(g->FindObjectId(7, 3), 12);
  // Joints and segments count on their own from 1; the object counter therefore still reads 12
  // below.
  EXPECT_EQ(g->NewJointId(1), 1);
  EXPECT_EQ(g->NewSegmentId(1), 1);
  EXPECT_EQ(g->FindJointId(1), 1);
  EXPECT_EQ(g->FindSegmentId(2), -1);
  EXPECT_EQ(b.GetLastObjectId(), 12);
  // Objects not yet numbered each get their own id, and none is ever found
  // by the shared old id.
  EXPECT_EQ(g->NewObjectId(2, -1), 13);
  EXPECT_EQ(g->NewObjectId(6, -1), 14);
  EXPECT_EQ(g->FindObjectId(2, -1), -1);
  g->NewJointId(-1);
  g->NewSegmentId(-1);
  EXPECT_EQ(g->FindJointId(-1), -1);
  EXPECT_EQ(g->FindSegmentId(-1), -1);
}

TEST_F(Relations, KeepIdGenerator) {
  block b(KIND_SCHEMATIC);
  // Ids 1, 2 and 5 are taken, which leaves 3 and 4 free below the counter.
  for (int id : {1, 2, 5}) {
    simple_object* line = q_alloc_line();
    line->SetId(id);
    b.AddObject(line, false);
  }
  b.SetLastObjectId(5);
  // The argument 3 is below the counter, which stays at 5.
  auto g = b.GetIndexGeneratorTryKeepSameObjId(3);
  // 4 is free, so it is kept and the counter does not move.
  EXPECT_EQ(g->NewObjectId(0, 4), 4);
  EXPECT_EQ(b.GetLastObjectId(), 5);
  // 2 is taken, so the next id after the counter is used: 5 + 1 = 6.
  EXPECT_EQ(g->NewObjectId(0, 2), 6);
  // 9 is free and kept, but it lies above the counter. The counter has to follow to 9, or later
  // fresh ids would run into it.
  EXPECT_EQ(g->NewObjectId(0, 9), 9);
  EXPECT_EQ(b.GetLastObjectId(), 9);
  EXPECT_EQ(g->NewObjectId(0, 4), 10);  // 4 is used now
  EXPECT_EQ(g->FindObjectId(0, 4), 10);
  // Unassigned old ids get fresh ids and are never recorded.
  EXPECT_EQ(g->NewObjectId(2, -1), 11);
  EXPECT_EQ(g->NewObjectId(2, -1), 12);
  EXPECT_EQ(g->FindObjectId(2, -1), -1);
}

TEST_F(Relations, KeepIdGeneratorSkipsIdsInUseAboveTheCounter) {
  block b(KIND_SCHEMATIC);
  for (int id : {6, 7}) {
    simple_object* line = q_alloc_line();
    line->SetId(id);
    b.AddObject(line, false);
  }
  b.SetLastObjectId(5);  // behind the ids in use
  auto g = b.GetIndexGeneratorTryKeepSameObjId(0);
  // A fresh id starts at 5 + 1 = 6 and steps over 6 and 7, so a counter that lags behind cannot
  // produce a duplicate.
  EXPECT_EQ(g->NewObjectId(0, 6), 8);  // not 6 (used), not 7 (used)

  block c(KIND_SCHEMATIC);
  c.SetLastObjectId(5);
  // The argument 100 is above the counter and raises it from 5 to 100.
  auto h = c.GetIndexGeneratorTryKeepSameObjId(100);
  EXPECT_EQ(c.GetLastObjectId(), 100);
  EXPECT_EQ(h->NewObjectId(0, 100), 100);  // free: kept
  // The first call used up 100, so the same old id now gets the next one.
  EXPECT_EQ(h->NewObjectId(0, 100), 101);
}

TEST_F(Relations, PinRelationsCarryTextsToTheCopy) {
  block source(KIND_SYMBOL);
  pin* p = q_alloc_pin();
  p->SetId(4);
  source.AddObject(p, false);
  // The next id this block gives out is 5, which the text without an id receives below.
  source.SetLastObjectId(4);
  text* named = q_alloc_attribute_def();
  text* unnamed = q_alloc_attribute_def();
  named->SetId(2);
  p->AddText(named);
  p->AddText(unnamed);
  EXPECT_EQ(unnamed->GetId().Value(), -1);

  // The copier's order: clone and record, renumber, add, apply.
  std::unique_ptr<IRelations> rel = p->GetRelations();
  auto* pr = dynamic_cast<PinRelations*>(rel.get());
  ASSERT_NE(pr, nullptr);
  EXPECT_EQ(unnamed->GetId().Value(), 5);  // numbered from the pin's block
  // The text added last comes first: 5 was just given to the second text, 2 belongs to the first.
  EXPECT_EQ(pr->GetTextIds(), (std::list<int32_t>{5, 2}));

  block target(KIND_SYMBOL);
  target.SetLastObjectId(20);
  auto gen = target.GetIndexGenerator();
  // Cloned only after GetRelations, when the second text already has id 5. With -1 its copy could
  // not be found again, since the generator does not record that old id.
  std::vector<object*> clones = {p->CloneObject(), named->CloneObject(), unnamed->CloneObject()};
  // The copies go through the generator first, because the relations can only look up old ids that
  // it has already recorded.
  for (object* c : clones) c->RegenerateIndices(*gen);
  rel->RegenerateIndices(*gen);
  // Apply receives nothing but the block, so the copies must be in it before their ids can be
  // resolved.
  for (object* c : clones) target.AddObject(c, false);
  rel->Apply(&target);
  auto* pinCopy = static_cast<pin*>(clones[0]);
  EXPECT_EQ(pinCopy->GetNumTexts(), 2);
  EXPECT_TRUE(pinCopy->IsContained(static_cast<text*>(clones[1])));
  rel->Apply(&target);  // texts already on the pin stay where they are
  EXPECT_EQ(pinCopy->GetNumTexts(), 2);

  // A pin id without translation restores nothing.
  block elsewhere(KIND_SYMBOL);
  // This generator has translated nothing, so looking up pin id 4 yields -1.
  auto empty = elsewhere.GetIndexGenerator();
  std::unique_ptr<IRelations> lost = p->GetRelations();
  lost->RegenerateIndices(*empty);
  EXPECT_EQ(static_cast<PinRelations*>(lost.get())->GetPinId(), -1);
  lost->Apply(&target);
  EXPECT_EQ(pinCopy->GetNumTexts(), 2);
  p->ClearNCPRelations();
  pinCopy->ClearNCPRelations();
}

TEST_F(Relations, TextRelationsOfNetLabelsAndComponentAttributes) {
  block source(KIND_SCHEMATIC);
  net* n = q_alloc_net();
  n->SetId(3);
  source.AddObject(n, false);
  segment* s = q_alloc_segment();
  s->id = 8;
  n->SetSegments(s);
  text* label = q_alloc_label();
  label->SetId(4);
  n->AddText(label);
  // The segment is the label's sub-object; its id 8 is what the relations record beside the
  // owner's id.
  label->SetSubObject(s);

  TextRelations rel(*label);
  EXPECT_EQ(rel.GetOwnerId(), 3);
  EXPECT_EQ(rel.GetOwnerType(), OBJ_NET);
  EXPECT_EQ(rel.GetSubObjectId(), 8);

  text* loose = q_alloc_label();
  // Without a segment the whole record is voided, the text id included, although the label has an
  // owner.
  n->AddText(loose);  // a net label without a segment
  TextRelations voided(*loose);
  EXPECT_EQ(voided.GetTextId(), -1);
  EXPECT_EQ(voided.GetOwnerId(), -1);

  text plain(OBJ_TEXT);
  plain.SetId(12);
  // A text without an owner keeps its own id in the record; only the owner fields are -1.
  TextRelations unowned(plain);
  EXPECT_EQ(unowned.GetTextId(), 12);
  EXPECT_EQ(unowned.GetOwnerId(), -1);
  EXPECT_EQ(unowned.GetOwnerType(), -1);

  // Into a target: the net, its segment and the label renumbered.
  block target(KIND_SCHEMATIC);
  auto gen = target.GetIndexGenerator();
  net* n2 = q_alloc_net();
  // The net and its segment are numbered by hand here, which enters 3 and 8 into the generator for
  // the label's relations to find.
  n2->SetId(gen->NewObjectId(OBJ_NET, 3));
  segment* s2 = q_alloc_segment();
  s2->id = gen->NewSegmentId(8);
  n2->SetSegments(s2);
  text* l2 = static_cast<text*>(label->CloneObject());
  l2->RegenerateIndices(*gen);
  target.AddObject(n2, false);
  target.AddObject(l2, false);
  std::unique_ptr<IRelations> r = label->GetRelations();
  r->RegenerateIndices(*gen);
  r->Apply(&target);
  EXPECT_EQ(l2->GetOwner(), n2);
  EXPECT_EQ(l2->GetSegment(), s2);
  voided.Apply(&target);  // restores nothing

  // A wire's label follows it like a net's.
  net* w = q_alloc_wire();
  w->SetId(5);
  source.AddObject(w, false);
  segment* ws = q_alloc_segment();
  ws->id = 9;
  w->SetSegments(ws);
  text* wl = q_alloc_label();
  wl->SetId(6);
  w->AddText(wl);
  wl->SetSubObject(ws);
  std::unique_ptr<IRelations> wr = wl->GetRelations();
  net* w2 = q_alloc_wire();
  // Same generator as for the net: old wire id 5 and old segment id 9 are new to it, so the
  // earlier entries stay valid.
  w2->SetId(gen->NewObjectId(OBJ_WIRE, 5));
  segment* ws2 = q_alloc_segment();
  ws2->id = gen->NewSegmentId(9);
  w2->SetSegments(ws2);
  text* wl2 = static_cast<text*>(wl->CloneObject());
  wl2->RegenerateIndices(*gen);
  target.AddObject(w2, false);
  target.AddObject(wl2, false);
  wr->RegenerateIndices(*gen);
  wr->Apply(&target);
  EXPECT_EQ(wl2->GetOwner(), w2);
  EXPECT_EQ(wl2->GetSegment(), ws2);

  // A component attribute belongs to the symbol pin its connection names.
  pin symPin;
  symPin.SetId(21);
  component* comp = q_alloc_comp();
  comp->SetId(30);
  connection* c = q_alloc_cnt();
  // The attribute hangs on the component, but its sub-object is a pin of the symbol, reached
  // through this connection.
  c->p = &symPin;
  comp->SetConnections(c);
  source.AddObject(comp, false);
  text* attr = q_alloc_attribute_def();
  attr->SetId(31);
  comp->AddText(attr);
  attr->SetSubObject(&symPin);
  TextRelations compRel(*attr);
  EXPECT_EQ(compRel.GetSubObjectId(), 21);
  // Nothing was renumbered, so owner 30 and pin 21 are looked up under their recorded ids.
  compRel.Apply(&source);  // re-applied in place: the pin is found again
  EXPECT_EQ(attr->GetOwner(), comp);
  EXPECT_EQ(attr->GetPin(), &symPin);
}

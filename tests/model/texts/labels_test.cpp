/*
 * Tests how labels, attributes and plain texts link to nets and components, how their properties
 * are read into a record, and how they are turned and scaled. The tests build objects by hand,
 * call the functions directly and compare the results. Much of the state behind them is
 * process-wide: the current block, the transform stack and the words in q_netname_list. The
 * fixture resets the first two after a test, while the word list is put back by the test that
 * changes it.
 */
#include "model/texts/labels_internal.h"

#include <gtest/gtest.h>

#include "geometry/xform.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "model/texts/attribute.h"
#include "runtime/kzerr.h"
#include "support/fake_update_queue.h"
#include "support/fresh_process.h"

using model_test::Utils;

namespace {

class Labels : public model_test::Model {
 protected:
  void TearDown() override {
    // Tests that set a current block use a local one, which has ended by now, so the global
    // pointer is cleared before the base class tears down.
    q_set_block(nullptr);
    // t_pop answers null once the stack is empty. Draining it keeps a test that stopped between
    // push and pop from affecting the points of the next one.
    while (t_pop() != nullptr) {
    }
    Model::TearDown();
  }
  static text* Text(int8_t type, const char* s) {
    auto* t = new text(type);
    t->SetValue(s);
    return t;
  }
};

TEST_F(Labels, AssociatedTexts) {
  std::unique_ptr<text> free(Text(OBJ_TEXT, "note")), a(Text(OBJ_ATTRIBUTE, "A=1")), l(Text(OBJ_LABEL, "N1"));
  simple_object* line = q_alloc_line();
  // The sum stands for a 1 from the plain text, the attribute and the label alike.
  EXPECT_EQ(q_text_object(free.get()) + q_text_object(a.get()) + q_text_object(l.get()), 3);
  EXPECT_EQ(q_text_object(line), 0);
  EXPECT_EQ(q_text_object(nullptr), 0);
  q_free_generic(line);

  net n(OBJ_NET);
  EXPECT_EQ(q_text_associated(a.get()), 0);
  a->SetOwner(&n);
  EXPECT_EQ(q_text_associated(a.get()), 1);
  free->SetOwner(&n);
  EXPECT_EQ(q_text_associated(free.get()), 0);  // plain texts are never associated
  // The net is declared after these texts and so is destroyed before them; the owners are unset
  // while it still lives.
  a->SetOwner(nullptr);
  free->SetOwner(nullptr);

  // A chain a -> l -> t3 built and taken apart by hand.
  std::unique_ptr<text> t3(Text(OBJ_LABEL, "N3"));
  EXPECT_EQ(q_ins_associate(a.get(), l.get()), a.get());
  q_ins_associate(l.get(), t3.get());
  testing::internal::CaptureStderr();
  // A plain text can't join a chain: it comes back unlinked, and the refusal shows on stderr.
  EXPECT_EQ(q_ins_associate(free.get(), l.get()), free.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad assoc_text object passed to q_ins_associate\n");
  EXPECT_EQ(free->GetNext(), nullptr);
  // The first argument is the text to remove, the second the head of the chain, and the result is
  // the head that remains: a stays when l goes, t3 takes over when a itself goes.
  EXPECT_EQ(q_del_associate(l.get(), a.get()), a.get());
  EXPECT_EQ(a->GetNext(), t3.get());
  EXPECT_EQ(q_del_associate(a.get(), a.get()), t3.get());
  EXPECT_EQ(q_del_associate(l.get(), t3.get()), t3.get());  // not in the chain
}

TEST_F(Labels, Splices) {
  block b(KIND_SCHEMATIC);
  component* c = q_alloc_comp();
  b.AddObject(c, false);
  EXPECT_EQ(q_is_comp_splice(c), 0);
  c->SetCablingObjType(1);
  EXPECT_EQ(q_is_comp_splice(c), 1);
  EXPECT_EQ(q_add_splice_refdes(c, "S1"), 0);  // no REFDES
  // The attribute is found although its name is in mixed case, and the rewritten text carries the
  // name in upper case.
  text* refdes = Text(OBJ_ATTRIBUTE, "RefDes=?");
  c->AddText(refdes);
  EXPECT_EQ(q_add_splice_refdes(c, "S1"), 1);
  EXPECT_EQ(refdes->GetCombinedText(), "REFDES=S1");
  EXPECT_EQ(q_get_splice_label(c), nullptr);
  text* label = Text(OBJ_LABEL, "SPLICE1");
  c->AddText(label);
  EXPECT_EQ(q_get_splice_label(c), label);
  EXPECT_EQ(q_get_splice_label(nullptr), nullptr);
}

TEST_F(Labels, DefaultProperties) {
  // Origin and scope are set beforehand, so the 3 and the 2 expected below show that the record
  // follows the settings.
  Utils().SetIntValue("TEXTORIGIN", 3);
  Utils().SetIntValue("SCOPE", 2);
  tagLABELPROP r;
  r.text = "stale";
  EXPECT_EQ(qjLabelGetDefaultProperties(&r), 0);
  EXPECT_EQ(r.x, INT32_MIN);
  EXPECT_EQ(r.y, INT32_MIN);
  EXPECT_EQ(r.size, 10);  // TEXTSIZE_HR in the in-memory resolution
  EXPECT_EQ(r.orientation, 0);
  EXPECT_EQ(r.origin, 3);
  EXPECT_EQ(r.visibility, 1);
  EXPECT_EQ(r.inverted, 0);
  EXPECT_EQ(r.scope, 2);
  EXPECT_EQ(r.text, "");  // a live string is emptied, not constructed over
  EXPECT_EQ(r.color, -1);
  Qrl::object_info info;
  ASSERT_TRUE(Utils().GetObjectData("LABEL", info));
  EXPECT_EQ(r.fillStyle, static_cast<int>(info.fill_style));

  tagLABELPROP copy = r;
  EXPECT_EQ(copy.x, INT32_MIN);
  EXPECT_EQ(copy.scope, 2);
}

TEST_F(Labels, PropertiesOfALabel) {
  std::unique_ptr<text> l(Text(OBJ_LABEL, "~RESET"));
  l->SetPosition(30, -40);
  l->SetSize(12);
  l->SetOrientation(5);
  l->SetOrigin(9);
  l->SetVisibility(2);
  l->SetInvertedDisplay(true);
  l->SetScope(1);
  l->SetColor(0x123456);
  l->SetFillStyle(7);
  tagLABELPROP r;
  EXPECT_EQ(qjLabelGetProperties(l.get(), &r, 0), 0);
  EXPECT_EQ(r.x, 30);
  EXPECT_EQ(r.y, -40);
  EXPECT_EQ(r.size, 12);
  EXPECT_EQ(r.orientation, 5);
  EXPECT_EQ(r.origin, 9);
  EXPECT_EQ(r.visibility, 2);
  EXPECT_EQ(r.inverted, 1);
  EXPECT_EQ(r.scope, 1);
  EXPECT_EQ(r.text, "~RESET");
  EXPECT_EQ(r.fillStyle, 7);
  // Compared with -1 alone, the value reported once the label is back on its default color.
  EXPECT_NE(r.color, -1);

  l->SetValue("OTHER");
  l->SetDefaultColor();
  // Flag 2 still refreshes the color but not the text. Flag 0 above and flag 3 below both write
  // the text, so a clear bit 0 holds it back here but not when the whole flag is 0.
  qjNetSegGetLabelProperties(nullptr, nullptr, l.get(), &r, 2);  // bit 0 clear: the text stays
  EXPECT_EQ(r.text, "~RESET");
  EXPECT_EQ(r.color, -1);
  qjLabelGetProperties(l.get(), &r, 3);
  EXPECT_EQ(r.text, "OTHER");
  qjLabelFreePropertyStrings(l.get(), &r);
  EXPECT_EQ(r.text, "");
  qjLabelGetProperties(nullptr, &r, 0);  // defaults
  EXPECT_EQ(r.x, INT32_MIN);
}

TEST_F(Labels, ANullRecordRaises) {
  for (int which = 0; which < 2; ++which) {
    kzErrCatch frame(kzErrClassFailed);
    EXPECT_FALSE(frame.Run([&] {
      // In round 0 the error leaves the lambda at this call; round 1 skips it and raises from the
      // next one.
      if (which == 0) qjLabelGetDefaultProperties(nullptr);
      qjLabelGetProperties(nullptr, nullptr, 0);
    }));
    EXPECT_STREQ(kzErrText(kzErrCurrent.error), "qjLabel error");
    EXPECT_STREQ(kzErrSource(kzErrCurrent.error), "Lintara");
    EXPECT_EQ(kzErrGetSeverity(kzErrCurrent.error), kzSevError);
    frame.Swallow();
  }
}

// Replaces the segment-label finder that the net naming installs for the
// whole process, so it runs in a process of its own.
TEST_F(Labels, SegmentLabels) {
  FRESH_PROCESS_OR_RETURN();
  net n(OBJ_NET);
  segment netSeg, busSeg, otherSeg;
  busSeg.busByte = 1;
  otherSeg.busByte = 2;
  text* label = Text(OBJ_LABEL, "N1");
  // This ties the label to netSeg, so the lookup finds it before any finder of the test's own is
  // installed.
  label->SetSubObject(&netSeg);
  n.AddText(label);
  EXPECT_EQ(qjNetSegGetLabel(&n, &netSeg), label);
  EXPECT_EQ(qjNetSegGetLabel(nullptr, &netSeg), nullptr);
  EXPECT_EQ(qjNetSegGetLabel(&n, nullptr), nullptr);

  // Static, because the finder is a lambda without captures and could not read an ordinary local.
  static text* found = nullptr;
  found = label;
  Qrl::Model::SetSegmentLabelFinder([](net*, segment*) { return found; });
  // The finder would return the label for any segment, so a null result here comes from the check
  // on the word list.
  EXPECT_EQ(qjNetSegGetLabel(&n, &busSeg), nullptr);  // bus labels need MBUSLABELSALLOWED
  char allowed[] = "MBUSLABELSALLOWED";
  q_netname_list = q_add_cell(allowed, nullptr);
  EXPECT_EQ(qjNetSegGetLabel(&n, &busSeg), label);
  segment plain;
  EXPECT_EQ(qjNetSegGetLabel(&n, &plain), label);  // the name's label
  // With busByte 2 the answer stays null, even though bus labels are allowed and the finder has a
  // label to give.
  EXPECT_EQ(qjNetSegGetLabel(&n, &otherSeg), nullptr);
  char disallowed[] = "MNETLABELSDISALLOWED";
  q_netname_list = q_add_cell(disallowed, q_netname_list);
  EXPECT_EQ(qjNetSegGetLabel(&n, &plain), nullptr);
  qCellFree(q_netname_list);
  q_netname_list = nullptr;

  EXPECT_EQ(qjNetSegIsSegmentBus(&n, &busSeg), 1);
  EXPECT_EQ(qjNetSegIsSegmentBus(&n, &plain), 0);
  EXPECT_EQ(qjNetSegIsSegmentBus(nullptr, &busSeg), 0);
  n.ClearTexts();
}

TEST_F(Labels, WireSegmentsAndTheWrittenBlock) {
  net n(OBJ_NET);
  auto* s1 = q_alloc_segment();
  auto* s2 = q_alloc_segment();
  s1->next = s2;
  n.SetSegments(s1);
  // Given the net alone, the call must follow next to reach s2, which the sum of 2 confirms.
  q_set_wire_segments(&n, 1);
  EXPECT_EQ(s1->wire + s2->wire, 2);
  q_set_wire_segments(&n, 0);
  EXPECT_EQ(s1->wire + s2->wire, 0);

  EXPECT_EQ(qjWriteOrCurrentBlock(), nullptr);
  block current(KIND_SCHEMATIC);
  q_set_block(&current);
  EXPECT_EQ(qjWriteOrCurrentBlock(), &current);
  {
    // Takes precedence over the current block while it lives. Nothing unsets it by hand; leaving
    // the inner scope is enough.
    block written(KIND_SCHEMATIC);
    Qrl::Model::SetWriterBlock(&written);
    EXPECT_EQ(qjWriteOrCurrentBlock(), &written);
  }
  EXPECT_EQ(qjWriteOrCurrentBlock(), &current);  // the written block ended
}

TEST_F(Labels, TextTransforms) {
  text t(OBJ_LABEL);
  t.SetPosition(100, 50);
  int32_t x = -1, y = -1;
  // Without a turn, x and y receive the text's own position. With one, they become 0, 0 and the
  // pushed transform carries the position instead.
  EXPECT_EQ(q_push_text_tr(&t, &x, &y), 1);  // orientation 0: nothing pushed
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  int32_t px = 7, py = 8;
  t_point(&px, &py);
  EXPECT_EQ(px, 7);  // the stack is still empty
  q_pop_text_tr(&t);

  t.SetOrientation(1);  // 90 degrees
  EXPECT_EQ(q_push_text_tr(&t, &x, &y), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The quarter turn takes (10, 0) to (0, 10), and adding the position (100, 50) gives (100, 60).
  px = 10;
  py = 0;
  t_point(&px, &py);  // turned, then moved to the text
  EXPECT_EQ(px, 100);
  EXPECT_EQ(py, 60);
  q_pop_text_tr(&t);
  EXPECT_EQ(t_pop(), nullptr);  // exactly one was pushed

  // The point lies 2 to the right of the center and lands 2 to the left, at x = 8. Had the factor
  // 5 been applied, x would be 0.
  push_xform_tr(2, 5.0, 10, 10);  // 180 degrees about (10, 10), no scale
  px = 12;
  py = 10;
  t_point(&px, &py);
  EXPECT_EQ(px, 8);
  EXPECT_EQ(py, 10);
  pop_xform_tr();
  // The offset (2, 1) from the center doubles to (4, 2), which gives (14, 12).
  push_xform_tr(0, 2.0, 10, 10);  // orientation 0: scaled about (10, 10)
  px = 12;
  py = 11;
  t_point(&px, &py);
  EXPECT_EQ(px, 14);
  EXPECT_EQ(py, 12);
  pop_xform_tr();
  EXPECT_EQ(t_pop(), nullptr);
}

TEST_F(Labels, TurningAndScalingTexts) {
  // Counts the registered updates. The text is never added to b, so the queue is reached through
  // the current block.
  struct Queue : test_support::QuietQueue {
    void RegisterUpdate(object*) override { ++updates; }
    int updates = 0;
  };
  block b(KIND_SCHEMATIC);
  auto* queue = new Queue();
  b.SetUpdateQueue(queue);
  q_set_block(&b);

  text t(OBJ_LABEL);
  t.SetPosition(20, 10);
  t.SetSize(4);
  t.SetOrientation(1);
  // The offset (10, 0) from the center turns into (0, 10), so the text moves to (10, 20), and
  // orientation 1 plus 1 makes 2.
  EXPECT_EQ(q_xform_text(&t, 1, 1.0, 10, 10), 1);  // a further 90 degrees about (10, 10)
  EXPECT_EQ(t.GetOrientation(), 2);
  EXPECT_EQ(t.GetX(), 10);
  EXPECT_EQ(t.GetY(), 20);
  EXPECT_EQ(t.GetSize(), 4);
  EXPECT_EQ(queue->updates, 1);

  // The position scales as well: 10 above the center in y becomes 1, so y goes from 20 to 11.
  q_xform_text(&t, 0, 0.1, 10, 10);  // 0.4 rounds to 0: at least 1
  EXPECT_EQ(t.GetSize(), 1);
  EXPECT_EQ(t.GetOrientation(), 2);
  EXPECT_EQ(t.GetX(), 10);
  EXPECT_EQ(t.GetY(), 11);
  t.SetSize(10);
  q_xform_text(&t, 0, 2.5, 0, 0);
  EXPECT_EQ(t.GetSize(), 25);
  q_xform_text(&t, 0, 1e300, 0, 0);  // no overflow
  EXPECT_EQ(t.GetSize(), INT32_MAX);
  EXPECT_EQ(t_pop(), nullptr);  // balanced

  // Mirrored orientations compose as transforms do.
  EXPECT_EQ(qjOrientationCompose(0, 3), 3);
  // One and three quarter turns make a full one, hence 0; orientation 4 applied twice also cancels
  // itself.
  EXPECT_EQ(qjOrientationCompose(1, 3), 0);
  EXPECT_EQ(qjOrientationCompose(4, 4), 0);
  EXPECT_EQ(q_xform_text(nullptr, 0, 1.0, 0, 0), 0);
}

}  // namespace

/*
 * Checks that ObjectVisitor passes an object to the visit for its kind, in the const or non-const
 * form of the entry that was called. A recorder overrides the visits and logs their names, so a
 * test calls Visit and compares the log. The second test gives NetUpdateVisitor a block whose
 * queue writes into a local vector, and reads there which objects were registered.
 */
#include "model/core/object_visitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper.h"
#include "support/fake_update_queue.h"

namespace {

class Visitor : public model_test::Model {};

// Records which visit (and which form) each object reached.
struct Recorder : ObjectVisitor {
  // Kept in call order; the const form of a visit adds " const" to its name.
  std::vector<std::string> seen;
  using ObjectVisitor::Visit;
// Overrides both forms of one visit. The name is logged as well as used, because several visits
// share a type: Line and Box both take a simple_object and differ only in the entry.
#define RECORD(Name, Type)                                                   \
  void Visit##Name(const Type*) override { seen.push_back(#Name " const"); } \
  void Visit##Name(Type*) override { seen.push_back(#Name); }
  RECORD(Line, simple_object)
  RECORD(Box, simple_object)
  RECORD(Text, text)
  RECORD(Circle, circle)
  RECORD(Arc, arc)
  RECORD(Net, net)
  RECORD(Bus, bus)
  RECORD(Attribute, text)
  RECORD(Component, component)
  RECORD(Ripper, ripper)
  RECORD(Label, text)
  RECORD(Pin, pin)
#undef RECORD
};

using Queue = test_support::RecordingQueue;

}  // namespace

TEST_F(Visitor, DispatchByKind) {
  simple_object line(OBJ_LINE), box(OBJ_BOX);
  circle c;
  arc a;
  text t(OBJ_TEXT), attr(OBJ_ATTRIBUTE), label(OBJ_LABEL);
  net n(OBJ_NET), wire(OBJ_WIRE);
  bus b;
  component comp;
  ripper r(new block(KIND_SYMBOL), 0, 0, nullptr, nullptr, 0, false);
  pin p;
  const std::vector<std::pair<object*, std::string>> cases = {
      {&line, "Line"}, {&box, "Box"},         {&t, "Text"},          {&c, "Circle"},
      {&a, "Arc"},     {&n, "Net"},           {&b, "Bus"},           {&attr, "Attribute"},
      {&comp, "Component"}, {&r, "Ripper"},   {&label, "Label"},     {&p, "Pin"}};
  for (const auto& [o, visit] : cases) {
    Recorder v;
    v.Visit(o);
    v.Visit(static_cast<const object*>(o));
    EXPECT_EQ(v.seen, (std::vector<std::string>{visit, visit + " const"}));
  }
  Recorder none;
  none.Visit(&wire);  // wires reach no visit
  none.Visit(static_cast<const object*>(&wire));
  // The kind code alone must not decide: casting this object to circle by its code would hand out
  // a wrong type.
  simple_object generic(OBJ_CIRCLE);  // a circle code on a plain simple_object
  none.Visit(&generic);
  simple_object textCode(OBJ_LABEL);
  none.Visit(static_cast<const object*>(&textCode));
  none.Visit(static_cast<object*>(nullptr));
  EXPECT_TRUE(none.seen.empty());

  std::unique_ptr<ObjectVisitor> owned = std::make_unique<Recorder>();  // deleted through the base
  owned->Visit(&line);
}

TEST_F(Visitor, NetUpdateVisitorRegistersNetsAndBusesThroughTheConstEntry) {
  // Declared before the block, so it outlives the queue that writes into it.
  std::vector<object*> registered;
  block b(KIND_SCHEMATIC);
  b.SetUpdateQueue(new Queue(&registered));
  NetUpdateVisitor v(&b);
  net n(OBJ_NET);
  bus bs;
  component comp;
  v.Visit(static_cast<const object*>(&n));
  v.Visit(static_cast<const object*>(&bs));
  v.Visit(static_cast<const object*>(&comp));
  EXPECT_EQ(registered, (std::vector<object*>{&n, &bs}));
  v.Visit(&n);  // the non-const entry keeps the defaults
  v.Visit(&bs);
  EXPECT_EQ(registered.size(), 2u);
}

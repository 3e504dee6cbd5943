#include "model/buses/bus.h"

#include <gtest/gtest.h>

#include "model/bus_fixture.h"
#include "model/buses/bus_rippers.h"
#include "model/buses/bus_signals.h"
#include "model/core/object_visitor.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"

namespace {

using bus_test::BusTest;
using BusMembers = BusTest;

std::vector<std::string> MembersOf(const bus* b) { return b->GetMembers(); }

std::map<int, int> MapOf(const ripper* r) { return {r->GetSignalMap().begin(), r->GetSignalMap().end()}; }

}  // namespace

TEST_F(BusMembers, MembersFromLabelsAndLookUp) {
  bus* b = AddBus(nullptr, {});
  EXPECT_EQ(b->FindSignal("D3"), -1);  // no members
  EXPECT_STREQ(b->GetSignal(0), "");

  b->SetSignals("D[3:0]");
  EXPECT_EQ(MembersOf(b), (std::vector<std::string>{"D3", "D2", "D1", "D0"}));
  EXPECT_EQ(Registered(b), 1u);
  EXPECT_EQ(b->FindSignal("d[2]"), 1);  // case and brackets ignored
  EXPECT_EQ(b->FindSignal("D(0)"), 3);
  EXPECT_EQ(b->FindSignal("D4"), -1);
  EXPECT_EQ(b->FindSignal(static_cast<const char*>(nullptr)), -1);
  for (int i : {-1, 4, 1 << 30}) EXPECT_STREQ(b->GetSignal(i), "") << i;

  // The look-up follows a change of the project style.
  project.style = "[]";
  EXPECT_EQ(b->FindSignal("d[2]"), -1);
  EXPECT_EQ(b->FindSignal("d2"), 1);

  // A label that names no member is the one member.
  b->SetSignals("D[0:");
  EXPECT_EQ(MembersOf(b), (std::vector<std::string>{"D[0:"}));
  b->SetSignals("$A,B");
  EXPECT_EQ(MembersOf(b), (std::vector<std::string>{"$A,B"}));

  // Duplicates: the first wins.
  b->SetSignals(std::list<std::string>{"A", "B", "a"});
  EXPECT_EQ(b->FindSignal("A"), 0);
  EXPECT_EQ(b->FindSignal("b"), 1);
  std::list<std::string> names{"stale"};
  b->GetSignalsNames(names);
  EXPECT_EQ(names, (std::list<std::string>{"A", "B", "a"}));
}

TEST_F(BusMembers, DatabaseRecordsFollowPositions) {
  bus* b = AddBus(nullptr, {});
  b->SetSignals(std::list<std::string>{"A", "B", "C"});
  b->GetPellanSignal("A").SetIndex(Pellan::Index(11));
  b->GetPellanSignal(1).SetIndex(Pellan::Index(12));
  b->GetPellanSignal("C").SetIndex(Pellan::Index(13));
  b->GetPellanSignal("C").GetList().push_back(Pellan::Index(99));

  b->SetSignals(std::list<std::string>{"X", "Y"});
  auto& records = b->GetPellanSignals();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records["X"].GetIndex().ToUInt64(), 11u);
  EXPECT_EQ(records["Y"].GetIndex().ToUInt64(), 12u);

  // Records beyond the members, of no member, or without index are cleaned.
  b->GetPellanSignal(7).SetIndex(Pellan::Index(5));  // the empty name
  b->GetPellanSignal("Z");
  b->GetPellanSignal("x").SetIndex(Pellan::Index(6));  // exact names only
  b->CleanPellanSignals();
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(records.count("X"), 1u);

  b->ClearIndices();
  EXPECT_TRUE(records["X"].GetIndex().IsEmpty());
  EXPECT_TRUE(records["Y"].GetIndex().IsEmpty());

  b->ClearSignals();
  EXPECT_EQ(b->NumSignals(), 0);
  EXPECT_TRUE(records.empty());
}

TEST_F(BusMembers, NeedSignalUpdate) {
  bus* b = AddBus("D[1:0]", {});
  b->SetSignals("D[1:0]");
  EXPECT_FALSE(b->NeedSignalUpdate());
  SetLabel(b, "d[1:0]");  // only the letter case differs
  EXPECT_TRUE(b->NeedSignalUpdate());
  SetLabel(b, "D[0:1]");
  EXPECT_TRUE(b->NeedSignalUpdate());
  // An invalid label is its own member, and stays settled.
  SetLabel(b, "D[0:");
  b->SetSignals("D[0:");
  EXPECT_FALSE(b->NeedSignalUpdate());

  project.bundles = {{"CTRL", "RD,WR"}};
  SetLabel(b, "ctrl");
  EXPECT_EQ(b->GetBundle(), "RD,WR");
}

TEST_F(BusMembers, CopyCloneAndCompare) {
  bus* a = AddBus(nullptr, {{{0, 0}, {100, 0}}});  // texts are not copied
  a->SetSignals("A,B");
  a->GetPellanSignal("B").SetIndex(Pellan::Index(4));
  a->GetRipContext().setIndex(7);
  a->GetRipContext().setDelta(-1);

  std::unique_ptr<bus> copy(static_cast<bus*>(a->CloneObject()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsBus());
  EXPECT_EQ(MembersOf(copy.get()), MembersOf(a));
  EXPECT_EQ(copy->GetPellanSignals().at("B").GetIndex().ToUInt64(), 4u);
  EXPECT_EQ(copy->getRipContext().getIndexRaw(), 7);
  EXPECT_EQ(copy->getRipContext().getDelta(), -1);
  EXPECT_EQ(copy->getRipContext().getBus(), copy.get());
  EXPECT_TRUE(*copy == *a);
  copy->SetSignals(std::list<std::string>{"A", "C"});
  EXPECT_FALSE(*copy == *a);

  // A bus copied over lets go of its rippers first; none keeps the bus.
  bus* target = AddBus(nullptr, {{{0, 10}, {50, 10}}});
  net* n = AddNet("N");
  ripper* r = AddRipper(target, target->GetSegments(), n, {{0, 0}});
  target->CopyState(*a);
  EXPECT_EQ(r->GetBus(), nullptr);
  EXPECT_FALSE(target->GetRipperIterator().IsValid());
  EXPECT_TRUE(*target == *a);
  EXPECT_EQ(target->getRipContext().getBus(), target);

  // SetBusData shares the other's data, the bus itself stays.
  bus* other = AddBus(nullptr, {});
  other->SetBusData(*a);
  EXPECT_EQ(MembersOf(other), MembersOf(a));
  other->SetBusData(*other);
  EXPECT_EQ(MembersOf(other), MembersOf(a));
}

TEST_F(BusMembers, SignalUsageAndRenamingRippedNets) {
  bus* b = AddBus("S[3:0]", {{{0, 0}, {100, 0}}});
  b->SetSignals("S[3:0]");
  net* n1 = AddNet("old");
  net* n2 = AddNet("other");
  net* n3 = AddNet(nullptr);
  segment* s = b->GetSegments();
  ripper* r1 = AddRipper(b, s, n1, {{0, 2}});
  AddRipper(b, s, n2, {{0, 9}, {1, -1}});
  AddRipper(b, s, n3, {{0, 0}});

  std::list<int> used, unused;
  b->GetUsedSignals(used);
  b->GetUnusedSignals(unused);
  EXPECT_EQ(used, (std::list<int>{0, 2}));
  EXPECT_EQ(unused, (std::list<int>{1, 3}));
  std::list<std::string> names;
  b->GetUsedSignalsNames(names);
  EXPECT_EQ(names, (std::list<std::string>{"S3", "S1"}));
  b->GetUnusedSignalsNames(names);
  EXPECT_EQ(names, (std::list<std::string>{"S2", "S0"}));

  registered.clear();
  b->RenameRippedNets(true);
  EXPECT_EQ(LabelOf(n1), "S1");
  EXPECT_EQ(LabelOf(n2), "");  // mapped beyond the members
  EXPECT_EQ(LabelOf(n3), "<none>");
  EXPECT_EQ(Registered(n1->GetLabelStruct()), 1u);
  EXPECT_EQ(Registered(b), 1u);

  bus::SignalInfoMap info;
  b->BuildSignalInfo(info);
  ASSERT_EQ(info.count(2), 1u);
  const signal_info& first = info[2].front();
  EXPECT_EQ(first.netSignal, 0);
  EXPECT_EQ(first.netSignalName, "S1");
  EXPECT_EQ(first.busSignalName, "S1");
  EXPECT_EQ(first.rip, r1);
  ASSERT_EQ(info.count(-1), 1u);
  EXPECT_EQ(info[-1].front().netSignalName, "");  // net signal 1 of a plain net
  EXPECT_EQ(info[-1].front().busSignalName, "");
  EXPECT_EQ(info[9].front().busSignalName, "");
}

TEST_F(BusMembers, RelabellingMovesRippersByName) {
  bus* b = AddBus("A,B,C,D", {{{0, 0}, {100, 0}}});
  b->SetSignals("A,B,C,D");
  segment* s = b->GetSegments();
  ripper* rB = AddRipper(b, s, AddNet("B"), {{0, 1}});
  ripper* rC = AddRipper(b, s, AddNet("C"), {{0, 2}});
  ripper* rQ = AddRipper(b, s, AddNet("Q"), {{0, 0}});
  ripper* rX = AddRipper(b, s, AddNet("X"), {{0, 3}});
  ripper* rY = AddRipper(b, s, AddNet("Y"), {{0, 3}});

  SetLabel(b, "x,Y,b");
  registered.clear();
  b->AfterLabelChange();
  EXPECT_EQ(MembersOf(b), (std::vector<std::string>{"x", "Y", "b"}));
  EXPECT_EQ(MapOf(rB), (std::map<int, int>{{0, 2}}));  // B is found once: moved
  EXPECT_TRUE(MapOf(rC).empty());                      // lost, and its place is taken
  EXPECT_EQ(MapOf(rQ), (std::map<int, int>{{0, 0}}));  // lost, place free: kept
  EXPECT_EQ(MapOf(rX), (std::map<int, int>{{0, 0}}));  // two names: each its own
  EXPECT_EQ(MapOf(rY), (std::map<int, int>{{0, 1}}));
  for (ripper* r : {rB, rC, rX, rY}) EXPECT_GE(Registered(r), 1u);
  EXPECT_GE(Registered(b), 1u);
  EXPECT_FALSE(b->NeedSignalUpdate());

  // Shrinking the bus drops pairs beyond it.
  SetLabel(b, "x");
  b->AfterLabelChange();
  EXPECT_TRUE(MapOf(rB).empty());
  EXPECT_EQ(MapOf(rX), (std::map<int, int>{{0, 0}}));
  EXPECT_TRUE(MapOf(rY).empty());
}

TEST_F(BusMembers, RelabellingFollowsRippedBusesAndStops) {
  // Two buses ripping each other; each ripper's ripped name equals its
  // member, so each relabelling reaches the other bus.
  bus* b1 = AddBus("A,B", {{{0, 0}, {100, 0}}});
  bus* b2 = AddBus("B", {{{0, 50}, {100, 50}}});
  b1->SetSignals("A,B");
  b2->SetSignals("B");
  ripper* r12 = AddRipper(b1, b1->GetSegments(), b2, {{0, 1}});
  ripper* r21 = AddRipper(b2, b2->GetSegments(), b1, {{1, 0}});

  SetLabel(b1, "B,A");
  registered.clear();
  b1->AfterLabelChange();
  EXPECT_EQ(MapOf(r12), (std::map<int, int>{{0, 0}}));
  EXPECT_EQ(MapOf(r21), (std::map<int, int>{{1, 0}}));  // b1's signal 1 is A now: b2 keeps it
  EXPECT_GE(Registered(b2), 1u);                        // reached by the trace

  std::set<net*> done{b1};
  b1->AfterLabelChange(done);  // handled already: nothing
  EXPECT_EQ(done.size(), 1u);
}

TEST_F(BusMembers, RelabellingGivesUnlabelledPassThroughBusesTheirNames) {
  bus* b1 = AddBus("D[1:0]", {{{0, 0}, {100, 0}}});
  bus* b2 = AddBus(nullptr, {{{200, 0}, {300, 0}}});
  // A component whose two pass-through pins "P" join the two buses.
  pin p1, p2;
  p1.SetPassThrough(true);
  p2.SetPassThrough(true);
  text* l1 = q_alloc_label();
  text* l2 = q_alloc_label();
  l1->SetString("P", l1->GetPropType());
  l2->SetString("P", l2->GetPropType());
  p1.AddText(l1);
  p2.AddText(l2);
  component* c = q_alloc_comp();
  sheet->AddObject(c, false);
  connection* k1 = q_alloc_cnt();
  connection* k2 = q_alloc_cnt();
  k1->p = &p1;
  k2->p = &p2;
  c->PushConnection(k2);
  c->PushConnection(k1);
  b1->GetSegments()->first->Connect(k1, c, b1);
  b2->GetSegments()->second->Connect(k2, c, b2);

  SetLabel(b1, "D[1:0]");
  b1->AfterLabelChange();
  // The unlabelled bus takes the label that reaches it through the pins.
  std::string derived;
  b2->GetLabel(derived);
  EXPECT_EQ(derived, "D[1:0]");
  EXPECT_EQ(MembersOf(b2), (std::vector<std::string>{"D1", "D0"}));
  EXPECT_EQ(MembersOf(b1), (std::vector<std::string>{"D1", "D0"}));

  b1->GetSegments()->first->Disconnect();
  b2->GetSegments()->second->Disconnect();
  p1.ClearNCPRelations();
  p2.ClearNCPRelations();
  delete l1;
  delete l2;
}

namespace {

// Counts every object the trace hands on.
class CountingVisitor : public ObjectVisitor {
 public:
  void Visit(const object* o) override { ++seen[o]; }
  std::map<const object*, int> seen;
};

// The built-in trace, reached through the seam as the ripper code would.
void BuiltInTrace(bus* b, int signal, ObjectVisitor& v) {
  const BusRipperHooks saved = GetBusRipperHooks();
  SetBusRipperHooks({});
  BusTraceSignal(b, signal, v);
  SetBusRipperHooks(saved);
}

}  // namespace

TEST_F(BusMembers, SignalTraceThroughALoopOfRippers) {
  bus* b1 = AddBus("A,B", {{{0, 0}, {100, 0}}});
  bus* b2 = AddBus("X,Y", {{{0, 50}, {100, 50}}});
  bus* b3 = AddBus("P", {{{0, 90}, {100, 90}}});
  for (bus* b : {b1, b2, b3}) {
    std::string l;
    b->GetLabel(l);
    b->SetSignals(l.c_str());
  }
  net* n = AddNet("N");
  ripper* r12 = AddRipper(b1, b1->GetSegments(), b2, {{-1, 0}, {0, 1}});
  ripper* rn = AddRipper(b1, b1->GetSegments(), n, {{0, 0}});
  ripper* r23 = AddRipper(b2, b2->GetSegments(), b3, {{0, 0}});
  ripper* r31 = AddRipper(b3, b3->GetSegments(), b1, {{1, 0}});

  CountingVisitor along;
  BusTraceSignal(b1, 1, along);
  EXPECT_EQ(along.seen, (std::map<const object*, int>{
                            {b1, 1}, {r12, 1}, {rn, 1}, {n, 1}, {b2, 1}, {r23, 1}, {b3, 1}, {r31, 1}}));
  CountingVisitor other;
  BusTraceSignal(b1, 0, other);  // r12's first key for 0 is -1: b2 is not reached
  EXPECT_EQ(other.seen.count(b2), 0u);
  EXPECT_EQ(other.seen.count(n), 1u);

  // Re-signalling registers the buses the traces reach; the quick walk it
  // uses registers exactly what the full trace does, in the same order.
  b1->AfterLabelChange();  // settles the maps
  registered.clear();
  b1->AfterLabelChange();
  const std::vector<object*> quick = registered;
  EXPECT_GE(Registered(b3), 1u);
  const BusRipperHooks saved = GetBusRipperHooks();
  BusRipperHooks hooks;
  hooks.traceSignal = BuiltInTrace;
  SetBusRipperHooks(hooks);
  registered.clear();
  b1->AfterLabelChange();
  SetBusRipperHooks(saved);  // later tests in this process use the ripper code's hooks
  EXPECT_EQ(registered, quick);
}

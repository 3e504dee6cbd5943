// Rippers: the generated symbols, the symbol that follows the signal map,
// pin-side geometry, choosing a bus segment, tracing and the ripped registry.
#include "model/rippers/ripper.h"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <vector>

#include "model/bus_fixture.h"
#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "model/core/host_interfaces.h"
#include "model/core/simple_object.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"
#include "model/rippers/ripped_signals.h"
#include "model/rippers/ripper_symbols.h"
#include "model/rippers/ripper_trace.h"

namespace {

using bus_test::BusTest;
using Pts = std::vector<std::pair<int, int>>;

Pts PointsOf(const simple_object* o) {
  Pts out;
  for (const point* p = o->GetPoints(); p != nullptr; p = p->next) out.emplace_back(p->x, p->y);
  return out;
}

std::vector<object*> ObjectsOf(const block* b) { return {b->GetObjects().begin(), b->GetObjects().end()}; }

class Rippers : public BusTest {
 protected:
  // A bus whose members follow its label.
  bus* Bus(const char* label, std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> segments) {
    bus* b = AddBus(label, std::move(segments));
    b->AfterLabelChange();
    return b;
  }
  // A ripper on the first segment of b ripping n, its pin joined to a joint
  // of n at (x, y) (n gets a one-segment chain there when it has none).
  ripper* Rip(bus* b, net* n, int x = 10, int y = 0, int orientation = 0) {
    auto* r = new ripper(x, y, b, n, orientation, n->IsBus());
    r->SetId(q_get_next_id(sheet.get()));
    sheet->AddObject(r, false);
    b->ReattachRipper(b->GetSegments(), r);
    q_add_comp_cnts(r);
    joint* j = q_new_joint(n, x + 10, y);
    if (n->GetSegments() == nullptr) q_new_segment(n, j, q_new_joint(n, x + 40, y), n->IsBus() ? 1 : 0);
    j->Connect(r->GetConnections(), r, n);
    return r;
  }
  static ripper::SignalMap Map(int n, bool reversed) {
    ripper::SignalMap m;
    for (int k = 0; k < n; ++k) m[k] = reversed ? n - 1 - k : k;
    return m;
  }
};

TEST_F(Rippers, GeneratedSymbolsHaveTheirGeometryAndAreCached) {
  // The symbols are built once per process: this checks the first build.
  model_test::InFreshProcess([&] {
    // In memory units W = 10, A = 2, H = 5 and the bus band B = 4.
    block* sym = GetRipperSymbolBlock();
    ASSERT_NE(sym, nullptr);
    EXPECT_STREQ(sym->GetName(), "referenceRipperSymbol");
    EXPECT_STREQ(sym->GetLibrary(), "run-time generated");
    EXPECT_EQ(sym->GetKind(), KIND_SYMBOL);
    EXPECT_EQ(sym->GetBlockType(), 1);
    int32_t x1, y1, x2, y2;
    sym->GetExtents(x1, y1, x2, y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, -5, 10, 5}));
    std::vector<object*> objs = ObjectsOf(sym);
    ASSERT_EQ(objs.size(), 3u);
    // Graphics enter behind the pin, each new one first.
    auto* p = static_cast<pin*>(objs[0]);
    ASSERT_EQ(p->GetType(), OBJ_PIN);
    EXPECT_EQ((Pts{{p->GetX1(), p->GetY1()}, {p->GetX2(), p->GetY2()}}), (Pts{{10, 0}, {10, 0}}));
    EXPECT_EQ(p->GetSide(), 3);
    EXPECT_EQ(PointsOf(static_cast<simple_object*>(objs[2])),
              (Pts{{7, 0}, {5, -2}, {2, -2}, {0, 0}, {2, 2}, {5, 2}, {7, 0}}));
    EXPECT_EQ(objs[2]->GetFillStyle(), 1);
    EXPECT_EQ(PointsOf(static_cast<simple_object*>(objs[1])), (Pts{{7, 0}, {10, 0}}));
    EXPECT_EQ(objs[1]->GetFillStyle(), 0);

    // Cached: the same block, one more reference per call, listed once.
    const int refs = sym->GetRefCount();
    EXPECT_EQ(GetRipperSymbolBlock(), sym);
    EXPECT_EQ(sym->GetRefCount(), refs + 1);
    EXPECT_EQ(std::count(q_dtypes[KIND_SYMBOL].blocks.begin(), q_dtypes[KIND_SYMBOL].blocks.end(), sym), 1);

    block* plain = GetBusRipperSymbolBlock();
    block* same = GetIdentityBusRipperSymbolBlock();
    block* reversed = GetReversedBusRipperSymbolBlock();
    EXPECT_NE(plain, same);
    EXPECT_NE(plain, reversed);
    plain->GetExtents(x1, y1, x2, y2);
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 10, 10}));
    const Pts band{{10, -4}, {0, 6}, {0, 10}, {4, 10}, {10, 4}, {10, -4}};
    ASSERT_EQ(ObjectsOf(plain).size(), 2u);
    EXPECT_EQ(PointsOf(static_cast<simple_object*>(ObjectsOf(plain)[1])), band);
    // The mapped variants add coloured marks at the end, without ids.
    std::vector<object*> id = ObjectsOf(same);
    ASSERT_EQ(id.size(), 3u);
    EXPECT_EQ(PointsOf(static_cast<simple_object*>(id[2])), (Pts{{10, 0}, {0, 10}}));
    EXPECT_EQ(id[2]->GetColor(), 0xFF00u);
    EXPECT_EQ(static_cast<simple_object*>(id[2])->GetThickness(), 3);
    std::vector<object*> rev = ObjectsOf(reversed);
    ASSERT_EQ(rev.size(), 4u);
    EXPECT_EQ(PointsOf(static_cast<simple_object*>(rev[2])), (Pts{{10, 4}, {0, 6}}));
    EXPECT_EQ(PointsOf(static_cast<simple_object*>(rev[3])), (Pts{{10, -4}, {4, 10}}));

    // Each joins the end of the loaded symbols when it is built.
    const LoadedBlockList& loaded = q_dtypes[KIND_SYMBOL].blocks;
    ASSERT_GE(loaded.size(), 3u);
    EXPECT_EQ((std::vector<block*>(std::prev(loaded.end(), 3), loaded.end())),
              (std::vector<block*>{plain, same, reversed}));
  });
}

TEST_F(Rippers, BusRippersShareTheCachedBusSymbol) {
  bus* a = Bus("A[7:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("B[7:0]", {{{0, 50}, {100, 50}}});
  ripper r1(10, 0, a, b, 0, true);
  ripper r2(20, 0, a, b, 0, true);
  ripper plainRipper(30, 0, a, nullptr, 0, false);
  block* cached = GetBusRipperSymbolBlock();
  EXPECT_EQ(r1.GetSymbol(), cached);
  EXPECT_EQ(r2.GetSymbol(), cached);
  EXPECT_STREQ(plainRipper.GetSymbol()->GetName(), "referenceRipperSymbol");
  EXPECT_NE(r1.GetRipperNr(), r2.GetRipperNr());
  EXPECT_EQ(ripper::CreateUniqueRipperNumber(), plainRipper.GetRipperNr() + 1);
}

TEST_F(Rippers, SymbolFollowsTheSignalMap) {
  bus* a = Bus("A[7:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("B[7:0]", {{{0, 50}, {100, 50}}});
  ripper* r = Rip(a, b);
  block* identity = GetIdentityBusRipperSymbolBlock();
  block* reversed = GetReversedBusRipperSymbolBlock();
  block* plain = GetBusRipperSymbolBlock();

  r->SetSignalMap(Map(8, false));
  EXPECT_EQ(r->GetSymbol(), identity);
  // The pin joint follows the rebuilt connection of the new symbol's pin.
  joint* j = r->GetConnections()->multi->j;
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->GetComponent(), r);
  EXPECT_EQ(r->GetNet(), b);  // reconnecting keeps the ripped net
  EXPECT_EQ(ObjectsOf(identity)[0], static_cast<object*>(r->GetConnections()->p));
  EXPECT_EQ(r->GetConnections()->next, nullptr);

  r->SetSignalMap(Map(8, true));
  EXPECT_EQ(r->GetSymbol(), reversed);
  ripper::SignalMap gap = Map(8, false);
  gap.erase(3);
  r->SetSignalMap(gap);
  EXPECT_EQ(r->GetSymbol(), plain);
  EXPECT_EQ(ObjectsOf(plain)[0], static_cast<object*>(r->GetConnections()->p));

  // Built with a map, the symbol is chosen at once.
  ripper withMap(0, 0, a, b, 0, Map(8, true), true);
  EXPECT_EQ(withMap.GetSymbol(), reversed);

  // A ripper of a plain net keeps its symbol whatever the map.
  net* n = AddNet("N");
  ripper* q = Rip(a, n, 60);
  block* before = q->GetSymbol();
  q->SetSignalMap({{0, 0}});
  EXPECT_EQ(q->GetSymbol(), before);
}

TEST_F(Rippers, PinPositionAndTransforms) {
  bus* a = Bus("A[3:0]", {{{0, 0}, {100, 0}}});
  ripper r(100, 200, a, nullptr, 0, false);
  q_add_comp_cnts(&r);
  // The pin is at (10, 0) on the symbol.
  const std::vector<std::pair<int, int>> expected{{110, 200}, {100, 210}, {90, 200},  {100, 190},
                                                  {90, 200},  {100, 190}, {110, 200}, {100, 210}};
  for (int o = 0; o < 8; ++o) {
    r.SetOrientation(static_cast<int8_t>(o));
    int x = -1, y = -1;
    r.GetPinPos(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), expected[o]) << "orientation " << o;
  }
  // Mirroring only for left/right pins, flipping only for top/bottom pins.
  struct Case {
    int orientation, kind;
    bool ok;
    int after;
  };
  for (const Case& c : {Case{0, 4, true, 4}, Case{1, 4, false, 1}, Case{2, 4, true, 6}, Case{1, 6, true, 5},
                        Case{3, 6, true, 7}, Case{0, 6, false, 0}, Case{7, 6, true, 3}, Case{0, 5, false, 0}}) {
    r.SetOrientation(static_cast<int8_t>(c.orientation));
    EXPECT_EQ(r.Transform(c.kind), c.ok) << c.orientation << "/" << c.kind;
    EXPECT_EQ(r.GetOrientation(), c.after) << c.orientation << "/" << c.kind;
  }
  // The displacement writes only the output its orientation moves.
  int dx = 77, dy = 77;
  ripper::GetConnectionDisplacement(false, 0, &dx, &dy);
  EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(77, 0));
  ripper::GetConnectionDisplacement(true, 5, &dx, &dy);
  EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(-5, 0));
  bus* b = Bus("B[3:0]", {{{0, 50}, {100, 50}}});
  ripper rb(100, 200, a, b, 2, true);
  int x = 0, y = 0;
  rb.GetBusConnectionPoint(&x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(100, 195));
}

TEST_F(Rippers, TransformUpdatesTheJointSide) {
  bus* a = Bus("A[3:0]", {{{0, 0}, {100, 0}}});
  net* n = AddNet("N");
  ripper* r = Rip(a, n, 10, 0, 0);  // pin on the right
  joint* j = r->GetConnections()->multi->j;
  ASSERT_TRUE(r->Transform(4));
  EXPECT_EQ(r->GetDirection(), 2);
  EXPECT_EQ(j->Side(), 2);
  EXPECT_EQ(r->GetNetSegment(), j->Segment(0));
  r->AttachNet(nullptr);
  EXPECT_TRUE(r->SetNetFromConnection());
  EXPECT_EQ(r->GetNet(), n);
}

TEST_F(Rippers, NearestBusSegment) {
  bus* far = Bus("F[3:0]", {{{0, 40}, {100, 40}}});
  bus* near = Bus("N[3:0]", {{{0, 0}, {0, 100}}, {{0, 20}, {100, 20}}});
  bus* diagonal = Bus("D[3:0]", {{{0, 0}, {50, 50}}});
  ripper* r = new ripper(30, 25, far, nullptr, 0, false);
  sheet->AddObject(r, false);
  far->ReattachRipper(far->GetSegments(), r);

  EXPECT_FALSE(r->SetNearestBus({diagonal}));
  EXPECT_EQ(r->GetBus(), far);

  // The horizontal segment of `near` (distance 5) beats its vertical one
  // (30) and the other bus (15); the ripper leaves its old bus.
  ASSERT_TRUE(r->SetNearestBus({far, diagonal, near}));
  EXPECT_EQ(r->GetBus(), near);
  segment* s = near->FindRipperSegment(r);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->first->y, 20);
  EXPECT_TRUE(s->rippers.count(r));
  EXPECT_EQ(far->FindRipperSegment(r), nullptr);
  EXPECT_TRUE(far->GetSegments()->rippers.empty());
}

TEST_F(Rippers, CanRipBusAwayFromEndJoints) {
  // Box size 127000 is 5 units in memory.
  bus* b = Bus("B[3:0]", {});
  std::vector<joint*> js{q_new_joint(b, 0, 0), q_new_joint(b, 100, 0), q_new_joint(b, 100, 100)};
  segment* s1 = q_new_segment(b, js[0], js[1], 1);
  q_new_segment(b, js[1], js[2], 1);
  struct Case {
    int x, y, margin;
    bool ok;
  };
  for (const Case& c : {Case{3, 2, 0, false}, Case{5, 5, 0, false}, Case{6, 0, 0, true}, Case{7, 0, 2, false},
                        Case{50, 0, 0, true}, Case{99, 1, 0, true}}) {
    EXPECT_EQ(can_rip_bus(s1, c.x, c.y, c.margin), c.ok) << c.x << "," << c.y << " margin " << c.margin;
  }
}

TEST_F(Rippers, SignalMapQueries) {
  bus* a = Bus("A[3:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("B[1:0]", {{{0, 50}, {100, 50}}});
  ripper* r = Rip(a, b);
  r->GetSignalMap() = {{0, 3}, {1, 9}, {5, 0}, {-1, 2}};
  EXPECT_EQ(r->NetSignal2BusSignalId(0), 3);
  EXPECT_EQ(r->NetSignal2BusSignalId(2), -1);
  EXPECT_STREQ(r->NetSignal2BusSignal(0), a->GetSignal(3));
  EXPECT_EQ(r->NetSignal2BusSignal(1), nullptr);  // beyond the bus
  EXPECT_EQ(r->NetSignal2BusSignal(7), nullptr);  // unmapped
  EXPECT_EQ(r->BusSignal2NetSignal(0), 5);
  EXPECT_EQ(r->BusSignal2NetSignal(a->GetSignal(3)), 0);
  const std::string copy = a->GetSignal(3);
  EXPECT_EQ(r->BusSignal2NetSignal(copy.c_str()), 0);
  EXPECT_EQ(r->BusSignal2NetSignal("nothing"), -1);
  // Pairs outside either side's signals go.
  EXPECT_TRUE(r->DisconnectInvalid());
  EXPECT_EQ(r->GetSignalMap(), (ripper::SignalMap{{0, 3}}));
  EXPECT_FALSE(r->DisconnectInvalid());
  r->Disconnect(ripper::SignalMap{{0, 99}});
  EXPECT_TRUE(r->GetSignalMap().empty());
}

TEST_F(Rippers, ConnectingMapsAndRegistersTheReachedNets) {
  bus* a = Bus("D[3:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("D[1:2]", {{{0, 50}, {100, 50}}});
  ripper* r = Rip(a, b);
  r->ConnectByName();
  EXPECT_EQ(r->GetSignalMap(), (ripper::SignalMap{{0, 2}, {1, 1}}));
  EXPECT_GE(Registered(a), 1u);
  EXPECT_GE(Registered(b), 1u);

  registered.clear();
  r->Connect();
  EXPECT_EQ(r->GetSignalMap(), (ripper::SignalMap{{0, 0}, {1, 1}}));
  EXPECT_GE(Registered(a), 2u);

  net* n = AddNet("N");
  ripper* q = Rip(a, n, 60);
  registered.clear();
  q->Connect(0, 3);
  EXPECT_EQ(q->NetSignal2BusSignalId(0), 3);
  EXPECT_EQ(Registered(n), 1u);  // reached through the ripper on bus signal 3
}

// Counts how often each object reaches the visitor.
struct Counter : ObjectVisitor {
  std::map<const object*, int> seen;
  void Visit(const object* o) override { ++seen[o]; }
};

TEST_F(Rippers, TracingThroughALoopVisitsEachObjectOnce) {
  bus* a = Bus("A[3:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("B[3:0]", {{{0, 50}, {100, 50}}});
  net* n = AddNet("N");
  net* other = AddNet("O");
  ripper* ab = Rip(a, b, 10, 0);
  ripper* ba = Rip(b, a, 10, 50);
  ripper* an = Rip(a, n, 60, 0);
  ripper* bo = Rip(b, other, 60, 50);
  ab->GetSignalMap() = Map(4, true);
  ba->GetSignalMap() = Map(4, true);
  an->GetSignalMap() = {{0, 1}};
  bo->GetSignalMap() = {{0, 2}};
  Counter c;
  SignalTraceVisitor(c).Trace(a, 1);
  for (const auto& [o, times] : c.seen) EXPECT_EQ(times, 1);
  for (const object* o : {static_cast<object*>(a), static_cast<object*>(b), static_cast<object*>(n),
                          static_cast<object*>(ab), static_cast<object*>(ba), static_cast<object*>(an)}) {
    EXPECT_EQ(c.seen.count(o), 1u);
  }
  // Bus signal 1 of A is net signal 2 of B, which `other` does not take;
  // the ripper is handed on but its net is not.
  EXPECT_EQ(c.seen.count(bo), 1u);
  EXPECT_EQ(c.seen.count(other), 1u);  // plain nets of a bus's rippers are handed on

  // From a plain net: its ripper's bus and the signal net signal 0 rides on.
  Counter fromNet;
  SignalTraceVisitor(fromNet).TraceNet(n);
  EXPECT_EQ(fromNet.seen.count(a), 1u);
}

TEST_F(Rippers, TracingEachSignalHandsWhatSeparateTracesReachOnce) {
  // A loop A <-> B, B on to C, and plain nets on each bus.
  bus* a = Bus("A[3:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("B[3:0]", {{{0, 50}, {100, 50}}});
  bus* c = Bus("C[3:0]", {{{0, 90}, {100, 90}}});
  net* n = AddNet("N");
  net* o = AddNet("O");
  net* p = AddNet("P");
  Rip(a, b, 10, 0)->GetSignalMap() = Map(4, false);
  Rip(b, a, 10, 50)->GetSignalMap() = Map(4, true);
  Rip(b, c, 30, 50)->GetSignalMap() = {{0, 3}, {1, 2}};
  Rip(a, n, 60, 0)->GetSignalMap() = {{0, 1}};
  Rip(b, o, 60, 50)->GetSignalMap() = {{0, 2}};
  Rip(c, p, 60, 90)->GetSignalMap() = {{0, 0}};
  Counter separate;
  for (int s = 0; s < 4; ++s) {
    Counter one;
    SignalTraceVisitor(one).Trace(a, s);
    for (const auto& [obj, times] : one.seen) separate.seen[obj] += times;
  }
  Counter each;
  SignalTraceVisitor tracer(each);
  for (int s = 0; s < 4; ++s) tracer.TraceEach(a, s);
  ASSERT_EQ(each.seen.size(), separate.seen.size());
  for (const auto& [obj, times] : each.seen) {
    EXPECT_EQ(times, 1);
    EXPECT_EQ(separate.seen.count(obj), 1u);
  }
  EXPECT_EQ(each.seen.count(p), 1u);  // A 3 -> B 3 -> C 0, whose ripper takes P
}

TEST_F(Rippers, RelabelRegistersWhatTheMovedRippersReachOnce) {
  bus* a = Bus("D[3:0]", {{{0, 0}, {100, 0}}});
  bus* b = Bus("D[1:0]", {{{0, 50}, {100, 50}}});
  net* p = AddNet("P");
  Rip(a, b, 10, 0)->GetSignalMap() = {{0, 2}, {1, 3}};
  Rip(b, p, 60, 50)->GetSignalMap() = {{0, 0}};
  registered.clear();
  SetLabel(a, "D[0:3]");
  a->AfterLabelChange();
  EXPECT_EQ(Registered(p), 1u);
  EXPECT_GE(Registered(b), 1u);
}

struct Observer : IRipperObserver {
  explicit Observer(bool handles) : handles(handles) {}
  bool OnRipper(ripper* r) override {
    offered.push_back(r);
    return handles;
  }
  bool handles;
  std::vector<ripper*> offered;
};

TEST_F(Rippers, RippedRegistryAndObservers) {
  bus* a = Bus("A[3:0]", {{{0, 0}, {100, 0}}});
  net* n = AddNet("N");
  net* m = AddNet("M");
  ripper r1(10, 0, a, n, 0, false), r2(20, 0, a, m, 0, false), r3(30, 0, a, n, 0, false);
  InitRipperOps();
  AddToRipped(&r1);
  AddToRipped(&r2);
  AddToRipped(&r3);
  EXPECT_EQ(RemoveFromRipped(&r2), &r2);
  EXPECT_EQ(RemoveFromRipped(&r2), nullptr);
  EXPECT_EQ(ClearRipperNet(n), &r1);
  EXPECT_EQ(r1.GetNet(), nullptr);
  EXPECT_EQ(RemoveFromRipped(n), &r3);
  EXPECT_EQ(RemoveFromRipped(m), nullptr);

  Observer declines(false), handles(true), never(true);
  EXPECT_TRUE(AddRipperObserver(&declines));
  EXPECT_TRUE(AddRipperObserver(&declines));  // listed once
  EXPECT_TRUE(AddRipperObserver(&handles));
  EXPECT_TRUE(AddRipperObserver(&never));
  AddToRipped(&r2);
  EXPECT_TRUE(GoThroughRippedSignals());
  EXPECT_EQ(declines.offered, (std::vector<ripper*>{&r1, &r2}));
  EXPECT_EQ(handles.offered, (std::vector<ripper*>{&r1, &r2}));
  EXPECT_TRUE(never.offered.empty());
  // The list is empty afterwards.
  GoThroughRippedSignals();
  EXPECT_EQ(declines.offered.size(), 2u);
  EXPECT_TRUE(RemoveRipperObserver(&declines));
  EXPECT_FALSE(RemoveRipperObserver(&declines));
  RemoveRipperObserver(&handles);
  RemoveRipperObserver(&never);
}

}  // namespace

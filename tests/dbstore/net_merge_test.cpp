// Database nets following the drawn connectivity: graphical nets grouped by
// name and joined-net lists, a net split where its pieces fell apart (and
// only its own graphical nets moved), nets merged into one survivor with
// their pins, buses and attributes, and nets named after their drawings.
#include "dbstore/net_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db_design_fixture.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "dbstore/signal_routines.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// ---- The name graph alone ----

// A group of entries named `names[i]`, entry i linked with the entries of `links`.
struct GroupSpec {
  std::vector<std::string> names;
  // May be shorter than `names`; entries past its end get no joined names.
  std::vector<std::vector<std::string>> joined;
  // Zero-based positions in `names`, not serials.
  std::vector<std::pair<int, int>> links;
};

Index Q55(uint32_t serial) { return Index::Make(eObjQrlNet, serial, 1); }

// Entries are added first, links second and the name graph last, because linking looks up both
// ends and the graph is built from the finished names and joined lists.
void Fill(Q::NetGroup& group, const GroupSpec& spec) {
  for (size_t i = 0; i < spec.names.size(); ++i) {
    // Position i gets serial i + 1, so position 0 is serial 1. Q55(a + 1), Component and Entries
    // apply the same shift.
    Q::NetGroupEntry& e = group.AddEntry(Q55(uint32_t(i + 1)));
    e.mainName = spec.names[i];
    if (i < spec.joined.size()) e.joinedNames = spec.joined[i];
  }
  // Both lookups are dereferenced unchecked, so a link must name positions that exist in `names`.
  for (auto [a, b] : spec.links) Q::NetGroup::Link(*group.FindEntry(Q55(a + 1)), *group.FindEntry(Q55(b + 1)));
  group.BuildNameGraph();
}

std::set<Index> Component(const Q::NetGroup& group, int start) {
  std::set<Index> out;
  // A negative start is passed on as an empty Index, which leaves the choice of the starting entry
  // to the group.
  group.CollectNameComponent(start < 0 ? Index() : Q55(uint32_t(start + 1)), out);
  return out;
}

std::set<Index> Entries(std::initializer_list<int> members) {
  std::set<Index> out;
  for (int m : members) out.insert(Q55(uint32_t(m + 1)));
  return out;
}

// In the two "bridges" cases entry 2, named C, lists "a". That matches entry 0, named A, without
// regard to case, so starting at 0 gives {0, 2}, while starting at 1 gives B alone. In the last
// case the smallest entry is 0, and "a" at position 2 joins it by name.
TEST(NetNameGraph, EntriesBelongTogetherByNameJoinedNameOrLink) {
  const struct {
    const char* what;
    GroupSpec spec;
    int start;
    std::set<Index> want;
  } cases[] = {
      {"names differing in case are one", {{"Clk", "CLK", "x"}, {}, {}}, 0, Entries({0, 1})},
      {"a joined name bridges", {{"A", "B", "C"}, {{}, {}, {"a"}}, {}}, 1, Entries({1})},
      {"a joined name bridges from the other side", {{"A", "B", "C"}, {{}, {}, {"a"}}, {}}, 0, Entries({0, 2})},
      {"a link bridges different names", {{"A", "B", "C"}, {}, {{0, 2}}}, 2, Entries({0, 2})},
      {"no start: the smallest entry", {{"A", "B", "a"}, {}, {}}, -1, Entries({0, 2})},
  };
  for (const auto& c : cases) {
    Q::NetGroup group;
    Fill(group, c.spec);
    EXPECT_EQ(Component(group, c.start), c.want) << c.what;
  }
  // With no entries there is no smallest one to start from; the answer is an empty set, not a
  // failure.
  Q::NetGroup empty;
  EXPECT_TRUE(Component(empty, -1).empty());
}

// A walk that recursed once per entry would go 100000 calls deep here, so the component has to be
// collected with an explicit work list or something equivalent.
TEST(NetNameGraph, LongChainsOfNamesAndLinksCostNoStack) {
  // 100k entries: entry i named Ni and joined with the name of i+1; and a
  // second chain of the same length tied by links only.
  constexpr int kCount = 100000;
  GroupSpec names, links;
  for (int i = 0; i < kCount; ++i) {
    names.names.push_back("N" + std::to_string(i));
    // The last entry joins its own name, which ends the chain without naming an entry that does
    // not exist: N0 lists N1, N99998 lists N99999, and N99999 lists itself.
    names.joined.push_back({"N" + std::to_string(i + 1 < kCount ? i + 1 : i)});
    links.names.push_back("L" + std::to_string(i));
    // Links run (0, 1), (1, 2) and so on. The L names all differ, so nothing but the links holds
    // this chain together.
    if (i > 0) links.links.emplace_back(i - 1, i);
  }
  for (const GroupSpec* spec : {&names, &links}) {
    Q::NetGroup group;
    Fill(group, *spec);
    // Starting at the last entry makes the walk go against the direction in which the joined names
    // were listed, so it must work both ways.
    EXPECT_EQ(Component(group, kCount - 1).size(), size_t(kCount));
  }
}

TEST(NetNameGraph, RebuildAfterClearingNamesGivesTheSameAnswer) {
  Q::NetGroup group;
  // Entry 0 lists "B", so entries 0 and 1 belong together and C stands alone before the rename.
  Fill(group, {{"A", "B", "C"}, {{"B"}}, {}});
  EXPECT_EQ(Component(group, 2), Entries({2}));
  // Writing the field does not touch a graph already built, so the names are cleared and the graph
  // is built again. Clearing drops the graph's names but keeps what the entries hold: the rebuild
  // still finds the joined name "B", and C, now "a", meets A, which gives {0, 1, 2}.
  group.FindEntry(Q55(3))->mainName = "a";
  group.ClearNames();
  EXPECT_EQ(group.GetNameCount(), 0u);
  group.BuildNameGraph();
  EXPECT_EQ(Component(group, 2), Entries({0, 1, 2}));
}

// ---- On the database ----

class NetMerge : public DbDesignTest {
 protected:
  void SetUp() override {
    DbDesignTest::SetUp();
    view_ = &AddSheet("1");
    (void)Q::BlockCacheRegistry::Instance().Acquire(snapshot_).Get(ContainerT<IBlock const>(top_), true);
    holder_ = std::make_unique<Q::ObjectHolder>(snapshot_);
  }
  void TearDown() override {
    // The holder goes first, while the snapshot it was made from is still up. The caches are then
    // released in a loop until the registry finds none, so the count of earlier acquisitions does
    // not matter, and the base fixture closes down last.
    holder_.reset();
    while (Q::BlockCacheRegistry::Instance().Find(snapshot_)) Q::BlockCacheRegistry::Instance().Release(snapshot_);
    DbDesignTest::TearDown();
  }

  // Each call makes a new context over the same sheet, top block, snapshot and holder, so
  // successive operations in a test share the one holder.
  Q::BlockContext Context() {
    return Q::BlockContext(view_, &top_, ContainerT<IBlock const>(top_), snapshot_, ContainerT<IPath const>(),
                           nullptr, holder_.get(), nullptr);
  }
  Q::CachedBlock& Cache() { return Context().GetCachedBlock(); }

  // Reads the owner from the database on each call, so it shows where a graphical net ended up
  // after a split or merge.
  Index NetOf(const Index& qrlNet) {
    return Q::GetNetIndex(Q::ThrowingCall(Q::GetQrlNetByIndex(snapshot_, qrlNet), &INetQrl::GetNet));
  }
  std::string Label(const Index& net) {
    return Q::ThrowingCall(Q::GetNetByIndex(snapshot_, net), &INet::GetLabel);
  }
  // Reads the whole record, replaces the joined list and writes it back, so the name and other
  // fields survive. It changes one side only; a mutual join takes two calls.
  void SetJoinedNets(const Index& qrlNet, std::vector<Index> joined) {
    MutableContainerT<INetQrl> locked;
    ASSERT_TRUE(Ok(LockerT<INetQrl>::Lock(Q::GetQrlNetByIndex(snapshot_, qrlNet), locked)));
    NetDataQrl data;
    ASSERT_TRUE(Ok(locked->GetData(data)));
    data.joinedNets = ListT<Index>(std::move(joined));
    ASSERT_TRUE(Ok(locked->SetData(data)));
  }
  // With the default position, connections made one after another land in successive slots: R1.A
  // connected to X and then to A holds X in slot 0 and A in slot 1.
  void Connect(const Index& pin, const Index& net, int32_t position = -2) {
    MutableContainerT<IPin> locked;
    ASSERT_TRUE(Ok(LockerT<IPin>::Lock(Q::GetPinByIndex(snapshot_, pin), locked)));
    ASSERT_TRUE(Ok(locked->Connect(Q::GetNetByIndex(snapshot_, net), position)));
  }
  // The slots in which the pin holds this net; empty when the two are not connected.
  std::vector<int> Positions(const Index& pin, const Index& net) {
    std::vector<int> positions;
    Q::ListNetPositionsOnPin(Q::GetPinByIndex(snapshot_, pin), Q::GetNetByIndex(snapshot_, net), positions);
    return positions;
  }
  // Asks the manager for a result code, so a net that is gone comes back as false instead of
  // ending the test.
  bool Exists(const Index& net) {
    ContainerT<INet const> found;
    IUIDManager manager;
    EXPECT_TRUE(Ok(snapshot_->GetUIDManager(manager)));
    return manager.GetNet(found, net).IsSuccess();
  }
  // Collected in a set, as the order of nets on a bus is not under test.
  std::set<Index> BusNets(const Index& bus) {
    std::set<Index> nets;
    IteratorT<INet const> it;
    EXPECT_TRUE(Ok(Q::GetBusByIndex(snapshot_, bus)->GetIterNetsConnected(it)));
    for (; it.IsValid(); ++it) nets.insert(Q::GetNetIndex(it.GetContainer()));
    return nets;
  }
  Index AddBus(const std::string& label, const std::vector<Index>& nets) {
    MutableContainerT<IBus> bus;
    EXPECT_TRUE(Ok(top_->AddBus(bus, label)));
    ListT<ContainerT<INet const>> handles;
    for (const Index& n : nets) handles.Add(Q::GetNetByIndex(snapshot_, n));
    EXPECT_TRUE(Ok(bus->ReplaceNets(handles)));
    return Q::GetBusIndex(ContainerT<IBus const>(bus));
  }
  // A global symbol instance carrying the signal attribute; its pin.
  Index GlobalPin(const std::string& name) {
    MutableContainerT<IComp> definition, instance;
    EXPECT_TRUE(
        Ok(locked_->AddCompDefinition(definition, "lib", name, name, {eCompTypeSymbol, eCompTypeGlobal})));
    MutableContainerT<IPin> pin;
    EXPECT_TRUE(Ok(definition->AddPin(pin, "1", {ePinTypePower})));
    EXPECT_TRUE(Ok(definition->SetAttribute("SIGNAL", name, eAttrType1)));
    // The instance is placed once the definition has its pin and its SIGNAL attribute, so it is
    // made from a complete definition.
    EXPECT_TRUE(Ok(top_->AddComp(instance, definition, name + "1")));
    IteratorT<IPin const> pins;
    EXPECT_TRUE(Ok(instance->GetIterPins(pins)));
    // The pin of the instance is answered, not that of the definition, because graphical nets
    // connect to placed pins. The definition has one pin, so the first is the right one.
    return Q::GetPinIndex(pins.GetContainer());
  }

  // Points at the view handle kept by the base fixture and is not owned here.
  MutableContainerT<IBlockViewQrl>* view_ = nullptr;
  std::unique_ptr<Q::ObjectHolder> holder_;
};

TEST_F(NetMerge, NamesComeFromTheGraphicalNets) {
  const Index gnd = GlobalPin("GND");
  struct Drawn {
    std::string name;
    bool global;
  };
  // Names match without regard to case: b, A and a give "A,b". Where a label is passed, it stands
  // in for the stored graphical net's own name, so drawn b and own with label "c|d" give "b,c":
  // "own" is gone, and "d" is cut off with the bar.
  const struct {
    const char* what;
    std::vector<Drawn> drawn;
    const char* label;  // of the stored graphical net (the last drawn), or null
    std::string want;
  } cases[] = {
      {"generated names only: all kept", {{"$2", false}, {"$1", false}}, nullptr, "$1,$2"},
      {"a real name drops the generated ones", {{"$1", false}, {"b", false}}, nullptr, "b"},
      {"two names in signal-name order", {{"b", false}, {"A", false}, {"a", false}}, nullptr, "A,b"},
      {"merged names after | are not part of the name", {{"X|Y,Z", false}}, nullptr, "X"},
      {"the stored net's label joins the others", {{"b", false}, {"own", false}}, "c|d", "b,c"},
      {"global names win and leave the label out", {{"GND", true}, {"b", false}, {"own", false}}, "c", "GND"},
      {"an own global pin keeps only global names and the label",
       {{"b", false}, {"own", true}},
       "c",
       "c"},
      {"empty names are no part", {{"", false}, {"b", false}}, nullptr, "b"},
  };
  for (const auto& c : cases) {
    // A new database net per case keeps the drawings of earlier cases out of this one.
    const Index net = AddNet("N");
    Q::IndexSet qrlNets;
    Index own;
    for (const Drawn& d : c.drawn) {
      std::vector<Index> pins;
      // Being global is not a flag on the net; it comes from reaching the pin of the symbol with
      // the SIGNAL attribute.
      if (d.global) pins.push_back(gnd);
      own = AddQrlNet(*view_, net, d.name, {}, pins);
      qrlNets.insert(own);
    }
    std::string label = c.label ? c.label : "";
    std::string out;
    // The label and the stored net's Index go together: both are given, or the pointer is null and
    // the Index empty.
    Q::NameNet(Cache(), qrlNets, c.label ? &label : nullptr, c.label ? own : Index(), out);
    EXPECT_EQ(out, c.want) << c.what;
  }
}

TEST_F(NetMerge, ANetInThreeNamedPiecesIsSplitTwice) {
  std::vector<Index> r1, r2, r3;
  AddRes("R1", &r1);
  AddRes("R2", &r2);
  AddRes("R3", &r3);
  const Index d = AddNet("A,B,C");
  const Index other = AddNet("X");
  // Pieces: {a1, a2} named A; {b} named B; {c} named C. R1.A sits on the
  // other net first, so its slot for d is 1.
  Connect(r1[0], other);
  // R1.A now holds X in slot 0 and d in slot 1; R2.A and R3.A hold d in slot 0. The checks below
  // rely on these numbers.
  for (const Index& p : {r1[0], r2[0], r3[0]}) Connect(p, d);
  const Index a1 = AddQrlNet(*view_, d, "A", {}, {r2[0]});
  const Index b = AddQrlNet(*view_, d, "B", {}, {r1[0]});
  // No pin, link or joined name ties this one to a1; the name "a" alone must do it.
  const Index a2 = AddQrlNet(*view_, d, "a");
  const Index c = AddQrlNet(*view_, d, "C", {}, {r3[0]});

  const Index first = Q::UpdateNetGroup(Context(), d, Q::NoMemberUpdate(), b);
  ASSERT_FALSE(first.IsEmpty());
  // The stored graphical net's piece went first, then the piece of the
  // first graphical net left; the last piece stayed.
  EXPECT_EQ(NetOf(b), first);
  EXPECT_EQ(Label(first), "B");
  // The call answers just the new net of b's piece, so the second new net has to be found through
  // a1.
  const Index second = NetOf(a1);
  EXPECT_NE(second, d);
  EXPECT_NE(second, first);
  EXPECT_EQ(NetOf(a2), second);
  EXPECT_EQ(Label(second), "A");
  EXPECT_EQ(NetOf(c), d);
  // The label shrinks with the net: "A,B,C" becomes "C" once the other two pieces are gone.
  EXPECT_EQ(Label(d), "C");
  // Pins moved with their graphical nets, at the slots they had.
  EXPECT_EQ(Positions(r1[0], first), std::vector<int>{1});
  EXPECT_EQ(Positions(r1[0], other), std::vector<int>{0});
  EXPECT_EQ(Positions(r2[0], second), std::vector<int>{0});
  EXPECT_TRUE(Positions(r2[0], d).empty());
  EXPECT_EQ(Positions(r3[0], d), std::vector<int>{0});

  // Nothing left to split.
  EXPECT_TRUE(Q::UpdateNetGroup(Context(), d, Q::NoMemberUpdate(), c).IsEmpty());
}

TEST_F(NetMerge, SplittingNeverTakesGraphicalNetsOfAnotherNet) {
  // g1 of D is joined with f of E; g2 of D has another name. D falls apart,
  // and f stays with E.
  const Index d = AddNet("A,B"), e = AddNet("Z");
  const Index g1 = AddQrlNet(*view_, d, "A");
  const Index g2 = AddQrlNet(*view_, d, "B");
  const Index f = AddQrlNet(*view_, e, "Z");
  // Both records name each other, so f is within reach of g1 when the pieces are worked out,
  // although it belongs to another database net.
  SetJoinedNets(g1, {f});
  SetJoinedNets(f, {g1});

  const Index made = Q::UpdateNetGroup(Context(), d, Q::NoMemberUpdate(), g1);
  ASSERT_FALSE(made.IsEmpty());
  EXPECT_EQ(NetOf(g1), made);
  EXPECT_EQ(NetOf(g2), d);
  // Moving the whole reachable piece would have pulled f out of E and left E without a drawing.
  EXPECT_EQ(NetOf(f), e);
  EXPECT_EQ(Label(e), "Z");
}

TEST_F(NetMerge, TheMemberUpdaterDecidesWhatBelongsTogether) {
  // Two graphical nets, both named A: one piece, until the stored one is
  // renamed B; a link through the stored net's reach keeps them together.
  const Index d = AddNet("A");
  const Index g1 = AddQrlNet(*view_, d, "A");
  const Index g2 = AddQrlNet(*view_, d, "A");
  // Nothing is overridden here, so both are named A and the empty answer means no split took
  // place.
  EXPECT_TRUE(Q::UpdateNetGroup(Context(), d, Q::NoMemberUpdate(), g1).IsEmpty());
  // The updater presents g1 as B with a link to g2. The names now differ, but the link alone holds
  // the piece together.
  EXPECT_TRUE(
      Q::UpdateNetGroup(Context(), d, Q::NetGroupMemberUpdater({g1, "B", {}, {g2}}), g1).IsEmpty());
  EXPECT_EQ(NetOf(g1), d);
  // The same rename without the link parts them. The stored net g1 moves to the new database net,
  // and g2 keeps the old one.
  const Index made = Q::UpdateNetGroup(Context(), d, Q::NetGroupMemberUpdater({g1, "B", {}, {}}), g1);
  ASSERT_FALSE(made.IsEmpty());
  EXPECT_EQ(NetOf(g1), made);
  EXPECT_EQ(NetOf(g2), d);
}

TEST_F(NetMerge, AJoinedListNamingARemovedGraphicalNetDoesNotBlockTheNet) {
  const Index d = AddNet("A");
  const Index g1 = AddQrlNet(*view_, d, "A");
  const Index gone = AddQrlNet(*view_, d, "A");
  const Index g2 = AddQrlNet(*view_, d, "A");
  ASSERT_TRUE(Ok(views_.front()->RemoveByIndex(gone)));
  // The list now holds an Index whose graphical net has been removed. It has to be passed over,
  // and g1 and g2 still form one piece through the name A.
  SetJoinedNets(g1, {gone});
  EXPECT_TRUE(Q::UpdateNetGroup(Context(), d, Q::NoMemberUpdate(), g1).IsEmpty());
  EXPECT_EQ(NetOf(g2), d);
}

TEST_F(NetMerge, MergingKeepsEveryConnectionOnTheSurvivor) {
  std::vector<Index> r1, r2, r3;
  AddRes("R1", &r1);
  AddRes("R2", &r2);
  AddRes("R3", &r3);
  const Index x = AddNet("X");
  const Index a = AddNet("A"), b = AddNet("B"), c = AddNet("C");
  // C has the most pins and survives. R1.A: slot 0 X, slot 1 A.
  Connect(r1[0], x);
  Connect(r1[0], a);
  Connect(r2[0], b);
  Connect(r3[0], c);
  Connect(r3[1], c);
  const Index qa = AddQrlNet(*view_, a, "A", {}, {r1[0]});
  const Index qb = AddQrlNet(*view_, b, "B", {}, {r2[0]});
  const Index qc = AddQrlNet(*view_, c, "C", {}, {r3[0], r3[1]});
  // BA also carries X, which takes no part in the merge and must stay on the bus.
  const Index busA = AddBus("BA", {x, a}), busB = AddBus("BB", {b});
  // A's attributes: one shown on the sheet, one not shown.
  {
    MutableContainerT<INet> locked;
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(Q::GetNetByIndex(snapshot_, a), locked)));
    ASSERT_TRUE(Ok(locked->SetAttribute("SHOWN", "1", eAttrType2)));
    ASSERT_TRUE(Ok(locked->SetAttribute("HIDDEN", "2", eAttrType2)));
    AttrDataQrl shown;
    shown.text.text = "SHOWN=1";
    // Only SHOWN gets display data on the sheet; HIDDEN exists on the net alone. The merge has to
    // carry over both sorts, and the display as well.
    ASSERT_TRUE(Ok(views_.front()->SetNetAttr(ContainerT<INet const>(locked), "SHOWN", "1", shown)));
  }
  // Passed in and changed by the merge: nets it has removed itself are taken out, so {A, B, X}
  // comes back as {X}.
  Q::IndexSet erase{a, b, x};

  const Index survivor = Q::MergeNets(Context(), {a, b, c}, erase);
  ASSERT_EQ(survivor, c);
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(b));
  EXPECT_EQ(erase, Q::IndexSet{x});
  for (const Index& q : {qa, qb, qc}) EXPECT_EQ(NetOf(q), c);
  // C takes over the very slot that A had on R1.A, and X stays in slot 0.
  EXPECT_EQ(Positions(r1[0], c), std::vector<int>{1});
  EXPECT_EQ(Positions(r1[0], x), std::vector<int>{0});
  EXPECT_EQ(Positions(r2[0], c), std::vector<int>{0});
  EXPECT_EQ(BusNets(busA), (std::set<Index>{x, c}));
  EXPECT_EQ(BusNets(busB), std::set<Index>{c});
  // The survivor is renamed from all the drawings it now has, in name order, so it does not simply
  // keep "C".
  EXPECT_EQ(Label(c), "A,B,C");

  const ContainerT<INet const> kept = Q::GetNetByIndex(snapshot_, c);
  std::string value;
  EXPECT_TRUE(Ok(kept->GetAttribute("SHOWN", value, eAttrType2)));
  EXPECT_EQ(value, "1");
  EXPECT_TRUE(Ok(kept->GetAttribute("HIDDEN", value, eAttrType2)));
  EXPECT_EQ(value, "2");
  AttrDataQrl display;
  EXPECT_TRUE(Ok(views_.front()->GetNetAttr(kept, "SHOWN", "1", display)));
  EXPECT_EQ(display.text.text, "SHOWN=1");
}

TEST_F(NetMerge, RenamingFromViewsAnswersTheirCount) {
  const Index d = AddNet("old");
  MutableContainerT<INet>& locked = holder_->GetMutable<INet>(d);
  // With no graphical net there is nothing to take a name from: the answer is 0 and the old label
  // stays.
  EXPECT_EQ(Q::RenameNetFromViews(Context(), locked), 0);
  EXPECT_EQ(Label(d), "old");
  AddQrlNet(*view_, d, "b");
  AddQrlNet(*view_, d, "$1");
  // The count covers both graphical nets, although the generated name "$1" gives way to "b" in the
  // label.
  EXPECT_EQ(Q::RenameNetFromViews(Context(), locked), 2);
  EXPECT_EQ(Label(d), "b");
}

}  // namespace

// The block cache: what it answers after a build, that events keep it equal
// to a cache built afresh, that rollbacks and failed builds leave it unbuilt
// rather than wrong, and how the registry shares caches.
#include "dbstore/block_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db_design_fixture.h"
#include "model/core/host_interfaces.h"
#include "platform/registry/interface_manager.h"
#include "platform/utils/property_mangler.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;
using Q::BlockCache;
using Q::BlockCacheRegistry;
using Q::CachedBlock;

// Turns a readable handle into a locked one for writing. A failing lock is recorded with EXPECT,
// as ASSERT cannot be used in a function that returns a value, so the test runs on after it.
template <class T>
MutableContainerT<T> Locked(const ContainerT<T const>& readable) {
  MutableContainerT<T> locked;
  EXPECT_TRUE(Ok(LockerT<T>::Lock(readable, locked)));
  return locked;
}

// What to ask a cache about.
struct Probe {
  // The order of these lists is the order of the text that Answers writes, so two caches can be
  // compared only when asked with the same probe.
  std::vector<Index> nets;
  std::vector<std::string> names;
  std::vector<Index> pins;
  std::vector<std::pair<std::string, std::string>> attributes;  // asked of every net
};

// Everything a cache answers to the probe, as text.
std::string Answers(CachedBlock& cache, const Probe& probe) {
  std::ostringstream out;
  // A std::set is walked in sorted order, so equal sets give equal text however the cache came to
  // fill them.
  auto list = [&](const std::set<Index>& set) {
    for (const Index& i : set) out << " " << i.GetType() << ":" << i.GetSerial() << "/" << i.GetContainer();
    out << "\n";
  };
  for (const Index& net : probe.nets) {
    out << "net " << net.GetSerial() << ":";
    list(cache.GetQrlNets(net));
    for (const auto& [name, value] : probe.attributes) {
      // An attribute without display data writes no line, so a record that one cache has and the
      // other lacks shows up as a difference.
      AttrDataQrl data;
      if (cache.FindNetAttrData(net, name, value, data))
        out << "  " << name << "=" << value << " shown as '" << data.text.text << "'\n";
    }
  }
  for (const std::string& name : probe.names) {
    // Each name gets a set of its own, so a net found under the wrong name cannot hide behind
    // another name's result.
    std::set<Index> found;
    cache.CollectNetsByName({name}, found);
    out << "name " << name << ":";
    list(found);
  }
  for (const Index& pin : probe.pins) {
    out << "pin " << pin.GetSerial() << ":";
    list(cache.FindPinBuses(pin));
  }
  return out.str();
}

class BlockCacheTest : public DbDesignTest {
 protected:
  void SetUp() override {
    DbDesignTest::SetUp();
    // The addresses are kept for the whole test, so what AddSheet returns must stay in place when
    // the next sheet is added.
    sheet1_ = &AddSheet("1");
    sheet2_ = &AddSheet("2");
  }
  // The registry outlives the test and counts its users, so one Release does not undo several
  // Acquires. The loop releases until nothing is registered for the snapshot, and does so before
  // the base class tears down.
  void TearDown() override {
    while (BlockCacheRegistry::Instance().Find(snapshot_)) BlockCacheRegistry::Instance().Release(snapshot_);
    DbDesignTest::TearDown();
  }

  ContainerT<IBlock const> Top() const { return ContainerT<IBlock const>(top_); }

  // The block's cache, through the registry.
  CachedBlock& Cache() {
    // Each call adds a user to the registry, which TearDown gives back. The flag true leaves the
    // use count of a block that is already cached as it is, and nothing is built before the first
    // query or Refresh.
    BlockCache& cache = BlockCacheRegistry::Instance().Acquire(snapshot_);
    return cache.Get(Top(), true);
  }

  // What a cache built now from the database answers.
  std::string Fresh(const Probe& probe) {
    // This cache stays outside the registry and so shares nothing with the one under test. It is
    // built from the database by the first query and destroyed on return.
    BlockCache fresh(snapshot_);
    return Answers(fresh.Get(Top(), false), probe);
  }

  AttrDataQrl Display(const std::string& text) {
    AttrDataQrl data;
    data.text.text = text;
    data.visibility = eVisibilityValue;
    return data;
  }

  MutableContainerT<IBlockViewQrl>* sheet1_ = nullptr;
  MutableContainerT<IBlockViewQrl>* sheet2_ = nullptr;
};

TEST_F(BlockCacheTest, ANetIsFoundUnderEveryNameOfItsGraphicalNets) {
  const Index n1 = AddNet("A");
  // One label can hold several names: "A|B,C" is split into A, B and C. On the second sheet E is a
  // joined name next to D, and the net must be found under all five.
  const Index q1 = AddQrlNet(*sheet1_, n1, "A|B,C");
  const Index q2 = AddQrlNet(*sheet2_, n1, "D", {"E"});
  const Index n2 = AddNet("X");
  AddQrlNet(*sheet1_, n2, "X");
  const Index unnamed = AddNet("");
  AddQrlNet(*sheet1_, unnamed, "");

  CachedBlock& cache = Cache();
  EXPECT_EQ(cache.GetQrlNets(n1), (std::set<Index>{q1, q2}));
  // The unsplit label is no name, and an empty name finds nothing even though an unnamed net
  // exists. Several names give the union of their nets: B leads to n1, and x to n2 regardless of
  // letter case.
  const struct {
    std::vector<std::string> names;
    std::set<Index> nets;
  } cases[] = {
      {{"A"}, {n1}}, {{"B"}, {n1}}, {{"C"}, {n1}}, {{"D"}, {n1}}, {{"E"}, {n1}},
      {{"a"}, {n1}},  // signal names ignore letter case
      {{"A|B,C"}, {}}, {{""}, {}}, {{"Y"}, {}}, {{"B", "x"}, {n1, n2}},
  };
  for (const auto& c : cases) {
    std::set<Index> found;
    cache.CollectNetsByName(c.names, found);
    EXPECT_EQ(found, c.nets) << c.names.front();
  }
  // The index of a component instead of a net gives an empty set, not a failure.
  EXPECT_TRUE(cache.GetQrlNets(AddRes("R1")).empty());
}

// Other tools may keep a graphical net's label text in its label display
// only, with an empty name.
TEST_F(BlockCacheTest, NamesHeldOnlyInALabelDisplayFindTheirNet) {
  // Leaves the record's name empty and fills just the label. The nets below are unnamed as well,
  // so the label is the one thing that can lead to them.
  auto labelOnly = [&](MutableContainerT<IBlockViewQrl>& view, const Index& net, const std::string& label) {
    NetDataQrl data;
    data.label.text.text = label;
    MutableContainerT<INetQrl> added;
    EXPECT_TRUE(Ok(view->AddNetQrl(added, Q::GetNetByIndex(snapshot_, net), data)));
    Index index;
    EXPECT_TRUE(Ok(added->GetIndex(index)));
    return index;
  };
  const Index n1 = AddNet("");
  labelOnly(*sheet1_, n1, "A|B,C");
  const Index q2 = labelOnly(*sheet2_, n1, "D");
  const Index n2 = AddNet("");
  const Index late = AddNet("");

  CachedBlock& cache = Cache();
  // Builds the cache now, so that the graphical net added next must reach it through events and
  // not through the first build.
  cache.Refresh();
  const Index q3 = labelOnly(*sheet1_, late, "L");  // followed by events
  // The record handed out has its name filled in from the label, although the name was written
  // empty.
  EXPECT_EQ(cache.GetNetData(q2).name, "D");
  const struct {
    const char* name;
    std::set<Index> nets;
  } cases[] = {{"A", {n1}}, {"B", {n1}}, {"C", {n1}}, {"D", {n1}}, {"a", {n1}}, {"L", {late}}, {"", {}}};
  for (const auto& c : cases) {
    std::set<Index> found;
    cache.CollectNetsByName({c.name}, found);
    EXPECT_EQ(found, c.nets) << c.name;
  }
  (void)n2;
  // A record rewritten by such a tool is followed too.
  NetDataQrl changed;
  changed.label.text.text = "M";
  ASSERT_TRUE(Ok(Locked(Q::GetQrlNetByIndex(snapshot_, q3))->SetData(changed)));
  std::set<Index> found;
  cache.CollectNetsByName({"M", "L"}, found);
  EXPECT_EQ(found, std::set<Index>{late});
}

// A project whose bus bracket style a test sets.
class StyledProjectSettings : public Qrl::ProjectSettings {
 public:
  // Keeps the pointer and not the string, so a test can change the style while the project data is
  // in use. The string must outlive every object that holds the pointer.
  explicit StyledProjectSettings(const std::string* style) : style_(style) {}
  std::string GetBusBracketStyle() const override { return *style_; }

 private:
  const std::string* style_;
};

class StyledProjectData : public Qrl::IProjectData {
 public:
  explicit StyledProjectData(const std::string* style) : settings_(style) {}
  Qrl::ProjectSettings* GetProjectSettings() override { return &settings_; }
  Qrl::BusContents* GetBusContents() override { return nullptr; }
  Qrl::PropertyDefinitionTable* GetPropertyDefinitions() override { return nullptr; }

 private:
  StyledProjectSettings settings_;
};

class StyledProjectFactory : public Qrl::IInterfaceFactory {
 public:
  explicit StyledProjectFactory(const std::string* style) : style_(style) {}
  // The object is made with new and belongs to the caller until it comes back through
  // ReleaseInterface, which deletes it.
  Qrl::IInterface* CreateInterface() override { return new StyledProjectData(style_); }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }

 private:
  const std::string* style_;
};

// Names are found as signal names compare under the project's bracket style
// (the empty style drops brackets), also when the style changes while the
// cache holds names, and names added meanwhile are found under either.
TEST_F(BlockCacheTest, NamesAreFoundUnderTheBracketStyleOfTheMoment) {
  // The guard below unregisters this kind of interface at the end, so a factory registered earlier
  // by someone else would be lost.
  ASSERT_FALSE(Qrl::InterfaceManager::Instance().HasFactory(Qrl::kIProjectData));
  std::string style;
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIProjectData,
                                                    std::make_unique<StyledProjectFactory>(&style));
  // Unregisters on every way out, also when an ASSERT returns early. It is declared after style
  // and so destroyed before it, which means the factory is gone before the string it points to.
  struct Unregister {
    ~Unregister() { Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIProjectData); }
  } unregister;

  const Index d = AddNet("D[3]");
  AddQrlNet(*sheet1_, d, "D[3]");
  const Index e = AddNet("e(1)");
  AddQrlNet(*sheet1_, e, "e(1)");
  CachedBlock& cache = Cache();
  const auto found = [&](const std::string& name) {
    std::set<Index> nets;
    cache.CollectNetsByName({name}, nets);
    return nets;
  };
  // The rows run in order against one cache, so each change of style meets names stored earlier.
  // Under the empty style D[3], D(3) and d3 all compare as D3. Under "[]" the brackets count, so
  // D3 finds nothing while d[3] still does. The last row goes back to the empty style.
  const struct {
    const char* style;
    const char* name;
    std::set<Index> nets;
  } cases[] = {
      {"", "d3", {d}},     {"", "D[3]", {d}},  {"", "E1", {e}},     {"", "D(3)", {d}},
      {"[]", "D3", {}},    {"[]", "d[3]", {d}}, {"[]", "E(1)", {e}}, {"[]", "e1", {}},
      {"()", "D[3]", {d}}, {"()", "D3", {}},    {"", "D3", {d}},
  };
  for (const auto& c : cases) {
    style = c.style;
    EXPECT_EQ(found(c.name), c.nets) << "style '" << c.style << "', " << c.name;
  }

  // Added under one style, looked up under another; removed under a third.
  style = "[]";
  const Index f = AddNet("F[1]");
  const Index q = AddQrlNet(*sheet2_, f, "F[1]");
  EXPECT_EQ(found("f[1]"), std::set<Index>{f});
  style = "";
  EXPECT_EQ(found("F1"), std::set<Index>{f});
  // The name went in under "[]" and has been looked up under the empty style since. Its removal
  // must clear it for every style, which the lookups under "()" and the empty style check.
  ASSERT_TRUE(Ok((*sheet2_)->RemoveByIndex(q)));
  style = "()";
  EXPECT_TRUE(found("F[1]").empty());
  style = "";
  EXPECT_TRUE(found("F1").empty());
  const Probe probe{{d, e, f}, {"D3", "d[3]", "E1", "F1"}, {}, {}};
  EXPECT_EQ(Answers(cache, probe), Fresh(probe));
}

// Refuses, in its before-event, every change while armed.
class Refuser : public EventObserver {
 public:
  // Starts off, so that the observer can be registered before it begins to refuse.
  bool armed = false;
  void OnBeforeAdd(const Index&, const Index&, int32_t, bool) override { Refuse(); }
  void OnBeforeDelete(const Index&, const Index&, int32_t, bool) override { Refuse(); }
  void OnBeforeChange(const Index&, int32_t, bool) override { Refuse(); }
  void OnBeforeQrlDataChange(const Index&, const Index&, int32_t) override { Refuse(); }

 private:
  void Refuse() const {
    // The exception leaves the before-event and comes back to the caller as a failed Result of the
    // change, which is what the test below checks.
    if (armed) throw std::runtime_error("refused");
  }
};

TEST_F(BlockCacheTest, AChangeAnotherObserverRefusesLeavesTheCacheAsItWas) {
  std::vector<Index> pins;
  AddRes("R1", &pins);
  const Index n1 = AddNet("A");
  const Index n2 = AddNet("B");
  const Index q1 = AddQrlNet(*sheet1_, n1, "A");
  const Index q2 = AddQrlNet(*sheet2_, n1, "A2");
  AddQrlNet(*sheet1_, n2, "B");
  MutableContainerT<IBus> bus;
  ASSERT_TRUE(Ok(top_->AddBus(bus, "D[0:1]")));
  BusDataQrl busData;
  // The joint ties the bus to a pin that the probe asks about, so a bus dropped too early would
  // change the answers.
  busData.segments.joints = {{0, 0, pins[0]}};
  ASSERT_TRUE(Ok((*sheet1_)->SetBusData(bus, busData)));

  Probe probe;
  probe.nets = {n1, n2};
  probe.names = {"A", "A2", "B"};
  probe.pins = pins;
  CachedBlock& cache = Cache();  // observes first: it hears every before-event
  cache.Refresh();
  const std::string before = Answers(cache, probe);
  Refuser refuser;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refuser)));
  refuser.armed = true;
  // Each change has been announced to the cache by the time it is refused. A cache that acted on
  // the announcement alone would drop or move something that is still in the database.
  const std::pair<const char*, std::function<Result()>> refused[] = {
      {"remove a bus", [&] { return top_->RemoveBus(Q::GetBusIndex(ContainerT<IBus const>(bus))); }},
      {"move a graphical net to another net",
       [&] { return Locked(Q::GetQrlNetByIndex(snapshot_, q2))->SetNet(Q::GetNetByIndex(snapshot_, n2)); }},
      {"remove a graphical net", [&] { return (*sheet1_)->RemoveByIndex(q1); }},
      {"remove a net", [&] { return top_->RemoveNet(n2); }},
      {"add a net", [&] {
         MutableContainerT<INet> added;
         return top_->AddNet(added, "C", {});
       }},
  };
  for (const auto& [what, change] : refused) {
    EXPECT_FALSE(change().IsSuccess()) << what;
    EXPECT_EQ(Answers(cache, probe), before) << what;
  }
  refuser.armed = false;
  // The answers equal the database as well as the earlier text, so the refused changes left no
  // trace there either.
  EXPECT_EQ(Answers(cache, probe), Fresh(probe));
  // The snapshot holds a pointer to this local object, so it must be taken off before the object
  // goes out of scope.
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refuser)));
}

TEST_F(BlockCacheTest, AttributeDisplayComesFromTheFirstSheetThatShowsIt) {
  const Index net = AddNet("N");
  AddQrlNet(*sheet1_, net, "N");
  AddQrlNet(*sheet2_, net, "N");
  const ContainerT<INet const> readable = Q::GetNetByIndex(snapshot_, net);
  {
    MutableContainerT<INet> locked = Locked(readable);
    ASSERT_TRUE(Ok(locked->SetAttributes({{"VOLT", "5", eAttrType2}, {"LEN", "2", eAttrType2}, {"X", "1", eAttrType2}})));
  }
  // Sheet 2 is written before sheet 1, so the expected answer "sheet 1" follows the order of the
  // sheets and not that of the writes.
  ASSERT_TRUE(Ok((*sheet2_)->SetNetAttr(readable, "VOLT", "5", Display("sheet 2"))));
  ASSERT_TRUE(Ok((*sheet1_)->SetNetAttr(readable, "VOLT", "5", Display("sheet 1"))));
  ASSERT_TRUE(Ok((*sheet2_)->SetNetAttr(readable, "LEN", "2", Display("only sheet 2"))));

  CachedBlock& cache = Cache();
  AttrDataQrl data;
  ASSERT_TRUE(cache.FindNetAttrData(net, "VOLT", "5", data));
  EXPECT_EQ(data.text.text, "sheet 1");
  ASSERT_TRUE(cache.FindNetAttrData(net, "LEN", "2", data));
  EXPECT_EQ(data.text.text, "only sheet 2");
  EXPECT_FALSE(cache.FindNetAttrData(net, "X", "1", data));     // no display
  EXPECT_FALSE(cache.FindNetAttrData(net, "VOLT", "6", data));  // another value
  EXPECT_FALSE(cache.FindNetAttrData(AddNet("M"), "VOLT", "5", data));
}

TEST_F(BlockCacheTest, BusesLinkThePinsOfTheirSheetData) {
  std::vector<Index> pins;
  AddRes("R1", &pins);
  MutableContainerT<IBus> shown, hidden;
  ASSERT_TRUE(Ok(top_->AddBus(shown, "D[0:1]")));
  ASSERT_TRUE(Ok(top_->AddBus(hidden, "E[0:1]")));
  BusDataQrl data;
  // The third joint has an empty pin index, as a plain corner of the drawing would, and links
  // nothing.
  data.segments.joints = {{0, 0, pins[0]}, {100, 0, pins[1]}, {200, 0, Index()}};
  ASSERT_TRUE(Ok((*sheet2_)->SetBusData(shown, data)));
  Index bus;
  ASSERT_TRUE(Ok(shown->GetIndex(bus)));

  CachedBlock& cache = Cache();
  EXPECT_EQ(cache.FindPinBuses(pins[0]), std::set<Index>{bus});
  EXPECT_EQ(cache.FindPinBuses(pins[1]), std::set<Index>{bus});
  EXPECT_TRUE(cache.FindPinBuses(pinA_).empty());

  // A bus that no sheet shows links nothing, and removing it changes nothing.
  ASSERT_TRUE(Ok(top_->RemoveBus(Q::GetBusIndex(ContainerT<IBus const>(hidden)))));
  // Still built: the removal was handled without falling back to a rebuild, which would have
  // hidden a wrong reaction to the event.
  EXPECT_FALSE(cache.IsDirty());
  EXPECT_EQ(cache.FindPinBuses(pins[0]), std::set<Index>{bus});
}

// After each change the event-kept cache answers as a cache built afresh.
TEST_F(BlockCacheTest, EventsKeepTheCacheEqualToAFreshBuild) {
  std::vector<Index> pins;
  // The steps below use pins[2] and pins[3], so the vector must hold at least four pins after
  // these two calls.
  AddRes("R1", &pins);
  AddRes("R2", &pins);
  const Index n1 = AddNet("A");
  const Index n2 = AddNet("D");
  AddQrlNet(*sheet1_, n1, "A|B");
  const Index qc = AddQrlNet(*sheet2_, n1, "C");
  const Index qd = AddQrlNet(*sheet1_, n2, "D");
  {
    MutableContainerT<INet> locked = Locked(Q::GetNetByIndex(snapshot_, n1));
    ASSERT_TRUE(Ok(locked->SetAttribute("VOLT", "5", eAttrType2)));
  }
  ASSERT_TRUE(Ok((*sheet1_)->SetNetAttr(Q::GetNetByIndex(snapshot_, n1), "VOLT", "5", Display("5V"))));
  MutableContainerT<IBus> bus;
  ASSERT_TRUE(Ok(top_->AddBus(bus, "U[0:1]")));
  BusDataQrl busData;
  busData.segments.joints = {{0, 0, pins[0]}, {0, 100, pins[1]}};
  ASSERT_TRUE(Ok((*sheet1_)->SetBusData(bus, busData)));

  Probe probe;
  // E, F and G are asked for before they exist, so the steps that bring them in must turn an empty
  // answer into a found net.
  probe.names = {"A", "B", "C", "D", "E", "F", "G", "a", "d"};
  probe.pins = pins;
  probe.attributes = {{"VOLT", "5"}, {"LEN", "3"}};
  probe.nets = {n1, n2};
  Index n3, q3;

  CachedBlock& cache = Cache();
  cache.Refresh();
  ASSERT_EQ(Answers(cache, probe), Fresh(probe));

  // The steps build on each other and must keep their order. The first sets n3 and q3, which the
  // renaming and the last removal use. Moving qc leaves n1 with "A|B" alone and gives n2 a second
  // graphical net, so n2 still has one after qd is removed.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"add a net with a graphical net",
       [&] {
         n3 = AddNet("E");
         probe.nets.push_back(n3);
         q3 = AddQrlNet(*sheet2_, n3, "E");
       }},
      {"rename a graphical net",
       [&] {
         MutableContainerT<INetQrl> locked = Locked(Q::GetQrlNetByIndex(snapshot_, q3));
         NetDataQrl data;
         ASSERT_TRUE(Ok(locked->GetData(data)));
         data.name = "F|G";
         ASSERT_TRUE(Ok(locked->SetData(data)));
       }},
      {"move a graphical net to another net",
       [&] {
         MutableContainerT<INetQrl> locked = Locked(Q::GetQrlNetByIndex(snapshot_, qc));
         ASSERT_TRUE(Ok(locked->SetNet(Q::GetNetByIndex(snapshot_, n2))));
       }},
      {"remove a graphical net", [&] { ASSERT_TRUE(Ok((*sheet1_)->RemoveByIndex(qd))); }},
      {"set a net attribute and its display",
       [&] {
         const ContainerT<INet const> net = Q::GetNetByIndex(snapshot_, n2);
         ASSERT_TRUE(Ok(Locked(net)->SetAttribute("LEN", "3", eAttrType2)));
         ASSERT_TRUE(Ok((*sheet2_)->SetNetAttr(net, "LEN", "3", Display("3mm"))));
       }},
      {"remove a net attribute",
       [&] { ASSERT_TRUE(Ok(Locked(Q::GetNetByIndex(snapshot_, n1))->RemoveAttribute("VOLT", eAttrType2))); }},
      {"change the pins of a bus",
       [&] {
         // Here pins[0] leaves the bus, pins[1] stays and pins[2] joins, so one change covers a
         // link dropped, kept and added.
         busData.segments.joints = {{0, 0, pins[1]}, {0, 100, pins[2]}};
         ASSERT_TRUE(Ok((*sheet1_)->SetBusData(bus, busData)));
       }},
      {"remove a bus", [&] { ASSERT_TRUE(Ok(top_->RemoveBus(Q::GetBusIndex(ContainerT<IBus const>(bus))))); }},
      {"add a bus shown on a sheet",
       [&] {
         MutableContainerT<IBus> added;
         ASSERT_TRUE(Ok(top_->AddBus(added, "V[0:1]")));
         busData.segments.joints = {{0, 0, pins[3]}};
         ASSERT_TRUE(Ok((*sheet2_)->SetBusData(added, busData)));
       }},
      {"remove a net that has graphical nets", [&] { ASSERT_TRUE(Ok(top_->RemoveNet(n1))); }},
      {"remove a net whose graphical net was renamed",
       [&] { ASSERT_TRUE(Ok(top_->RemoveNet(n3))); }},
  };
  for (const auto& [what, step] : steps) {
    step();
    // Without this check the comparison would prove little: a cache that merely marked itself
    // dirty would be rebuilt by the query and match every time.
    EXPECT_FALSE(cache.IsDirty()) << what;
    EXPECT_EQ(Answers(cache, probe), Fresh(probe)) << what;
  }
  EXPECT_TRUE(cache.GetQrlNets(n1).empty());
  AttrDataQrl data;
  EXPECT_FALSE(cache.FindNetAttrData(n1, "VOLT", "5", data));
}

// An adder that tells the net and record of the graphical net it adds
// leaves the cache as a fresh build finds it; a second graphical net added
// under the same scope is read, not taken for the first.
TEST_F(BlockCacheTest, AnAddersNetAndRecordAreTakenForItsGraphicalNetOnly) {
  const Index n1 = AddNet("A");
  const Index n2 = AddNet("D");
  AddQrlNet(*sheet1_, n1, "A");
  CachedBlock& cache = Cache();
  cache.Refresh();

  NetDataQrl told;
  // The label is stored mangled and the name is empty, so the cache must decode the text before it
  // splits it into T and U.
  told.label.text.text = NQrlUtils::CPropertyMangler::Mangle("T|U", Qrl::DataModel::ptSystem);  // no name
  told.joinedNames.Add("J");
  told.segments.joints = {{0, 0, Index()}, {100, 0, Index()}};
  told.segments.segments = {{0, 1}};
  Index q1, q2;
  {
    // Tells the cache the net and record in advance, for as long as this object lives. It is given
    // the address of told, which must therefore outlive it.
    const Q::AddingQrlNet adding(n1, &told);
    MutableContainerT<INetQrl> added;
    ASSERT_TRUE(Ok((*sheet1_)->AddNetQrl(added, Q::GetNetByIndex(snapshot_, n1), told)));
    q1 = Q::GetQrlNetIndex(ContainerT<INetQrl const>(added));
    // Added under the same scope but with another net and name. If the announced record were used
    // here too, the name E would be missing and T, U and J would lead to n2.
    q2 = AddQrlNet(*sheet2_, n2, "E");
  }
  Probe probe;
  probe.nets = {n1, n2};
  probe.names = {"A", "D", "E", "J", "T", "U"};
  EXPECT_EQ(Answers(cache, probe), Fresh(probe));
  BlockCache fresh(snapshot_);
  CachedBlock& built = fresh.Get(Top(), false);
  // Compares whole records, since the probe would not notice wrong segments.
  for (const Index& q : {q1, q2}) EXPECT_EQ(cache.GetNetData(q), built.GetNetData(q));
}

// Records given back between a store's jobs are fetched again when asked
// for, follow the changes made meanwhile, and what the global-signal test
// found stays.
TEST_F(BlockCacheTest, RecordsGivenBackAreFetchedAgain) {
  const Index n1 = AddNet("A");
  const Index n2 = AddNet("D");
  const Index q1 = AddQrlNet(*sheet1_, n1, "A|B");
  const Index q2 = AddQrlNet(*sheet2_, n2, "D");
  Probe probe;
  probe.nets = {n1, n2};
  probe.names = {"A", "B", "D", "F", "G"};
  CachedBlock& cache = Cache();
  // Takes a copy, because a reference into the cache would not survive the record being given
  // back.
  const NetDataQrl first = cache.GetNetData(q1);
  EXPECT_FALSE(cache.HasGlobalSignalPin(q2));
  cache.ReleaseRecords();  // two records: kept
  EXPECT_EQ(&cache.GetNetData(q1), &cache.GetNetData(q1));
  // With a limit of 0 no record may stay, whereas the default above tolerates two.
  cache.ReleaseRecords(0);
  EXPECT_EQ(cache.GetNetData(q1), first);
  EXPECT_EQ(Answers(cache, probe), Fresh(probe));
  // Gives the records back once more, so the change that follows concerns a record the cache does
  // not hold. It must still move the net from the names A and B to F and G.
  cache.ReleaseRecords(0);
  {
    MutableContainerT<INetQrl> locked = Locked(Q::GetQrlNetByIndex(snapshot_, q1));
    NetDataQrl data = first;
    data.name = "F|G";
    ASSERT_TRUE(Ok(locked->SetData(data)));
  }
  EXPECT_EQ(cache.GetNetData(q1).name, "F|G");
  EXPECT_EQ(Answers(cache, probe), Fresh(probe));
  EXPECT_FALSE(cache.HasGlobalSignalPin(q2));
}

TEST_F(BlockCacheTest, EventsBeforeTheFirstQueryAreLeftToTheBuild) {
  CachedBlock& cache = Cache();
  // Getting the block's cache does not build it. The events that follow find nothing to update and
  // must not mark it as built, or the first query would miss what came before it.
  EXPECT_TRUE(cache.IsDirty());
  const Index net = AddNet("LATE");
  AddQrlNet(*sheet1_, net, "LATE");
  EXPECT_TRUE(cache.IsDirty());
  std::set<Index> found;
  cache.CollectNetsByName({"LATE"}, found);
  EXPECT_EQ(found, std::set<Index>{net});
  EXPECT_FALSE(cache.IsDirty());
}

TEST_F(BlockCacheTest, ChangesOfTheBlocksNetsMarkItsNetGroupsStale) {
  CachedBlock& cache = Cache();
  // A reference to the cache's own list, so the groups pushed here are the ones its event handling
  // marks.
  Q::NetGroupList& groups = cache.GetNetGroups();
  groups.push_back(std::make_unique<Q::NetGroup>());
  const Index net = AddNet("N");
  EXPECT_FALSE(groups.front()->IsValid());
  // The first group is stale already, so a new one is needed to show that adding a graphical net
  // has the same effect as adding a net.
  groups.push_back(std::make_unique<Q::NetGroup>());
  AddQrlNet(*sheet1_, net, "N");
  EXPECT_FALSE(groups.back()->IsValid());
  // Stale groups stay in the list, marked invalid, until this call empties it.
  cache.ResetNetGroups(true);
  EXPECT_TRUE(groups.empty());
}

TEST_F(BlockCacheTest, ARollbackLeavesTheCacheUnbuiltAndWithoutNetGroups) {
  const Index kept = AddNet("KEPT");
  AddQrlNet(*sheet1_, kept, "KEPT");
  CachedBlock& cache = Cache();
  cache.Refresh();
  cache.GetNetGroups().push_back(std::make_unique<Q::NetGroup>());

  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));
  const Index temporary = AddNet("TEMP");
  const Index drawing = AddQrlNet(*sheet1_, temporary, "TEMP");
  std::set<Index> found;
  cache.CollectNetsByName({"TEMP"}, found);
  // The temporary net has to be in the cache before the rollback, and the next call makes it hold
  // the record too. Otherwise the checks afterwards would have nothing to catch.
  ASSERT_EQ(found, std::set<Index>{temporary});
  cache.GetNetData(drawing);
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));

  EXPECT_TRUE(cache.IsDirty());
  EXPECT_TRUE(cache.GetNetGroups().empty());
  found.clear();
  // The rebuilt cache is asked for both names at once: KEPT must come back from the database, and
  // TEMP must add nothing.
  cache.CollectNetsByName({"TEMP", "KEPT"}, found);
  EXPECT_EQ(found, std::set<Index>{kept});
  EXPECT_TRUE(cache.GetQrlNets(temporary).empty());
  // The record fetched inside the transaction must not be served any more; asking for it goes to
  // the database and fails because the object is gone.
  EXPECT_TRUE(Fails(Thrown([&] { cache.GetNetData(drawing); }), eCategoryModel, eCodeNoObject));
}

TEST_F(BlockCacheTest, AFailedBuildLeavesNothingBehindAndIsTriedAgain) {
  const Index good = AddNet("GOOD");
  AddQrlNet(*sheet1_, good, "GOOD");
  const Index bad = AddNet("BAD");
  const Index broken = AddQrlNet(*sheet1_, bad, "BAD");
  // The second net's graphical net gets a record that cannot be read.
  Sql("UPDATE object SET extra = x'ff' WHERE idx = " + KeyText(broken));
  ASSERT_TRUE(Ok(snapshot_->BeginTransaction()));  // drops what the session keeps of the file
  ASSERT_TRUE(Ok(snapshot_->RollbackTransaction()));

  CachedBlock& cache = Cache();
  // Even the good net gets no answer, since a build covers the whole block. The second attempt
  // must fail like the first: a partly filled cache taken for a finished one would answer it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(Thrown([&] { cache.GetQrlNets(good); }).IsSuccess()) << attempt;
    EXPECT_TRUE(cache.IsDirty());
  }
  NetDataQrl repaired;
  repaired.name = "BAD";
  // Writes a readable record over the broken one. The cache is still unbuilt, so the next query
  // builds it and finds both nets.
  ASSERT_TRUE(Ok(Locked(Q::GetQrlNetByIndex(snapshot_, broken))->SetData(repaired)));
  std::set<Index> found;
  cache.CollectNetsByName({"GOOD", "BAD"}, found);
  EXPECT_EQ(found, (std::set<Index>{good, bad}));
}

TEST_F(BlockCacheTest, AFailedRecordFetchCachesNothing) {
  CachedBlock& cache = Cache();
  const Index net = AddNet("N");
  const Index drawing = AddQrlNet(*sheet1_, net, "N");
  // Uses the container of a real graphical net with a serial that was not added, so the object
  // alone is missing and not its sheet.
  const Index missing = Index::Make(eObjQrlNet, 9000, drawing.GetContainer());
  // Asks twice: had the first failure left an empty record behind, the second call would return it
  // without an error.
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_TRUE(Fails(Thrown([&] { cache.GetNetData(missing); }), eCategoryModel, eCodeNoObject)) << attempt;
  EXPECT_EQ(cache.GetNetData(drawing).name, "N");
}

TEST_F(BlockCacheTest, GlobalSignalPinsAreThoseOfGlobalSymbolsWithTheSignalAttribute) {
  // Global symbols carrying the signal attribute plainly, mangled, in
  // another case, at the instance's own level, and not at all.
  struct Symbol {
    const char* name;
    std::string attribute;
    EAttributeType level;
    bool global;
    bool expected;
  };
  // The last two rows separate the two conditions: "bare" is global but has no signal attribute,
  // and "plain" has the attribute but is not global. The spelling varies between rows because the
  // name is compared unmangled and without regard to letter case.
  const Symbol symbols[] = {
      {"gnd", "SIGNAL", eAttrType1, true, true},
      {"vcc", NQrlUtils::CPropertyMangler::Mangle("Signal", Qrl::DataModel::ptSystem), eAttrType1, true, true},
      {"own", "signal", eAttrType2, true, true},
      {"bare", "VALUE", eAttrType1, true, false},
      {"plain", "SIGNAL", eAttrType1, false, false},
  };
  CachedBlock& cache = Cache();
  for (const Symbol& s : symbols) {
    BitContainerT<ECompType> types{eCompTypeSymbol};
    if (s.global) types.Add(eCompTypeGlobal);
    MutableContainerT<IComp> definition, instance;
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(definition, "lib", s.name, s.name, types)));
    MutableContainerT<IPin> pin;
    ASSERT_TRUE(Ok(definition->AddPin(pin, "1", {ePinTypePower})));
    // The level decides where the attribute is written: type 1 goes on the definition, type 2 on
    // the instance.
    if (s.level == eAttrType1) {
      ASSERT_TRUE(Ok(definition->SetAttribute(s.attribute, "GND", eAttrType1)));
    }
    ASSERT_TRUE(Ok(top_->AddComp(instance, definition, std::string(s.name) + "1")));
    if (s.level == eAttrType2) {
      ASSERT_TRUE(Ok(instance->SetAttribute(s.attribute, "GND", eAttrType2)));
    }
    IteratorT<IPin const> pins;
    ASSERT_TRUE(Ok(instance->GetIterPins(pins)));
    std::vector<Index> resPins;
    AddRes(std::string("R_") + s.name, &resPins);
    const Index net = AddNet(s.name);
    // The resistor's pin comes first and the symbol's second, so the test cannot stop at the first
    // pin it looks at.
    const Index drawing = AddQrlNet(*sheet1_, net, s.name, {}, {resPins[0], Q::GetPinIndex(pins.GetContainer())});
    EXPECT_EQ(cache.HasGlobalSignalPin(drawing), s.expected) << s.name;
  }

  // A pin that is gone is passed over; a changed record is tested again.
  MutableContainerT<IComp> gnd;
  std::vector<Index> resPins;
  const Index res = AddRes("R", &resPins);
  const Index net = AddNet("G");
  ListT<CompInfo> found;
  ASSERT_TRUE(Ok(top_->FindComp(found, "gnd1", {})));
  ASSERT_EQ(found.size(), 1u);
  const ContainerT<IComp const> ground = Q::GetCompByIndex(snapshot_, found[0].views[0].index);
  IteratorT<IPin const> pins;
  ASSERT_TRUE(Ok(ground->GetIterPins(pins)));
  const Index groundPin = Q::GetPinIndex(pins.GetContainer());
  const Index drawing = AddQrlNet(*sheet1_, net, "G", {}, {resPins[0], groundPin});
  // Leaves the first joint pointing at a pin that no longer exists; the ground pin after it must
  // still be found.
  ASSERT_TRUE(Ok(top_->RemoveComp(res)));
  EXPECT_TRUE(cache.HasGlobalSignalPin(drawing));
  MutableContainerT<INetQrl> locked = Locked(Q::GetQrlNetByIndex(snapshot_, drawing));
  NetDataQrl data;
  ASSERT_TRUE(Ok(locked->GetData(data)));
  // The ground pin is no longer among the joints, so the earlier answer true must not be kept for
  // the changed record.
  data.segments.joints = {{0, 0, resPins[1]}};
  ASSERT_TRUE(Ok(locked->SetData(data)));
  EXPECT_FALSE(cache.HasGlobalSignalPin(drawing));

  // What a symbol was found to be is forgotten when its attributes or types
  // change: each graphical net below reaches another pin of the same "bare"
  // instance.
  ASSERT_TRUE(Ok(top_->FindComp(found, "bare1", {})));
  ASSERT_EQ(found.size(), 1u);
  const ContainerT<IComp const> bare = Q::GetCompByIndex(snapshot_, found[0].views[0].index);
  // Makes a new net and graphical net on each call, because the answer for one already tested is
  // remembered and would not show whether the symbol was looked at again.
  const auto drawnOnBare = [&](const std::string& name) {
    std::vector<Index> others;
    AddRes("R" + name, &others);
    IteratorT<IPin const> barePins;
    EXPECT_TRUE(Ok(bare->GetIterPins(barePins)));
    return AddQrlNet(*sheet1_, AddNet(name), name, {}, {others[0], Q::GetPinIndex(barePins.GetContainer())});
  };
  Index definitionIndex;
  ASSERT_TRUE(Ok(bare->GetDefinitionIndex(definitionIndex)));
  const ContainerT<IComp const> definition = Q::GetCompByIndex(snapshot_, definitionIndex);
  // The changes add up, starting from a global symbol without the attribute. Setting it on the
  // instance gives true, losing the global type false, and regaining it true again. Removing the
  // instance's attribute gives false, and setting it on the definition true.
  const struct {
    const char* what;
    bool onDefinition;
    std::function<Result(MutableContainerT<IComp>&)> change;
    bool expected;
  } changes[] = {
      {"the instance's signal attribute set", false,
       [](auto& c) { return c->SetAttribute("SIGNAL", "GND", eAttrType2); }, true},
      {"the symbol no longer global", true, [](auto& c) { return c->SetType({eCompTypeSymbol}); }, false},
      {"global again", true, [](auto& c) { return c->SetType({eCompTypeSymbol, eCompTypeGlobal}); }, true},
      {"the instance's attribute removed", false, [](auto& c) { return c->RemoveAttribute("SIGNAL", eAttrType2); },
       false},
      {"the definition's signal attribute set", true,
       [](auto& c) { return c->SetAttribute("SIGNAL", "GND", eAttrType1); }, true},
  };
  EXPECT_FALSE(cache.HasGlobalSignalPin(drawnOnBare("B0")));
  int step = 0;
  for (const auto& c : changes) {
    // Type and definition attribute are changed on the definition, yet the question concerns a pin
    // of the instance, so what is remembered must be dropped for changes on either.
    MutableContainerT<IComp> locked = Locked(c.onDefinition ? definition : bare);
    ASSERT_TRUE(Ok(c.change(locked))) << c.what;
    EXPECT_EQ(cache.HasGlobalSignalPin(drawnOnBare("B" + std::to_string(++step))), c.expected) << c.what;
  }
}

TEST_F(BlockCacheTest, TheRegistrySharesOneBlockCachePerSnapshot) {
  BlockCacheRegistry& registry = BlockCacheRegistry::Instance();
  BlockCache& first = registry.Acquire(snapshot_);
  // A result of 0 from rfind with start 0 means that the client name begins with this text, which
  // includes the snapshot's name.
  EXPECT_EQ(first.GetClientName().rfind("BlockCachemain:", 0), 0u) << first.GetClientName();
  PellanPI other;
  ContainerT<ISnapshot const> again;
  ASSERT_TRUE(Ok(other.AttachSubClient(path_, "second")));
  ASSERT_TRUE(Ok(other.GetSnapshotByName(again, "main")));
  // Another client's handle to the same snapshot of the same file leads to the same cache, and
  // counts as its second user.
  EXPECT_EQ(&registry.Acquire(again), &first);

  // A snapshot of the same name in another design file is another snapshot.
  PellanPI elsewhere;
  MutableContainerT<ISnapshot> lockedElsewhere;
  ASSERT_TRUE(Ok(elsewhere.OpenPellan(ProjectData(dir_ + "/other.db", "test", true))));
  ASSERT_TRUE(Ok(elsewhere.AddSnapshot(lockedElsewhere, "main")));
  const ContainerT<ISnapshot const> otherMain(lockedElsewhere);
  BlockCache& second = registry.Acquire(otherMain);
  EXPECT_NE(&second, &first);
  // This was the only user, so the cache leaves the registry and the reference second must not be
  // used after it.
  registry.Release(otherMain);
  EXPECT_EQ(registry.Find(otherMain), nullptr);

  // Blocks: a new one starts with one use whatever the flag says.
  CachedBlock& block = first.Get(Top(), false);
  // The new block starts at 1. Get with true leaves that as it is, Get with false raises it to 2,
  // and the two releases bring it down to 0.
  EXPECT_EQ(first.UseCount(block.GetBlockIndex()), 1);
  EXPECT_EQ(&first.Get(Top(), true), &block);
  first.Get(Top(), false);
  EXPECT_EQ(first.UseCount(block.GetBlockIndex()), 2);
  first.Release(Top());
  first.Release(Top());
  EXPECT_EQ(first.UseCount(block.GetBlockIndex()), 0);
  AddQrlNet(*sheet1_, AddNet("AFTER"), "AFTER");  // the dropped cache hears nothing

  // Either handle can give up a use. After the first release the cache is still found for the user
  // who came through the other client, and the second release drops it.
  registry.Release(snapshot_);
  EXPECT_EQ(registry.Find(again), &first);
  registry.Release(again);
  EXPECT_EQ(registry.Find(snapshot_), nullptr);
  registry.Release(snapshot_);  // not registered: nothing
}

}  // namespace

namespace {

// Clean-up at exit: a registry emptied with caches and blocks still in use
// leaves no observer behind and throws nothing.
TEST_F(BlockCacheTest, ARegistryEmptiedWithCachesInUseLeavesNoObserverBehind) {
  {
    // A registry of its own, so that its destructor runs inside the test. The cache has two users
    // and a block in use at that point, and none of them is released first.
    BlockCacheRegistry local;
    BlockCache& cache = local.Acquire(snapshot_);
    cache.Get(Top(), true).Refresh();
    local.Acquire(snapshot_);
  }
  {
    // The same for a cache that no registry holds: its destructor alone has to take its observer
    // off the snapshot.
    BlockCache alone(snapshot_);
    alone.Get(Top(), true).Refresh();
  }
  // These changes raise events on the snapshot. An observer left registered would be called here
  // after its object was destroyed.
  const Index net = AddNet("AFTER");  // no destroyed cache hears this
  AddQrlNet(*sheet1_, net, "AFTER");
  ASSERT_TRUE(Ok(top_->RemoveNet(net)));
}

}  // namespace

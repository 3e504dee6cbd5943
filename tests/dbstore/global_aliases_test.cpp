// Global net aliases: what a store's flush writes, that each snapshot keeps
// its own list, that nested stores record until the outermost flush, that a
// rollback reloads the aliases, and the signal-aliasing reader.
#include "dbstore/global_aliases.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "dbload/db_access.h"
#include "dbstore/store_fixture.h"
#include "platform/utils/property_mangler.h"
#include "support/db_peer.h"

namespace {

using namespace store_test;
using Groups = std::vector<std::vector<std::string>>;
using Step = std::function<void(const Q::BlockContext&)>;

// Runs a test step as a job of the first or the second list.
class StepJob : public Q::BlockJob {
 public:
  StepJob(const Q::BlockContext& context, Step step) : BlockJob(context), step_(std::move(step)) {}
  // Adds nothing to the lock set: a step takes the locks it needs itself, through the helpers that
  // call LockerT or LockBlock.
  void CollectLocks(Q::IndexSet*) override {}
  // Whatever the step throws passes straight out of the job, which is how the failure tests make a
  // store fail midway.
  void Execute() override { step_(context_); }

 private:
  Step step_;
};

// One first-list job per registered line, the line's id choosing its step;
// a second-list step too when one is set.
class StepMaker : public Q::StoreJobMaker {
 public:
  void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object* o) override {
    // Visits in other passes are ignored, so a line that comes up in several passes still gets its
    // job from one of them.
    if (pass != Q::VisitPass::kTextsGraphics || o->GetType() != OBJ_LINE) return;
    // A lookup with find leaves the map as it is; a line whose id has no step adds no first-list
    // job.
    auto it = steps.find(o->GetId().Value());
    if (it != steps.end()) v.AddFirstJob(std::make_unique<StepJob>(v.MakeBlockContext(), it->second));
    // The exchange empties `second` as the job is made, so the first line visited takes the step
    // and neither a later line nor a later store runs it again.
    if (second) v.AddSecondJob(std::make_unique<StepJob>(v.MakeBlockContext(), std::exchange(second, nullptr)));
  }
  std::map<int, Step> steps;
  Step second;
};

// Stores another queue from inside a job.
class InnerStore : public Qrl::IUpdateAction {
 public:
  // The queue is borrowed, not owned: it has to outlive this action.
  explicit InnerStore(Q::SheetUpdateQueue* inner) : inner_(inner) {}
  void Run() override { inner_->Store(true); }

 private:
  Q::SheetUpdateQueue* inner_;
};

// Counts writes of the snapshot's own record (the alias list).
class SnapshotWrites : public EventObserver {
 public:
  void OnBeforeChange(const Index& object, int32_t kind, bool) override {
    // The check on the object type leaves out changes to nets and views, and the check on the kind
    // leaves out other events on the snapshot. The notice comes before the change, so what is
    // counted is writes begun.
    if (object.GetType() == eObjSnapshot && kind == eChangeData) ++count;
  }
  int count = 0;
};

// Reads the list back from the database rather than from the updater's map, so a test sees what a
// flush really wrote. Names and groups keep their stored order, which the expected values must
// match.
Groups Stored(const ContainerT<ISnapshot const>& snapshot) {
  ListT<ListT<String>> list;
  EXPECT_TRUE(Ok(snapshot->GetListGlobalNetsAliases(list)));
  Groups groups;
  for (const auto& group : list) groups.emplace_back(group.begin(), group.end());
  return groups;
}

// Nets and views that a test creates directly, outside a store, are not recorded as touched.
// Changes that should reach the alias list are therefore made inside steps passed to StoreSteps,
// with Rename for a graphical net's name and Relabel for the net's own label.
class GlobalAliases : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The base fixture's job maker is swapped for steps_, so registered lines run test steps
    // instead of the base maker's jobs.
    Q::RemoveStoreJobMaker(&maker_);
    Q::AddStoreJobMaker(&steps_);
    // A global symbol whose instances carry the global signal.
    MutableContainerT<ISnapshot> locked;
    ASSERT_TRUE(Ok(LockerT<ISnapshot>::Lock(snapshot_, locked)));
    ASSERT_TRUE(Ok(locked->AddCompDefinition(gnd_, "lib", "gnd", "gnd", {eCompTypeSymbol, eCompTypeGlobal})));
    MutableContainerT<IPin> pin;
    ASSERT_TRUE(Ok(gnd_->AddPin(pin, "1", {ePinTypePower})));
    ASSERT_TRUE(Ok(gnd_->SetAttribute("SIGNAL", "GND", eAttrType1)));
    ASSERT_TRUE(Ok(locked->AddCompDefinition(res_, "lib", "res", "res", {eCompTypeSymbol})));
    // This definition has neither the global type nor a SIGNAL attribute, so its pins serve as the
    // plain ones that do not make a drawn net global.
    ASSERT_TRUE(Ok(res_->AddPin(pin, "A", {ePinTypeIn})));
  }
  void TearDown() override {
    // The registration holds a pointer to the member steps_, so it is withdrawn while the fixture
    // still exists; the definition handles are dropped before the base class tears down the
    // database they belong to.
    Q::RemoveStoreJobMaker(&steps_);
    gnd_.Reset();
    res_.Reset();
    StoreTest::TearDown();
  }

  // The pin of a new instance of the definition.
  Index AddPin(const MutableContainerT<IComp>& definition) {
    MutableContainerT<IBlock> top = Q::LockBlock(top_);
    MutableContainerT<IComp> comp;
    // The counter gives each instance its own label, U1, U2 and so on, over the whole test.
    EXPECT_TRUE(Ok(top->AddComp(comp, definition, "U" + std::to_string(++comps_))));
    IteratorT<IPin const> pins;
    EXPECT_TRUE(Ok(comp->GetIterPins(pins)));
    // Taking the pin the iterator starts on is enough, because gnd and res were each given exactly
    // one pin.
    return Q::GetPinIndex(pins.GetContainer());
  }
  Index GlobalPin() { return AddPin(gnd_); }
  Index PlainPin() { return AddPin(res_); }

  Index AddNet(const std::string& label, bool global = true) {
    MutableContainerT<IBlock> top = Q::LockBlock(top_);
    MutableContainerT<INet> net;
    BitContainerT<ENetType> types{eNetTypeSignal, eNetTypeDrawn};
    if (global) types.Add(eNetTypeGlobal);
    EXPECT_TRUE(Ok(top->AddNet(net, label, types)));
    return Q::GetNetIndex(ContainerT<INet const>(net));
  }
  // A graphical net of the net on the sheet, named `name`, joining the pins.
  Index AddView(const Index& net, const std::string& name, std::vector<Index> pins) {
    NetDataQrl data;
    data.name = name;
    int32_t x = 0;
    // The joints lie side by side on y 0: the first pin at x 100, the second at 200.
    for (const Index& p : pins) data.segments.joints.Add({x += 100, 0, p});
    MutableContainerT<INetQrl> added;
    EXPECT_TRUE(Ok(sheetView_->AddNetQrl(added, Q::GetNetByIndex(snapshot_, net), data)));
    return Q::GetQrlNetIndex(ContainerT<INetQrl const>(added));
  }
  void Rename(const Index& qrlNet, const std::string& name) {
    MutableContainerT<INetQrl> locked;
    ASSERT_TRUE(Ok(LockerT<INetQrl>::Lock(Q::GetQrlNetByIndex(snapshot_, qrlNet), locked)));
    NetDataQrl data;
    // The data is read first and written back with just the name changed, so the segments and
    // joints on the pins survive. Losing them would also lose the global pin that qualifies the
    // net for a group.
    ASSERT_TRUE(Ok(locked->GetData(data)));
    data.name = name;
    ASSERT_TRUE(Ok(locked->SetData(data)));
  }
  void Relabel(const Index& net, const std::string& label) {
    MutableContainerT<INet> locked;
    ASSERT_TRUE(Ok(LockerT<INet>::Lock(Q::GetNetByIndex(snapshot_, net), locked)));
    ASSERT_TRUE(Ok(locked->SetLabel(label)));
  }

  // Stores with these first-list steps (one job each, in order).
  std::string StoreSteps(std::vector<Step> steps, bool useTransaction = true) {
    // Steps with ids below 1000 survive the erase, which lets the nested test set step 7 before it
    // calls this helper.
    steps_.steps.erase(steps_.steps.lower_bound(1000), steps_.steps.end());  // ids below are the tests' own
    int id = 1000;
    for (Step& step : steps) {
      ++id;
      steps_.steps[id] = std::move(step);
      // Ids start at 1001 and each line is registered right after its step is stored, so the
      // visitor finds a step for each of these lines.
      queue_->RegisterUpdate(AddLine(id));
    }
    // The result is empty on success, otherwise the text of what was thrown, such as "boom".
    return Store(useTransaction);
  }

  std::string ViewName(const Index& qrlNet) {
    NetDataQrl data;
    EXPECT_TRUE(Ok(Q::GetQrlNetByIndex(snapshot_, qrlNet)->GetData(data)));
    return data.name;
  }

  // Find returns null once the last queue of the snapshot is gone, so this may be called only
  // while queue_ or another holder keeps the updater alive.
  Q::GlobalNetAliasUpdater& Updater() { return *Q::GlobalNetAliasUpdater::Find(snapshot_); }

  StepMaker steps_;
  MutableContainerT<IComp> gnd_, res_;
  int comps_ = 0;
};

TEST_F(GlobalAliases, AStoreWritesTheGroupsOfTheGlobalAliasNetsItTouches) {
  // VCC gains a "|" list; GND has one but is not touched; a plain net, a
  // global net drawn also without a global pin, and a global net without
  // "|" lists have no group.
  const Index vcc = AddNet("POWER");
  // A plain pin beside a global one does no harm: this net still gets its group.
  const Index vccView = AddView(vcc, "VCC", {GlobalPin(), PlainPin()});
  const Index vccView2 = AddView(vcc, "VDD", {GlobalPin()});
  AddView(AddNet("GND"), "GND|0V", {GlobalPin()});
  const Index plain = AddNet("SIG", false);
  AddView(plain, "SIG|S2", {GlobalPin()});
  const Index half = AddNet("P5");
  AddView(half, "P5|5V", {GlobalPin()});
  // This view joins no global pin, and that alone keeps P5 out of the list, although its other
  // view has both a global pin and a "|" list.
  AddView(half, "P5", {PlainPin()});
  const Index bare = AddNet("B");
  AddView(bare, "B", {GlobalPin()});

  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) {
              Rename(vccView, "VCC|3V3,V33");
              Relabel(plain, "SIG2");
              Relabel(half, "P5X");
              Relabel(bare, "BX");
            }}),
            "");
  // The group joins the net's label POWER, the names VCC, 3V3 and V33 from the first view, and VDD
  // from the second, which has no "|" of its own. They come out sorted, digits before letters.
  EXPECT_EQ(Stored(snapshot_), (Groups{{"3V3", "POWER", "V33", "VCC", "VDD"}}));
  EXPECT_TRUE(Updater().GetTouchedNets().empty());
  EXPECT_FALSE(Updater().IsActive());

  // Another store: every touched net's names are gathered anew.
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(vccView2, "VDD|1V8"); }}), "");
  // 1V8 is new from the second view, while 3V3 and V33 come from the first view, which this store
  // did not change: a touched net is read through all its views.
  EXPECT_EQ(Stored(snapshot_), (Groups{{"1V8", "3V3", "POWER", "V33", "VCC", "VDD"}}));
  // Without any "|" left the group goes.
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) {
              // Both views have to lose their "|" here, since one remaining list would keep the
              // group. The label POWER still differs from the drawn names, but that does not make
              // a group by itself.
              Rename(vccView, "VCC");
              Rename(vccView2, "VDD");
            }}),
            "");
  EXPECT_EQ(Stored(snapshot_), Groups{});
}

TEST_F(GlobalAliases, AnUnchangedListIsNotWritten) {
  const Index net = AddNet("N");
  const Index view = AddView(net, "N", {GlobalPin()});
  SnapshotWrites writes;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&writes)));
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(view, "N|M"); }}), "");
  EXPECT_EQ(writes.count, 1);
  // The view does change and the net is touched, but "N|M" and "M|N" both give the sorted group M,
  // N. The flush finds the list equal to the stored one and the count stays at 1.
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(view, "M|N"); }}), "");
  EXPECT_EQ(writes.count, 1);
  EXPECT_EQ(Stored(snapshot_), (Groups{{"M", "N"}}));
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&writes)));
}

TEST_F(GlobalAliases, ASnapshotLockedElsewhereKeepsItsListAndTheStoreSucceeds) {
  const Index net = AddNet("N");
  const Index view = AddView(net, "N", {GlobalPin()});
  test_support::DbPeer holder({"serve", path_});  // another process, holding the snapshot
  ASSERT_EQ(holder.Ask("open"), "ok");
  // The peer locks the snapshot's own record and not the nets, so the step can still rename the
  // view while the flush cannot write the list.
  ASSERT_EQ(holder.Ask("lock snapshot"), "ok");
  const std::string result = StoreSteps({[&](const Q::BlockContext&) { Rename(view, "N|M"); }});
  holder.Kill();
  EXPECT_EQ(result, "");
  // A refused lock is tolerated: the rename is committed and the list stays as it was. A write
  // that fails after the lock was obtained is treated differently and fails the store, as the next
  // test shows.
  EXPECT_EQ(Stored(snapshot_), Groups{});
  EXPECT_EQ(ViewName(view), "N|M");
}

// A write of the list that fails (here a full disk, as an observer reports
// it) fails the store, which leaves nothing behind.
TEST_F(GlobalAliases, AFailedWriteOfTheListFailsTheStore) {
  class FullDisk : public EventObserver {
   public:
    void OnBeforeChange(const Index& object, int32_t kind, bool) override {
      // Throwing just for the snapshot's data lets the step's rename succeed first, so the failure
      // strikes in the flush, with work already done that must be undone.
      if (object.GetType() == eObjSnapshot && kind == eChangeData)
        throw Result::Failure(eCategoryIo, eCodeDiskFull, "the disk is full");
    }
  } full;
  const Index net = AddNet("N");
  const Index view = AddView(net, "N", {GlobalPin()});
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&full)));
  const std::string result = StoreSteps({[&](const Q::BlockContext&) { Rename(view, "N|M"); }});
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&full)));
  EXPECT_EQ(result, "the disk is full");
  EXPECT_EQ(Stored(snapshot_), Groups{});
  // The store ran in a transaction, so the failed list write also takes back the rename made
  // before it.
  EXPECT_EQ(ViewName(view), "N");
}

TEST_F(GlobalAliases, EachSnapshotHasItsOwnUpdaterAndList) {
  // A second snapshot of the same file with a sheet of its own.
  MutableContainerT<ISnapshot> locked;
  ASSERT_TRUE(Ok(db_.AddSnapshot(locked, "other")));
  ContainerT<ISnapshot const> other;
  ASSERT_TRUE(Ok(db_.GetSnapshotByName(other, "other")));
  MutableContainerT<IBlock> top;
  ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
  MutableContainerT<IConfig> config;
  ASSERT_TRUE(Ok(locked->AddDefaultConfig(config, "top")));
  MutableContainerT<IGroup> group;
  ASSERT_TRUE(Ok(locked->AddGroup(group, "1", eGroupTypeSheet)));
  ASSERT_TRUE(Ok(group->SetOwner(Q::GetBlockIndex(ContainerT<IBlock const>(top)))));
  MutableContainerT<IBlockViewQrl> view;
  ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, top, ContainerT<IGroup const>(group))));
  MutableContainerT<IComp> gnd;
  ASSERT_TRUE(Ok(locked->AddCompDefinition(gnd, "lib", "gnd", "gnd", {eCompTypeSymbol, eCompTypeGlobal})));
  MutableContainerT<IPin> pin;
  ASSERT_TRUE(Ok(gnd->AddPin(pin, "1", {ePinTypePower})));
  ASSERT_TRUE(Ok(gnd->SetAttribute("SIGNAL", "GND", eAttrType1)));
  MutableContainerT<IComp> instance;
  ASSERT_TRUE(Ok(top->AddComp(instance, gnd, "G1")));
  IteratorT<IPin const> pins;
  ASSERT_TRUE(Ok(instance->GetIterPins(pins)));
  MutableContainerT<INet> net;
  ASSERT_TRUE(Ok(top->AddNet(net, "OTHER", {eNetTypeSignal, eNetTypeGlobal})));
  NetDataQrl data;
  data.name = "OTHER";
  data.segments.joints.Add({0, 0, Q::GetPinIndex(pins.GetContainer())});
  MutableContainerT<INetQrl> drawn;
  ASSERT_TRUE(Ok(view->AddNetQrl(drawn, ContainerT<INet const>(net), data)));
  const Index drawnIndex = Q::GetQrlNetIndex(ContainerT<INetQrl const>(drawn));
  const ContainerT<IBlock const> otherTop(top);
  const ContainerT<IGroup const> otherGroup(group);
  const ContainerT<IBlockViewQrl const> otherView(view);
  // The write handles, except the view's, are released before the store, whose step locks the
  // drawn net anew. The index and the const handles taken above still lead to the objects.
  drawn.Reset();
  net.Reset();
  instance.Reset();
  gnd.Reset();
  pin.Reset();
  group.Reset();
  config.Reset();
  top.Reset();
  locked.Reset();

  block sheet(KIND_SCHEMATIC);
  sheet.SetSheetName(Qrl::SheetName("1"));
  {
    // Constructing the queue brings the updater for `other` into being. The enclosing braces end
    // the queue's life before the final checks, which expect that updater to be gone.
    Q::SheetUpdateQueue queue(other, ContainerT<IPath const>(), otherTop, otherView, &sheet, otherGroup);
    Q::GlobalNetAliasUpdater* mine = Q::GlobalNetAliasUpdater::Find(snapshot_);
    Q::GlobalNetAliasUpdater* theirs = Q::GlobalNetAliasUpdater::Find(other);
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    // rfind with position 0 tests for a prefix; the next check demands that something follows it,
    // so the client name is more than the bare class name.
    EXPECT_EQ(theirs->GetClientName().rfind("GlobalNetAliasUpdater", 0), 0u);
    EXPECT_GT(theirs->GetClientName().size(), std::string("GlobalNetAliasUpdater").size());

    // StoreSteps works on queue_, so this test sets step 1 by hand and gives the line below the
    // same id.
    steps_.steps[1] = [&](const Q::BlockContext&) {
      MutableContainerT<INetQrl> writable;
      ASSERT_TRUE(Ok(LockerT<INetQrl>::Lock(Q::GetQrlNetByIndex(other, drawnIndex), writable)));
      NetDataQrl d;
      ASSERT_TRUE(Ok(writable->GetData(d)));
      d.name = "OTHER|O2";
      ASSERT_TRUE(Ok(writable->SetData(d)));
    };
    simple_object* line = q_alloc_line();
    line->SetId(1);
    sheet.AddObject(line, false);
    queue.RegisterUpdate(line);
    ASSERT_NO_THROW(queue.Store(true));
    EXPECT_EQ(Stored(other), (Groups{{"O2", "OTHER"}}));
    EXPECT_EQ(Stored(snapshot_), Groups{});
    // The updater of snapshot_ is alive during the other snapshot's store, yet must have taken in
    // none of its names.
    EXPECT_TRUE(mine->GetAliasMap().empty());
  }
  EXPECT_EQ(Q::GlobalNetAliasUpdater::Find(other), nullptr);  // its last queue is gone
  EXPECT_NE(Q::GlobalNetAliasUpdater::Find(snapshot_), nullptr);
}

TEST_F(GlobalAliases, NestedStoresRecordUntilTheOutermostFlush) {
  // Sheet "2" of the block with its own queue, stored from the outer store's
  // first job; the outer store's next job writes after the inner flush.
  MutableContainerT<ISnapshot> locked;
  ASSERT_TRUE(Ok(LockerT<ISnapshot>::Lock(snapshot_, locked)));
  MutableContainerT<IGroup> group;
  ASSERT_TRUE(Ok(locked->AddGroup(group, "2", eGroupTypeSheet)));
  ASSERT_TRUE(Ok(group->SetOwner(topIndex_)));
  MutableContainerT<IBlockViewQrl> view;
  MutableContainerT<IBlock> top = Q::LockBlock(top_);
  ASSERT_TRUE(Ok(IBlockViewQrl::Add(view, top, ContainerT<IGroup const>(group))));
  top.Reset();
  block sheet2(KIND_SCHEMATIC);
  sheet2.SetSheetName(Qrl::SheetName("2"));
  // This queue is on the same snapshot as queue_, so both stores share one updater and their
  // activations add up in its depth.
  Q::SheetUpdateQueue inner(snapshot_, ContainerT<IPath const>(), top_, ContainerT<IBlockViewQrl const>(view), &sheet2,
                            ContainerT<IGroup const>(group));
  group.Reset();
  locked.Reset();

  const Index a = AddNet("A"), b = AddNet("B");
  const Index aView = AddView(a, "A", {GlobalPin()});
  const Index bView = AddView(b, "B", {GlobalPin()});
  simple_object* innerLine = q_alloc_line();
  innerLine->SetId(7);
  sheet2.AddObject(innerLine, false);
  inner.RegisterUpdate(innerLine);
  int depth = 0;
  steps_.steps[7] = [&](const Q::BlockContext&) {
    // Saved in a local because the depth is back to zero by the time the test can check it. Inside
    // the inner store it is 2: one level from the outer store and one from the inner.
    depth = Updater().GetActiveDepth();
    Rename(aView, "A|A2");
  };
  queue_->AddAction(std::make_unique<InnerStore>(&inner));
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(bView, "B|B2"); }}), "");
  EXPECT_EQ(depth, 2);
  // A was renamed by the inner store and B by the outer one after the inner had finished; both
  // must be in the list once the outermost flush is done.
  EXPECT_EQ(Stored(snapshot_), (Groups{{"A", "A2"}, {"B", "B2"}}));
  EXPECT_FALSE(Updater().IsActive());
}

TEST_F(GlobalAliases, ARollbackReloadsTheAliasesAndDropsTheTouchedNets) {
  const Index a = AddNet("A"), b = AddNet("B");
  const Index aView = AddView(a, "A", {GlobalPin()});
  AddView(b, "B", {GlobalPin()});
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(aView, "A|A1"); }}), "");
  const Groups committed{{"A", "A1"}};
  ASSERT_EQ(Stored(snapshot_), committed);

  // The failure comes before the flush (a new net is touched, then undone)
  // or after it (the flush had taken the rolled-back names into its map).
  for (bool afterFlush : {false, true}) {
    SCOPED_TRACE(afterFlush ? "failure after the flush" : "failure before the flush");
    // Made before the store, so that the rollback does not remove the pin along with net C.
    Index pin = GlobalPin();
    std::vector<Step> steps{[&](const Q::BlockContext&) {
      Rename(aView, "A|X");
      AddView(AddNet("C"), "C|Y", {pin});
    }};
    // The second list runs after the flush, so a throw there rolls back names the updater has
    // already merged. A further first-list step throws before the flush, with the nets recorded
    // but not yet gathered.
    if (afterFlush)
      steps_.second = [](const Q::BlockContext&) { throw std::string("boom"); };
    else
      steps.push_back([](const Q::BlockContext&) { throw std::string("boom"); });
    ASSERT_EQ(StoreSteps(std::move(steps)), "boom");
    queue_->Discard();
    EXPECT_EQ(Stored(snapshot_), committed);
    EXPECT_TRUE(Updater().GetTouchedNets().empty());
    EXPECT_FALSE(Updater().IsActive());

    // The next store touches B only and must write what the database holds.
    ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Relabel(b, afterFlush ? "B1" : "B2"); }}), "");
    // B has no "|" and adds no group, so the list written here depends on what the updater kept
    // for A. Had it kept the undone "A|X", the group would now be A, X instead of A, A1.
    EXPECT_EQ(Stored(snapshot_), committed);
    const auto& map = Updater().GetAliasMap();
    ASSERT_EQ(map.count(a), 1u);
    EXPECT_EQ(map.at(a), (std::set<std::string>{"A", "A1"}));
  }
}

TEST_F(GlobalAliases, AFailedStoreWithoutTransactionFlushesItsNetsLater) {
  const Index a = AddNet("A");
  const Index aView = AddView(a, "A", {GlobalPin()});
  // Without a transaction the rename stays in the database even though the second step throws
  // before the flush.
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(aView, "A|A1"); },
                        [](const Q::BlockContext&) { throw std::string("boom"); }},
                       false),
            "boom");
  queue_->Discard();
  EXPECT_FALSE(Updater().IsActive());
  // The updater is inactive but still remembers A, since the rename was kept and its names have
  // not reached the list. Dropping the net here would leave the list out of date.
  EXPECT_EQ(Updater().GetTouchedNets(), std::set<Index>{a});
  EXPECT_EQ(Stored(snapshot_), Groups{});
  // The step does nothing; it just gives the store a job to run. The flush at its end picks up the
  // net left over from the failed store.
  ASSERT_EQ(StoreSteps({[](const Q::BlockContext&) {}}), "");
  EXPECT_EQ(Stored(snapshot_), (Groups{{"A", "A1"}}));
}

TEST_F(GlobalAliases, ANewUpdaterLoadsTheAliasesOfAStoredList) {
  const Index a = AddNet("A"), b = AddNet("B");
  const Index aView = AddView(a, "A", {GlobalPin()});
  // B has a "|" list but is drawn outside a store, so it is missing from the stored list checked
  // below; the fresh updater has to find it in the database.
  AddView(b, "B|B1", {GlobalPin()});
  AddView(AddNet("N"), "N", {GlobalPin()});
  // An empty stored list loads nothing.
  EXPECT_TRUE(Updater().GetAliasMap().empty());
  ASSERT_EQ(StoreSteps({[&](const Q::BlockContext&) { Rename(aView, "A|A1"); }}), "");
  ASSERT_EQ(Stored(snapshot_), (Groups{{"A", "A1"}}));

  // The queue held the last reference to the updater, so resetting it destroys the updater and the
  // Acquire below has to build and load a new one.
  queue_.reset();
  EXPECT_EQ(Q::GlobalNetAliasUpdater::Find(snapshot_), nullptr);
  Q::GlobalNetAliasUpdater* fresh = Q::GlobalNetAliasUpdater::Acquire(snapshot_);
  // A second Acquire returns the same object and counts one more holder, which is why two Release
  // calls are needed at the end.
  EXPECT_EQ(Q::GlobalNetAliasUpdater::Acquire(snapshot_), fresh);
  // Every global alias net is loaded, touched or not; N has no names.
  auto map = fresh->GetAliasMap();
  // The size is checked before the lookups because operator[] would insert a missing net. The
  // three entries are A, B and N, the last with an empty set.
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[a], (std::set<std::string>{"A", "A1"}));
  EXPECT_EQ(map[b], (std::set<std::string>{"B", "B1"}));
  Q::GlobalNetAliasUpdater::Release(snapshot_);
  Q::GlobalNetAliasUpdater::Release(snapshot_);
  EXPECT_EQ(Q::GlobalNetAliasUpdater::Find(snapshot_), nullptr);
}

TEST(SignalAliasing, GroupsOfTheAttributeText) {
  // Fields are separated by "$": a count, then that many names, then the next count. "$1$A$2$B$C"
  // reads 1 and takes A, then reads 2 and takes B and C. A negative, empty or non-numeric count
  // acts like 0 and gives an empty group, so in "$x$1$A" the 1 is read as the next count.
  const struct {
    const char* text;
    std::vector<std::vector<std::string>> groups;
  } cases[] = {
      {"", {}},
      {"$2$A$B", {{"A", "B"}}},
      {"$1$A$2$B$C", {{"A"}, {"B", "C"}}},
      {"$0$2$A$B", {{}, {"A", "B"}}},  // a count of 0: the next group at once
      {"$-1$1$A", {{}, {"A"}}},
      {"$x$1$A", {{}, {"A"}}},
      {"$1$", {{""}}},
      {"$3$A$B", {{"A", "B"}}},           // names run out at the end
      {"$2147483647$A$", {{"A"}}},        // and a huge count does not loop
      {"$99999999999999$A", {{"A"}}},
      {"$$", {{}, {}}},
  };
  for (const auto& c : cases) {
    // A fresh list for each case keeps groups of one text from mixing with those of the next.
    std::list<Q::SignalNameSet> out;
    Q::ParseSignalAliasing(c.text, out);
    std::vector<std::vector<std::string>> got;
    for (const auto& set : out) got.emplace_back(set.begin(), set.end());
    EXPECT_EQ(got, c.groups) << c.text;
  }
}

}  // namespace

// Store jobs base: the journal undoes newest first, an action job owns its
// action, and the migration of path attributes copies the child block's
// occurrence attributes at every depth below the stored component.
#include "dbstore/store_jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "platform/db/db_fixture.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Three steps are recorded and the middle one throws. The undo runs step 3, swallows the throw of
// step 2 and still reaches step 1, so order reads 3, 1, and the emptied journal has nothing left
// for a second undo.
TEST(StoreJournal, UndoesNewestFirstAndSurvivesAThrowingStep) {
  Q::StoreJournal journal;
  std::vector<int> order;
  journal.Record([&] { order.push_back(1); });
  journal.Record([] { throw std::string("cannot"); });
  journal.Record([&] { order.push_back(3); });
  journal.Undo();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  EXPECT_EQ(journal.GetCount(), 0u);
}

// Counts through pointers, because the counters are read after the action itself is gone; they
// must outlive it.
class Counted : public Qrl::IUpdateAction {
 public:
  Counted(int* runs, int* deleted) : runs_(runs), deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }
  void Run() override { ++*runs_; }

 private:
  int* runs_;
  int* deleted_;
};

TEST(ActionJob, RunsAndDeletesItsActionAndToleratesNone) {
  int runs = 0, deleted = 0;
  {
    // The job gets a scope of its own so that both Execute and its destruction are over when the
    // counts are read. A deleted count of 1 then shows the action was freed exactly once.
    Q::ActionJob job(std::make_unique<Counted>(&runs, &deleted));
    Q::IndexSet locks;
    job.CollectLocks(&locks);
    EXPECT_TRUE(locks.empty());
    job.Execute();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(deleted, 1);
  // A job may be built without an action; Execute must then return without calling anything.
  Q::ActionJob empty(nullptr);
  empty.Execute();
}

// top holds S, an instance of a hierarchical definition whose child block
// "mid" holds M; M's child block "leaf" holds U1 of a symbol.
class MigratePaths : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "migrate-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real directory name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(Ok(db_.OpenPellan(ProjectData(dir_ + "/design.db", "test", true))));
    ASSERT_TRUE(Ok(db_.AddSnapshot(locked_, "main")));
    ASSERT_TRUE(Ok(db_.GetSnapshotByName(snapshot_, "main")));
    MutableContainerT<IComp> symbol, hierMid, hierLeaf, comp;
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(symbol, "lib", "res", "sym", {eCompTypeSymbol})));
    MutableContainerT<IBlock> top, mid, leaf;
    ASSERT_TRUE(Ok(locked_->AddBlock(top, "top", false)));
    ASSERT_TRUE(Ok(locked_->AddBlock(mid, "mid", true)));
    ASSERT_TRUE(Ok(locked_->AddBlock(leaf, "leaf", true)));
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(hierMid, "lib", "mid.1", "v", {eCompTypeHierarchical})));
    ASSERT_TRUE(Ok(hierMid->SetChildBlock(mid)));
    ASSERT_TRUE(Ok(locked_->AddCompDefinition(hierLeaf, "lib", "leaf.1", "v", {eCompTypeHierarchical})));
    ASSERT_TRUE(Ok(hierLeaf->SetChildBlock(leaf)));
    // The handle comp is reused by the calls below, so an index has to be read before the next
    // AddComp. U1's index is not kept, since no path chain runs through it.
    ASSERT_TRUE(Ok(leaf->AddComp(comp, symbol, "U1")));
    ASSERT_TRUE(Ok(mid->AddComp(comp, hierLeaf, "M")));
    m_ = Q::GetCompIndex(comp);
    ASSERT_TRUE(Ok(top->AddComp(comp, hierMid, "S")));
    s_ = Q::GetCompIndex(comp);
    ASSERT_TRUE(Ok(top->AddComp(comp, symbol, "R1")));
    r1_ = Q::GetCompIndex(comp);
    ASSERT_TRUE(Ok(locked_->AddDefaultConfig(topConfig_, "top")));
    // An empty chain names the path of "top" itself, which the job gets as the path the stored
    // component sits in.
    ASSERT_TRUE(Ok(topConfig_->GetPathByHierarchyIndexes(root_, {})));
  }
  void TearDown() override {
    // The handles into the design are dropped before the design is closed.
    topConfig_.Reset();
    root_.Reset();
    locked_.Reset();
    snapshot_.Reset();
    (void)db_.ClosePellan();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    Model::TearDown();
  }

  // The single component occurrence of a path of a configuration.
  ContainerT<IComp const> Occurrence(const ContainerT<IConfig const>& config, const ListT<Index>& chain) {
    // The chain lists component indexes from the configuration's top block downwards: {} is the
    // top block, {s_} the block below S, {s_, m_} the block below M. The path must hold one
    // component, so the root of topConfig_ would not do: it has S and R1.
    ContainerT<IPath const> path;
    EXPECT_TRUE(Ok(config->GetPathByHierarchyIndexes(path, chain)));
    IteratorT<IComp const> comps;
    EXPECT_TRUE(Ok(path->GetIterComps(comps)));
    return comps.GetContainer();
  }
  void SetOcc(const ContainerT<IComp const>& occurrence, const char* name, const char* value) {
    MutableContainerT<IComp> locked;
    ASSERT_TRUE(Ok(LockerT<IComp>::Lock(occurrence, locked)));
    ASSERT_TRUE(Ok(locked->SetAttribute(name, value, eAttrType3)));
  }
  std::string GetOcc(const ContainerT<IComp const>& occurrence, const char* name) {
    std::string value;
    // A missing attribute reads as "-", which keeps it apart from one stored with an empty value.
    return occurrence->GetAttribute(name, value, eAttrType3) ? value : "-";
  }
  // The component serves as a carrier of the index; it belongs to no sheet, and the job runs
  // directly, without a queue.
  void Run(const Index& index) {
    component c;
    c.SetIndex(index);
    Q::MigratePathAttributesJob job(&c, snapshot_, root_);
    job.Execute();
  }

  std::string dir_;
  PellanPI db_;
  MutableContainerT<ISnapshot> locked_;
  ContainerT<ISnapshot const> snapshot_;
  MutableContainerT<IConfig> topConfig_;
  ContainerT<IPath const> root_;
  Index s_, m_, r1_;
};

TEST_F(MigratePaths, CopiesTheChildConfigurationsOccurrencesAtEveryDepth) {
  Run(s_);  // "mid" has no default configuration yet: nothing to copy
  // An empty index is what a component that was never stored has; the job must accept it without
  // throwing.
  Run(Index());
  Run(r1_);  // not hierarchical
  const ContainerT<IConfig const> top(topConfig_);
  EXPECT_EQ(GetOcc(Occurrence(top, {s_}), "VAL"), "-");

  // From here the same Run(s_) has a source to copy from, the default configuration of S's child
  // block.
  MutableContainerT<IConfig> midConfig;
  ASSERT_TRUE(Ok(locked_->AddDefaultConfig(midConfig, "mid")));
  const ContainerT<IConfig const> mid(midConfig);
  SetOcc(Occurrence(mid, {}), "VAL", "m");     // M as mid's top sees it
  SetOcc(Occurrence(mid, {m_}), "VAL", "u1");  // U1 below M
  Run(s_);
  // Paths are mapped by putting the stored component in front: mid's {} becomes top's {s_}, and
  // mid's {m_} becomes top's {s_, m_}. Hence "m" arrives one level down and "u1" two.
  EXPECT_EQ(GetOcc(Occurrence(top, {s_}), "VAL"), "m");
  EXPECT_EQ(GetOcc(Occurrence(top, {s_, m_}), "VAL"), "u1");
}

}  // namespace

// The database-backed sheet block: opening creates what is missing, the view
// lock decides writable or read-only (a second process holds it in a forked
// child), a failed creation is rolled back, and the lock goes with the block.
#include "dbload/pellan_block.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block_internal.h"
#include "dbstore/update_queue.h"
#include "dbload/sheet_range.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/cell.h"
#include "model/core/simple_object.h"
#include "dbload/sheet_fixture.h"
#include "support/fake_update_queue.h"

namespace {

using namespace Pellan;
using Qrl::Pellan::GetLoadSeams;
using Qrl::Pellan::LoadSeams;
using Qrl::Pellan::DataModel::PellanBlock;

// An action that notes its run and its end.
class NotingAction final : public Qrl::IUpdateAction {
 public:
  explicit NotingAction(std::vector<std::string>* log) : log_(log) {}
  // Writing to the log here lets a test tell a dropped action ("destroyed" without "run") from one
  // that is still kept (no entry). The log must therefore outlive every action that points to it.
  ~NotingAction() override { log_->push_back("destroyed"); }
  void Run() override { log_->push_back("run"); }

 private:
  std::vector<std::string>* log_;
};

// A queue that keeps the actions handed to it.
// Refuses the addition of configurations: a failure inside the creation.
class RefusingObserver final : public EventObserver {
 public:
  void OnBeforeAdd(const Index&, const Index&, int32_t kind, bool) override {
    // Only this kind is refused, so the block is already added when the failure strikes and there
    // is something to roll back. What is thrown is a plain string, yet the test below expects a
    // Result to leave OpenSheet.
    if (kind == eAddHierarchy) throw std::string("refused");
  }
};

class PellanBlockTest : public SheetTest {
 protected:
  // A failed query is reported by the EXPECT and then reads as "not locked", because the flag
  // starts as false. The lock details are filled in but not used.
  bool ViewLocked(const std::string& name, const std::string& sheet) {
    bool locked = false;
    LockInfo info;
    EXPECT_TRUE(Ok(ViewOf(name, sheet)->IsLocked(locked, info)));
    return locked;
  }
};

TEST_F(PellanBlockTest, OpeningANewNameCreatesBlockGroupAndViewFromTheSettings) {
  struct Case {
    int size, orientation;
    int32_t x2, y2;  // in memory units (100 to the inch)
  };
  // Orientation 1 swaps the sides of size 4, from 1100 x 800 to 800 x 1100, but size 10 with the
  // same orientation is still wider than high (4400 x 3400). The expected extents are thus listed
  // for each pair rather than derived.
  const Case cases[] = {{4, 0, 1100, 800}, {4, 1, 800, 1100}, {10, 1, 4400, 3400}};
  Open();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    SetSheetSettings(c.size, c.orientation);
    // Each case needs a name of its own: the settings shape a sheet when it is created, and a name
    // used before would find its sheet already there.
    const std::string name = "top" + std::to_string(n++);
    PellanBlock* b = OpenSheet(name, "1");
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->GetName(), name.c_str());
    EXPECT_FALSE(b->isReadOnly());
    int32_t x1, y1, x2, y2;
    b->GetExtents(x1, y1, x2, y2);
    EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{0, 0, c.x2, c.y2}));
    EXPECT_EQ(b->GetSheetSize(), c.size);
    // An opened sheet is also entered at the end of the global list of schematic blocks.
    EXPECT_EQ(q_dtypes[KIND_SCHEMATIC].blocks.back(), b);

    const ContainerT<IBlock const> dbBlock = Qrl::Pellan::FindBlockByName(snapshot_, name);
    BitContainerT<EBlockType> types;
    ASSERT_TRUE(Ok(dbBlock->GetType(types)));
    EXPECT_TRUE(types.Contains(eBlockTypeSheets) && types.Contains(eBlockTypeSchematic));
    ContainerT<IConfig const> config;
    EXPECT_TRUE(Ok(snapshot_->GetDefaultConfig(config, name)));
    EXPECT_EQ(b->GetIndex(), Qrl::Pellan::GetBlockIndex(dbBlock));
    EXPECT_GT(b->GetSheetId(), 0);
    EXPECT_FALSE(b->GetSheetGroupIndex().IsEmpty());
    EXPECT_FALSE(b->GetQrlViewIndex().IsEmpty());
    EXPECT_FALSE(b->GetPathIndex().IsEmpty());  // a top-level block has its path
    EXPECT_TRUE(ViewLocked(name, "1"));
  }

  // A second sheet of the same block gets its own group, id and view.
  PellanBlock* second = OpenSheet("top0", "2");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->GetSheetId(), opened_.front()->GetSheetId());
  EXPECT_NE(second->GetQrlViewIndex(), opened_.front()->GetQrlViewIndex());
}

TEST_F(PellanBlockTest, ABlockThatIsNoSheetBlockGivesNullAndNothingIsCreated) {
  Open();
  MutableContainerT<IBlock> other;
  ASSERT_TRUE(Ok(locked_->AddBlock(other, "sym", false)));
  // The type lacks eBlockTypeSheets, which the first test finds on blocks made by opening. The
  // block's name exists, so opening must refuse it by type, and the empty group list shows that it
  // did so without adding a sheet to it.
  ASSERT_TRUE(Ok(other->SetType({eBlockTypeSchematic})));
  EXPECT_EQ(OpenSheet("sym", "1"), nullptr);
  ListT<GroupInfo> groups;
  ASSERT_TRUE(Ok(other->GetListOwnedGroups(groups, eGroupTypeSheet)));
  EXPECT_TRUE(groups.empty());
}

TEST_F(PellanBlockTest, AFailureInsideTheCreationIsRolledBackBeforeItIsThrown) {
  Open();
  RefusingObserver refusing;
  ASSERT_TRUE(Ok(snapshot_->AddEventObserver(&refusing)));
  EXPECT_THROW(OpenSheet("top", "1"), Result);
  // The observer has to go before the name is opened again below, or that creation would be
  // refused too; it also lives on this test's stack and must not stay registered past it.
  ASSERT_TRUE(Ok(snapshot_->RemoveEventObserver(&refusing)));
  EXPECT_FALSE(snapshot_->IsTransactionActive());
  EXPECT_FALSE(Qrl::Pellan::FindBlockByName(snapshot_, "top").IsValid());  // the added block is gone
  // And the name can be opened afterwards.
  EXPECT_NE(OpenSheet("top", "1"), nullptr);
}

TEST_F(PellanBlockTest, TheViewLockGoesWithTheBlockAndReadOnlySwitchesGiveItUpAndTakeItBack) {
  Open();
  PellanBlock* b = OpenSheet("top", "1");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(ViewLocked("top", "1"));
  // A writable sheet collects its changes for the store.
  EXPECT_NE(dynamic_cast<Qrl::Pellan::SheetUpdateQueue*>(b->GetUpdateQueue()), nullptr);
  // The switch works on the open block: going read-only gives the lock up at once, and going back
  // has to win it again, which succeeds here because nobody else took it meanwhile.
  b->setReadOnly(true);
  EXPECT_TRUE(b->isReadOnly());
  EXPECT_FALSE(ViewLocked("top", "1"));
  b->setReadOnly(false);
  EXPECT_FALSE(b->isReadOnly());
  EXPECT_TRUE(ViewLocked("top", "1"));
  Free(b);
  EXPECT_FALSE(ViewLocked("top", "1"));

  // Opened read-only: no lock taken.
  PellanBlock* r = OpenSheet("top", "1", true);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->isReadOnly());
  EXPECT_FALSE(ViewLocked("top", "1"));
  EXPECT_EQ(dynamic_cast<Qrl::Pellan::SheetUpdateQueue*>(r->GetUpdateQueue()), nullptr);
}

TEST_F(PellanBlockTest, ASheetLockedByAnotherProcessOpensReadOnlyAndItsCorrectionsAreDropped) {
  // The sheet exists before the child starts; no connection crosses the fork.
  Open();
  ASSERT_NE(OpenSheet("top", "1"), nullptr);
  CloseAll();

  // Two one-way pipes set the order: the child sends one byte on "ready" once it has tried for the
  // lock, then blocks on "release" until the parent has finished its checks.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The byte stays 'x' unless every step down to the lock on the view succeeds, so a child that
    // could not take the lock fails the parent's assertion instead of letting the test go on
    // without a rival.
    char c = 'x';
    {
      // These objects sit in an inner scope so that their destructors run, giving up the view and
      // the connection, before _exit, which would skip them.
      PellanPI db;
      ContainerT<ISnapshot const> s;
      MutableContainerT<IBlockViewQrl> view;
      if (db.OpenPellan(ProjectData(path_, "child", false)) && db.GetSnapshotByName(s, "main")) {
        const ContainerT<IBlock const> b = Qrl::Pellan::FindBlockByName(s, "top");
        ListT<GroupInfo> groups;
        b->GetListOwnedGroups(groups, eGroupTypeSheet);
        ContainerT<IGroup const> group;
        ContainerT<IBlockViewQrl const> v;
        IUIDManager manager;
        if (!groups.empty() && s->GetUIDManager(manager) && manager.GetGroup(group, groups[0].index) &&
            IBlockViewQrl::Init(v, b, group) && LockerT<IBlockViewQrl>::Lock(v, view))
          c = 'L';
      }
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
    }
    // Leaving by _exit keeps the child from returning into the test runner and from running the
    // exit handlers and flushing the output buffers it inherited from the parent.
    _exit(0);
  }
  char c = 0;
  // This read blocks until the child has reported, so the opening below cannot run ahead of the
  // child's lock.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');

  std::vector<std::string> log;
  test_support::KeepingQueue* made = nullptr;
  // The seam yields one correction per load, which makes its fate visible: dropped with a
  // read-only sheet, handed to the queue of a writable one.
  GetLoadSeams().checkBusSignals = [&](block*, const LoadSeams::Snapshot&, Qrl::Pellan::ErrorCounter&,
                                       std::vector<std::unique_ptr<Qrl::IUpdateAction>>& out) {
    out.push_back(std::make_unique<NotingAction>(&log));
  };
  // "made" stays null until a queue is asked for, which is how the test sees that the read-only
  // opening asks for none.
  GetLoadSeams().makeSheetUpdateQueue = [&](const Qrl::Pellan::SheetQueueParts& parts) -> Qrl::IUpdateQueue* {
    EXPECT_FALSE(parts.view.IsEmpty());
    made = new test_support::KeepingQueue;
    return made;
  };
  Open();
  PellanBlock* b = OpenSheet("top", "1");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->isReadOnly());
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"destroyed"});  // dropped, never run
  std::string user = "?", host = "?";
  b->GetLockInfo(user, host);
  EXPECT_NE(user, "?");
  // A refused switch is not thrown; the block just stays read-only, so a caller has to ask
  // isReadOnly afterwards to learn the outcome.
  b->setReadOnly(false);  // still held by the child
  EXPECT_TRUE(b->isReadOnly());

  // Any byte will do, since the child only waits for the read to return. Waiting for its exit as
  // well makes sure its lock is gone before the next switch is tried.
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The child is gone: the lock can be had, and the sheet reloads writable
  // with its corrections handed to its new queue.
  log.clear();
  b->setReadOnly(false);
  EXPECT_FALSE(b->isReadOnly());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(b->GetUpdateQueue(), made);
  // One load made one correction, and the empty log shows that the queue holds it neither run nor
  // destroyed.
  EXPECT_EQ(made->actions.size(), 1u);
  EXPECT_TRUE(log.empty());
  Free(b);  // before the log its actions write to
}

TEST_F(PellanBlockTest, SheetMarksDecideReadOnlyAndReuse) {
  struct Case {
    const char* readOnlyMark;  // null: none
    const char* reuse;         // null: none
    bool readOnly, reuseFlag;
  };
  // The read-only mark is free text, shown to the user as it stands. The reuse mark is compared
  // with "true" without regard to case: "TRUE" sets the flag, "yes" does not.
  const Case cases[] = {
      {nullptr, nullptr, false, false}, {"kept by QA", nullptr, true, false}, {nullptr, "true", false, true},
      {nullptr, "yes", false, false},   {nullptr, "TRUE", false, true},
  };
  Open();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string name = "s" + std::to_string(n++);
    PellanBlock* first = OpenSheet(name, "1");
    ASSERT_NE(first, nullptr);
    // The first opening only creates the sheet. It is freed so that its view lock is gone, and the
    // marks are written before the second opening, which is the one that reads them.
    Free(first);
    const ContainerT<IBlock const> dbBlock = Qrl::Pellan::FindBlockByName(snapshot_, name);
    if (c.readOnlyMark != nullptr) {
      ListT<GroupInfo> groups;
      ASSERT_TRUE(Ok(dbBlock->GetListOwnedGroups(groups, eGroupTypeSheet)));
      MutableContainerT<IGroup> group;
      ContainerT<IGroup const> g = Qrl::Pellan::GetGroupByIndex(snapshot_, groups[0].index);
      ASSERT_TRUE(Ok(LockerT<IGroup>::Lock(g, group)));
      ASSERT_TRUE(Ok(group->SetAttribute(Qrl::Pellan::MangledName("__ReadOnlySheet"), c.readOnlyMark)));
    }
    // The reuse mark belongs to the block, unlike the read-only mark above, which is set on the
    // group of the single sheet.
    if (c.reuse != nullptr) {
      MutableContainerT<IBlock> lb = Qrl::Pellan::LockBlock(dbBlock);
      ASSERT_TRUE(Ok(lb->SetAttribute(Qrl::Pellan::MangledName("ReuseBlock"), c.reuse)));
    }
    std::vector<std::string> log;
    GetLoadSeams().makeSheetUpdateQueue = [](const Qrl::Pellan::SheetQueueParts&) -> Qrl::IUpdateQueue* {
      return new test_support::KeepingQueue;
    };
    PellanBlock* b = OpenSheet(name, "1");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->isReadOnly(), c.readOnly);
    EXPECT_EQ(b->ShowReadOnlyCustomMsg(), c.readOnlyMark != nullptr);
    if (c.readOnlyMark != nullptr) {
      EXPECT_EQ(b->GetReadOnlyCustomMsg(), c.readOnlyMark);
    }
    // The seam's queue must be there exactly when the sheet is writable; a sheet made read-only by
    // its mark gets none, just like one locked by somebody else.
    EXPECT_EQ(dynamic_cast<test_support::KeepingQueue*>(b->GetUpdateQueue()) != nullptr, !c.readOnly);
    EXPECT_EQ(b->GetIsReuse(), c.reuseFlag);
    // The seams outlast the round, so the hook is cleared to let the next round create its sheet
    // with the default queue.
    GetLoadSeams().makeSheetUpdateQueue = nullptr;
  }
}

TEST_F(PellanBlockTest, AttributeIdsCarryTheSheetIdAndReloadRereadsTheView) {
  Open();
  PellanBlock* b = OpenSheet("top", "1");
  ASSERT_NE(b, nullptr);
  const int sheetId = b->GetSheetId();
  b->SetLastAttributeId(7);
  // GetLastAttrId advances the counter from 7 to 8 and adds it to the sheet id shifted by 22 bits:
  // sheet 1 gives 4194304 + 8 = 4194312. The shift is done unsigned because ids from 512 up reach
  // the sign bit.
  EXPECT_EQ(b->GetLastAttrId().Value(), int32_t((uint32_t(sheetId) << 22) + 8));
  EXPECT_EQ(b->GetLastAttributeId(), 8);

  // A line added to the view appears after a reload; the extents stay.
  MutableContainerT<IBlockViewQrl> view = Qrl::Pellan::LockBlockView(ViewOf("top", "1"));
  MutableContainerT<ILineQrl> line;
  LineDataQrl data;
  data.points = {{0, 0}, {254000, 254000}};
  ASSERT_TRUE(Ok(view->AddLine(line, data)));
  const auto lines = [b] {
    return std::count_if(b->GetObjects().begin(), b->GetObjects().end(),
                         [](const object* o) { return o->GetType() == OBJ_LINE; });
  };
  // The line is already in the database, but the open block does not show it until Reload. The
  // total is noted so that objects left over from the first load would be noticed as well.
  const size_t before = b->GetObjects().size();
  EXPECT_EQ(lines(), 0);
  ASSERT_TRUE(b->Reload(false));
  EXPECT_EQ(lines(), 1);
  EXPECT_EQ(b->GetObjects().size(), before + 1);  // nothing doubled
  EXPECT_STREQ(b->GetName(), "top");
  EXPECT_EQ(b->GetSheetId(), sheetId);
  EXPECT_FALSE(b->isReadOnly());

  // A symbol block without a database Index counts no connected instances.
  block symbol(KIND_SYMBOL);
  EXPECT_EQ(b->GetNumPinInstanceConnections(&symbol, nullptr), 0);
}

TEST(PellanBlockLists, CommaListsAndIndexLists) {
  using Qrl::Pellan::DataModel::ParseIndexList;
  using Qrl::Pellan::DataModel::SplitCommaList;
  // The piece already present shows that the function appends and does not clear its output. Empty
  // pieces between, before and after commas are dropped, while the blank inside "b c" stays.
  std::vector<std::string> pieces{"kept"};
  SplitCommaList(pieces, ",a,,b c,");
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "b c"}));
  pieces.clear();
  SplitCommaList(pieces, "");
  EXPECT_TRUE(pieces.empty());

  std::vector<Index> indexes;
  // The empty piece is skipped, so five pieces give four indexes. "-1" wraps to the largest 64-bit
  // value, and the last number, 2 to the power 56, would be lost in a 32-bit parse.
  ParseIndexList(indexes, "0,5,,-1,72057594037927936");
  EXPECT_EQ(indexes, (std::vector<Index>{Index(0), Index(5), Index(~uint64_t(0)), Index(uint64_t(1) << 56)}));
}

TEST(PellanBlockExtents, EmptyBlocksKeepTheStartValuesAndObjectsWidenThem) {
  block b(KIND_SYMBOL);
  Qrl::Pellan::DataModel::ComputeBlockExtents(&b);
  int32_t x1, y1, x2, y2;
  b.GetExtents(x1, y1, x2, y2);
  // The start values are inverted, smallest at INT_MAX and largest at INT_MIN, so that the first
  // object replaces them all. Code using the extents must take x1 > x2 as "no extents" before
  // doing arithmetic on them.
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{INT_MAX, INT_MAX, INT_MIN, INT_MIN}));

  circle* c = new circle;
  c->SetPoints(q_alloc_points(1));
  c->GetPoints()->x = 10;
  c->GetPoints()->y = 20;
  // The circle counts with its radius: centre (10, 20) and radius 5 span 5 to 15 across and 15 to
  // 25 up. The box spans -3 to 0 and 40 to 41, so together they give (-3, 15) to (15, 41).
  c->SetRadius(5);
  b.InsertLast(c);
  simple_object* box = q_alloc_box();
  box->SetPoints(q_alloc_points(2));
  box->GetPoints()->x = -3;
  box->GetPoints()->y = 40;
  box->GetPoints()->next->x = 0;
  box->GetPoints()->next->y = 41;
  b.InsertLast(box);
  Qrl::Pellan::DataModel::ComputeBlockExtents(&b);
  b.GetExtents(x1, y1, x2, y2);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{-3, 15, 15, 41}));
}

}  // namespace

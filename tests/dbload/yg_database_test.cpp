// The block-list interface's database: open and close with one locked
// snapshot, the load entries' symbol search, block and path lookups and
// their hand-over to the later loaders, and the small exported functions.
#include "dbload/yg_database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbload/load_seams.h"
#include "dbload/yg_state_internal.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "os/os.h"
#include "platform/db/db_fixture.h"
#include "support/db_peer.h"

namespace {

using namespace Pellan;
using Qrl::Pellan::GetLoadSeams;
using Qrl::Pellan::GetYgState;
using Qrl::Pellan::LoadSeams;

bool SnapshotLockedBySomeone(const std::string& path, const std::string& name) {
  PellanPI other;
  ContainerT<ISnapshot const> snapshot;
  bool locked = false;
  LockInfo info;
  if (!other.OpenPellan(ProjectData(path, "probe", false)) || !other.GetSnapshotByName(snapshot, name) ||
      !snapshot->IsLocked(locked, info))
    ADD_FAILURE() << "cannot probe " << path;
  return locked;
}

class YgDatabase : public DbTest {
 protected:
  // Each test sets the seams it watches; the loaders' own come back after.
  void SetUp() override {
    DbTest::SetUp();
    saved_ = GetLoadSeams();
    GetLoadSeams() = LoadSeams();
  }
  void TearDown() override {
    GetLoadSeams() = saved_;
    try {
      ygClosePELLAN();
    } catch (const Result&) {
    }
    DbTest::TearDown();
  }

  LoadSeams saved_;

  // Definitions and a block made through a client of their own, before the
  // entries open the file.
  void Populate(const std::function<void(MutableContainerT<ISnapshot>&)>& fill) {
    PellanPI db;
    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    fill(locked);
    ASSERT_TRUE(Ok(db.ClosePellan()));
  }

  Index AddDefinition(MutableContainerT<ISnapshot>& s, const std::string& name, ECompType type) {
    MutableContainerT<IComp> definition;
    EXPECT_TRUE(Ok(s->AddCompDefinition(definition, "lib", name, "sym", {type})));
    Index index;
    EXPECT_TRUE(Ok(definition->GetIndex(index)));
    return index;
  }
};

TEST_F(YgDatabase, OpenLocksTheSnapshotAndCloseGivesEverythingUp) {
  // A missing snapshot is added.
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "work", "host", true));
  ASSERT_NE(GetYgState().database, nullptr);
  EXPECT_TRUE(GetYgState().snapshot.IsValid());
  EXPECT_FALSE(GetYgState().lockedSnapshot.IsEmpty());
  EXPECT_TRUE(ygClosePELLAN());
  EXPECT_EQ(FileChangeCounter(path_), 1u);  // the new file's tables and the snapshot in one commit
  EXPECT_EQ(GetYgState().database, nullptr);
  EXPECT_EQ(GetYgState().snapshotName, "work");  // kept
  EXPECT_FALSE(SnapshotLockedBySomeone(path_, "work"));
  EXPECT_TRUE(ygClosePELLAN());  // nothing open: nothing to do

  // Closed: the load entries refuse.
  try {
    ygBlockLoadPELLAN(0, nullptr, "top", 1, 0, nullptr);
    FAIL() << "no throw";
  } catch (const Result& r) {
    EXPECT_EQ(r.GetDescription(), "design database not open");
  }
  EXPECT_THROW(ygHierBlockLoadPELLAN(0, nullptr, "top", "1", nullptr, nullptr, 0, nullptr), Result);

  // An existing snapshot is found and locked.
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "work", "host", false));
  EXPECT_TRUE(SnapshotLockedBySomeone(path_, "work"));
  // A missing file without the create flag fails and leaves nothing open.
  ASSERT_TRUE(ygClosePELLAN());
  EXPECT_THROW(ygOpenPELLAN((dir_ + "/none.db").c_str(), "work", "host", false), Result);
  EXPECT_EQ(GetYgState().database, nullptr);
}

// A snapshot another client holds is waited for as a store waits for its
// locks: held past the lock time-out, the open fails naming the holder and
// leaves nothing open (the clock is the test's: only the pauses advance
// it); let go within it, the open succeeds.
TEST_F(YgDatabase, AnOpenWaitsForTheSnapshotAnotherClientHoldsThenNamesIt) {
  Populate([](MutableContainerT<ISnapshot>&) {});
  test_support::DbPeer other({"serve", path_});
  ASSERT_EQ(other.Ask("open"), "ok");
  ASSERT_EQ(other.Ask("lock snapshot"), "ok");
  static int64_t clock = 0, slept = 0;
  clock = slept = 0;
  os::SetClock([] { return int64_t(1000); }, [] { return clock; },
               [](int64_t ms) {
                 clock += ms;
                 slept += ms;
               });
  ::setenv("QRL_PELLAN_STORE_RETRIES", "300", 1);
  const Result kept = Thrown([&] { ygOpenPELLAN(path_.c_str(), "main", "host", false); });
  os::SetClock(nullptr, nullptr, nullptr);
  EXPECT_TRUE(Fails(kept, eCategoryLock, eCodeLockedElsewhere));
  EXPECT_NE(kept.GetDescription().find("(process " + std::to_string(other.Pid()) + ")"), std::string::npos)
      << kept.GetDescription();
  EXPECT_GT(slept, 300);
  EXPECT_LE(slept, 301);
  EXPECT_EQ(GetYgState().database, nullptr);

  ::setenv("QRL_PELLAN_STORE_RETRIES", "5000", 1);
  std::thread letGo([&] {
    ::usleep(100000);
    other.Ask("unlock");
  });
  EXPECT_NO_THROW(ygOpenPELLAN(path_.c_str(), "main", "host", false));
  letGo.join();
  ::unsetenv("QRL_PELLAN_STORE_RETRIES");
  EXPECT_FALSE(GetYgState().lockedSnapshot.IsEmpty());
}

TEST_F(YgDatabase, OpeningAgainClosesTheOpenDatabaseFirst) {
  const std::string second = dir_ + "/second.db";
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "one", "host", true));
  ASSERT_TRUE(ygOpenPELLAN(second.c_str(), "two", "host", true));
  EXPECT_FALSE(SnapshotLockedBySomeone(path_, "one"));
  EXPECT_TRUE(SnapshotLockedBySomeone(second, "two"));
  EXPECT_EQ(GetYgState().snapshotName, "two");
}

TEST_F(YgDatabase, AFailingCloseStillClosesAndThrowsTheFirstFailure) {
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "main", "host", true));
  // The lock given up behind the entries' back: their unlock fails.
  MutableContainerT<ISnapshot> copy = GetYgState().lockedSnapshot;
  ASSERT_TRUE(Ok(LockerT<ISnapshot>::UnLock(copy)));
  try {
    ygClosePELLAN();
    FAIL() << "no throw";
  } catch (const Result& r) {
    EXPECT_TRUE(Fails(r, eCategoryLock, eCodeNotLocked));
  }
  EXPECT_EQ(GetYgState().database, nullptr);
  EXPECT_TRUE(GetYgState().lockedSnapshot.IsEmpty());
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "main", "host", false));  // usable again
}

TEST_F(YgDatabase, SymbolsAreFoundByExactNameFirstThenByPrefix) {
  Index res20, res2, composite;
  Populate([&](MutableContainerT<ISnapshot>& s) {
    res20 = AddDefinition(s, "res.20", eCompTypeSymbol);
    res2 = AddDefinition(s, "res.2", eCompTypeSymbol);
    composite = AddDefinition(s, "top.1", eCompTypeHierarchical);
  });
  std::vector<Index> asked;
  std::vector<std::string> sheets;
  GetLoadSeams().loadComponentBlock = [&](const LoadSeams::Snapshot&, const Index& index) -> block* {
    asked.push_back(index);
    return nullptr;
  };
  GetLoadSeams().buildSheet = [&](const LoadSeams::Snapshot&, const LoadSeams::Path&, const std::string& name,
                                  const std::string& sheet, bool readOnly) -> block* {
    EXPECT_FALSE(readOnly);
    sheets.push_back(name + " " + sheet);
    return nullptr;
  };
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "main", "host", false));
  EXPECT_EQ(ygBlockLoadPELLAN(1, nullptr, "res", 2, 0, nullptr), nullptr);  // exact "res.2" over "res.20"
  EXPECT_EQ(ygBlockLoadPELLAN(1, nullptr, "res", 0, 0, nullptr), nullptr);  // first "res." prefix
  EXPECT_EQ(ygBlockLoadPELLAN(1, nullptr, "cap", 0, 0, nullptr), nullptr);  // none: no hand-over
  EXPECT_EQ(ygHierBlockLoadPELLAN(1, nullptr, "res", "20", nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(asked, (std::vector<Index>{res2, res20, res20}));

  // A composite opens its sheet; with a library under "(lib)_name".
  EXPECT_EQ(ygBlockLoadPELLAN(1, "lib", "top", 1, 0, nullptr), nullptr);
  EXPECT_EQ(sheets, std::vector<std::string>{"(lib)_top 1"});
  // With an empty sheet text even a composite loads as a symbol.
  EXPECT_EQ(ygHierBlockLoadPELLAN(1, nullptr, "top", "", nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(asked.back(), composite);
}

TEST_F(YgDatabase, SheetLoadsHandTheBuildOnAndANullForItsFailure) {
  Populate([&](MutableContainerT<ISnapshot>& s) {
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(s->AddBlock(top, "top", false)));
    MutableContainerT<IConfig> config;
    ASSERT_TRUE(Ok(s->AddDefaultConfig(config, "top")));
  });
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "main", "host", false));
  EXPECT_EQ(ygBlockLoadPELLAN(0, nullptr, "top", 3, 0, nullptr), nullptr);  // no sheet loader yet

  std::unique_ptr<block> built(q_alloc_block(0));
  bool pathGiven = false;
  GetLoadSeams().buildSheet = [&](const LoadSeams::Snapshot&, const LoadSeams::Path& path, const std::string& name,
                                  const std::string& sheet, bool) -> block* {
    pathGiven = path.IsValid();
    if (name != "top" || sheet != "3") throw Result::Failure(eCategoryModel, eCodeNotFound, "no such sheet");
    return built.get();
  };
  EXPECT_EQ(ygBlockLoadPELLAN(0, nullptr, "top", 3, 0, nullptr), built.get());
  EXPECT_TRUE(pathGiven);
  EXPECT_EQ(ygBlockLoadPELLAN(0, nullptr, "top", 4, 0, nullptr), nullptr);  // the build's failure
  EXPECT_EQ(ygBlockLoadPELLAN(0, nullptr, "other", 3, 0, nullptr), nullptr);
  EXPECT_FALSE(pathGiven);  // no block of that name: no path

  // The snapshot is looked up again by name: its failure reaches the caller.
  GetYgState().snapshotName = "gone";
  EXPECT_THROW(ygBlockLoadPELLAN(0, nullptr, "top", 3, 0, nullptr), Result);
}

TEST_F(YgDatabase, HierarchicalLoadsResolveThePathAndListTheirSheets) {
  Populate([&](MutableContainerT<ISnapshot>& s) {
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(s->AddBlock(top, "top", false)));
    MutableContainerT<IConfig> config;
    ASSERT_TRUE(Ok(s->AddDefaultConfig(config, "top")));
  });
  ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "main", "host", false));
  std::vector<std::string> resolved;
  GetLoadSeams().resolvePath = [&](const LoadSeams::Snapshot&, const std::string& topName, const std::string& path,
                                   const std::string& separator, int compType, ListT<Index>&) {
    resolved.push_back(topName + " " + path + " " + separator + " " + std::to_string(compType));
    return false;
  };
  block* built = q_alloc_block(0);
  int builds = 0;
  GetLoadSeams().buildPellanBlock = [&](const LoadSeams::Snapshot&, const LoadSeams::Path& path,
                                        const ContainerT<IBlock const>& dbBlock, const std::string& sheet,
                                        Qrl::IContentsFilter*, bool) -> block* {
    ++builds;
    EXPECT_TRUE(path.IsValid());
    EXPECT_TRUE(dbBlock.IsValid());
    EXPECT_EQ(sheet, "2");
    return built;
  };
  EXPECT_EQ(ygHierBlockLoadPELLAN(0, nullptr, "top", "2", "a/b/c", "design", 0, nullptr), built);
  EXPECT_EQ(resolved, std::vector<std::string>{"design a\\b\\c \\ 0"});
  EXPECT_EQ(builds, 1);
  // The sheet is listed as loaded (the list's reference) with the caller's.
  EXPECT_EQ(qjBlockInKindList(built), 1);
  EXPECT_EQ(built->GetRefCount(), 2);
  // No Indexes and no database block of the name: null. An empty path is
  // not resolved.
  EXPECT_EQ(ygHierBlockLoadPELLAN(0, nullptr, "other", "2", "", "ignored", 0, nullptr), nullptr);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(resolved.size(), 1u);

  // A sheet loaded already is answered with one more reference, unbuilt.
  GetLoadSeams().findLoadedSheet = [&](const LoadSeams::Snapshot&, const std::string& name, const std::string& sheet,
                                       const ListT<Index>& hierarchy) -> block* {
    return name == "top" && sheet == "2" && hierarchy.empty() ? built : nullptr;
  };
  EXPECT_EQ(ygHierBlockLoadPELLAN(0, nullptr, "top", "2", nullptr, nullptr, 0, nullptr), built);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(built->GetRefCount(), 3);
  EXPECT_EQ(q_free_block(built), 1);
  EXPECT_EQ(q_free_block(built), 2);  // the callers' last: it ends
}

TEST(YgFunctions, ParseNetIdFromLabel) {
  struct Case {
    const char* label;
    int expect;
  } cases[] = {{"$N12", 12}, {"$AN7", 7},  {"$N1x", -1}, {"N12", 0}, {"$12", 0},          {"$N", 0},
               {"", 0},      {"$", 0},     {"$NN3", -1}, {"$XYN0", 0}, {"$N2147483647", INT32_MAX},
               {"$N2147483648", -1}, {"$N99999999999999999999", -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseNetIdFromLabel(c.label), c.expect) << c.label;
  EXPECT_EQ(ParseNetIdFromLabel(nullptr), 0);
}

TEST(YgFunctions, DisplayTableVersionFlagAndTheOperationTable) {
  yg_q_objects[5].other_bits = 0x5A;
  EXPECT_FALSE(ygInitOldGlobals());
  EXPECT_EQ(yg_q_objects[0].name, "LINE");
  EXPECT_EQ(yg_q_objects[10].name, "WIRE");
  EXPECT_EQ(yg_q_objects[7].color, 0xFFFF00);
  EXPECT_EQ(yg_q_objects[5].StyleByte(), 1);
  EXPECT_EQ(yg_q_objects[5].other_bits, 0x5Au);  // only the style byte is written
  for (const Qrl::object_info& info : yg_q_objects) {
    EXPECT_EQ(info.visible, 1);
    EXPECT_EQ(info.line_thickness, 1);
  }
  std::string version;
  EXPECT_TRUE(ygGetVersion(version));
  EXPECT_EQ(version, "1.0");
  ygEnableOwnBlockAllocation();
  EXPECT_TRUE(ygOwnBlockAllocation());
  ygDisableOwnBlockAllocation();
  EXPECT_FALSE(ygOwnBlockAllocation());

  EXPECT_EQ(PeekYgInterface(), nullptr);
  IYgInterface* table = GetYgInterface();
  EXPECT_EQ(GetYgInterface(), table);
  EXPECT_EQ(PeekYgInterface(), table);
  EXPECT_THROW(table->Store(), Result);  // no database open
  EXPECT_THROW(table->CheckBlockGroup("top", 1), Result);  // no database open
  EXPECT_TRUE(table->Close());
  ReleaseYgInterface();
  EXPECT_EQ(PeekYgInterface(), nullptr);
}

}  // namespace

// Sheet and block-list queries of the open database, the block-list cache
// and its release, net renumbering from labels, and the bus contents.
#include "dbload/sheet_queries.h"

#include <gtest/gtest.h>

#include "dbload/design_fixture.h"
#include "dbload/yg_database.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/net.h"

namespace {

using namespace Pellan;

class SheetQueries : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    BuildDesign();
    MutableContainerT<IBlock> cell = AddBlock("(lib)_cell", {eBlockTypeSheets, eBlockTypeSchematic});
    AddSheet(cell, "2", "2");
    for (const char* label : {"VCC", "GND"}) {
      MutableContainerT<INet> n;
      ASSERT_TRUE(Ok(top_->AddNet(n, label, {eNetTypeSignal})));
    }
    top_.Reset();
    mid_.Reset();
    sheet1_.Reset();
    locked_.Reset();
    snapshot_.Reset();
    ASSERT_TRUE(Ok(db_.ClosePellan()));
    ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "main", "host", false));
  }
  void TearDown() override {
    ygClosePELLAN();
    DesignTest::TearDown();
  }
};

TEST_F(SheetQueries, SheetCountsNamesAndIds) {
  EXPECT_EQ(getSheetCount("top"), 2);
  EXPECT_EQ(getSheetCount("TOP"), 2);  // letter case ignored
  EXPECT_EQ(getSheetCount("nosuch"), 0);
  EXPECT_EQ(getSheetName("top", 5), "2");
  EXPECT_EQ(getSheetName("top", 9), "");
  EXPECT_EQ(getSheetName("nosuch", 1), "");

  std::set<std::string> names;
  std::set<int> ids;
  EXPECT_TRUE(getSheetNames("top", names));
  EXPECT_TRUE(getSheetIDs("top", ids));
  EXPECT_EQ(names, (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(ids, (std::set<int>{1, 5}));
  names.clear();
  ids.clear();
  EXPECT_TRUE(getSheetNames("ict", names));  // one sheet without groups
  EXPECT_TRUE(getSheetIDs("ict", ids));
  EXPECT_EQ(names, std::set<std::string>{"ICT"});
  EXPECT_EQ(ids, std::set<int>{-1});
  EXPECT_FALSE(getSheetNames("nosuch", names));
}

TEST_F(SheetQueries, HierarchicalQueriesReachTheChildBlock) {
  std::set<std::string> names;
  EXPECT_EQ(getHierBlockSheetCount("U1", "top"), 0);  // mid has no sheet groups
  EXPECT_TRUE(getHierBlockSheetNames("U1", "top", names));
  EXPECT_EQ(names, std::set<std::string>{"ICT"});
  EXPECT_FALSE(getHierBlockSheetNames("U3", "top", names));  // a leaf has no child block
  EXPECT_FALSE(getHierBlockSheetNames("U1", "nosuch", names));
}

TEST_F(SheetQueries, NetNamesAndBlockGroupChecks) {
  std::vector<std::string> nets{"kept"};
  getNetNames("top", nets);
  EXPECT_EQ(nets, (std::vector<std::string>{"kept", "VCC", "GND"}));
  EXPECT_TRUE(ygCheckBlockGroup("lib:cell", 2));
  EXPECT_TRUE(ygCheckBlockGroup("LIB:CELL", 2));
  EXPECT_FALSE(ygCheckBlockGroup("lib:cell", 3));
  EXPECT_TRUE(ygCheckBlockGroup("top", 1));
  EXPECT_TRUE(GetYgInterface()->CheckBlockGroup("top", 2));
  ReleaseYgInterface();
}

TEST(SheetQueriesClosed, QueriesOfAClosedDatabaseAnswerNothing) {
  std::set<std::string> names;
  EXPECT_EQ(getSheetCount("top"), 0);
  EXPECT_FALSE(getSheetNames("top", names));
  EXPECT_THROW(ygCheckBlockGroup("top", 1), Result);
}

TEST(YgBlockList, CachedBlocksAreSharedAndFreedTheNormalWay) {
  block* a = ygBlockLoad(0, "lib1", "sheet", 1, 0, nullptr);
  block* again = ygBlockLoad(0, "LIB1", "sheet", 1, 0, nullptr);  // libraries compare without case
  block* any = ygBlockLoad(0, nullptr, "sheet", 1, 0, nullptr);   // no library: the first of the name
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, again);
  EXPECT_EQ(a, any);
  // Another library's sheet of the same name is a block of its own (one
  // block would hold both libraries' files).
  block* other = ygBlockLoad(0, "lib2", "sheet", 1, 0, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, a);
  EXPECT_STREQ(other->GetLibrary(), "lib2");
  q_free_ref(other);  // the list's reference only
  block* b = ygBlockLoad(1, nullptr, "sym", 0, 0, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ygFirstBlock(), b);  // newest first
  EXPECT_EQ(ygNextBlock(), other);
  EXPECT_EQ(ygNextBlock(), a);
  EXPECT_EQ(ygNextBlock(), nullptr);

  // `a` is still held thrice by the caller, `b` only by its kind's list: the
  // release ends `b` and leaves `a` alive, out of its kind's list.
  q_free_ref(b);
  block* watched = b;
  Qrl::Model::TrackBlockPointer(&watched);
  ygFreeBlocks();
  EXPECT_EQ(watched, nullptr);
  Qrl::Model::UntrackBlockPointer(&watched);
  EXPECT_EQ(ygFirstBlock(), nullptr);
  EXPECT_FALSE(qjBlockInKindList(a));
  EXPECT_STREQ(a->GetName(), "sheet");
  q_free_block(a);
  q_free_block(a);
  q_free_block(a);

  // A block that ends elsewhere leaves no dangling entry behind.
  block* c = ygBlockLoad(0, nullptr, "other", 2, 0, nullptr);
  q_free_block(c);  // its last holder but the kind's list: it ends
  EXPECT_EQ(ygFirstBlock(), nullptr);
  ygFreeBlocks();
  ygClearBlockContainers();
}

TEST(YgBlockList, NetIdsComeFromLabelsThenTheNextFreeIds) {
  block b(KIND_SCHEMATIC);
  const char* labels[] = {"$N5", "VCC", nullptr, nullptr, "$N1x"};
  std::vector<net*> nets;
  for (const char* label : labels) {
    net* n = q_alloc_net();
    n->SetId(object::Id(label == nullptr ? 0 : 99));
    b.AddObject(n, false);
    if (label != nullptr) {
      text* t = q_alloc_label();
      t->SetValue(label);
      n->AddText(t);
    }
    nets.push_back(n);
  }
  EXPECT_EQ(ygReassignNetIds(&b, 3), -1);  // "$N1x" is malformed
  std::vector<int32_t> ids;
  for (net* n : nets) ids.push_back(n->GetId().Value());
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 4, 6, 7, 8}));
  EXPECT_EQ(b.GetLastObjectId(), 8);
}

TEST(YgBusContents, UpdatesReplaceAndClear) {
  ygUpdateBusContents("A", "a0,a1");
  ygCallUpdateBusContents("B", "b0");
  EXPECT_EQ(ygBusContentsStore().GetMap(), (std::map<std::string, std::string>{{"A", "a0,a1"}, {"B", "b0"}}));
  ygCallUpdateBusContents(std::map<std::string, std::string>{{"C", "c"}});
  EXPECT_EQ(ygBusContentsStore().GetMap(), (std::map<std::string, std::string>{{"C", "c"}}));
  ygCallClearBusContents();
  EXPECT_TRUE(ygBusContentsStore().GetMap().empty());
}

}  // namespace

// Hierarchy paths: names and instance ids resolved level by level into
// Indexes, rewritten with labels, and the failures that name the item where
// the walk ended.
#include "dbload/hierarchy_path.h"

#include <gtest/gtest.h>

#include <memory>

#include "dbload/design_fixture.h"

namespace {

using namespace Pellan;
using Qrl::PathResolver;

class HierarchyPath : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    BuildDesign();
  }
  void TearDown() override {
    db_.ClosePellan();
    DesignTest::TearDown();
  }
  std::string SingleSheetId(const Index& i) {
    return "$" + std::to_string(i.GetFirstWord()) + "I" + std::to_string(i.GetSecondWord() & 0xFFFFFF);
  }
};

TEST_F(HierarchyPath, PathsResolveIntoTheIndexesOfTheirInstances) {
  struct Case {
    std::string path;
    bool ok;
    std::vector<Index> indexes;
    std::string failedItem;  // named in the failure
  };
  const std::vector<Case> cases = {
      {"U1\\U2", true, {u1_, u2_}, ""},
      {"$1I7/" + SingleSheetId(u2_), true, {u1_, u2_}, ""},  // both separators given
      {"U3", true, {u3_}, ""},                                // a last leaf is fine
      {"U3\\U2", false, {u3_}, "U2"},                         // a leaf in the middle stops the walk
      {"U1\\U9", false, {u1_}, "U9"},
      {"$2I7", false, {}, "$2I7"},  // U1 is not on sheet "2"
      {"$1I8", true, {u3_}, ""},
      {"\\U1", false, {}, ""},  // the leading empty item matches nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ListT<Index> out;
    const Result r = PathResolver::getHierarchyIndexes(snapshot_, c.path, "top", "\\/", eCompTypeAny, out);
    EXPECT_EQ(r.IsSuccess(), c.ok) << r.GetDescription();
    EXPECT_EQ(out.Items(), c.indexes);
    if (!c.ok) {
      EXPECT_EQ(r.GetDescription(),
                "Problem while converting hierarchy path '" + c.path + "', with item '" + c.failedItem + "'");
    }
  }

  ListT<Index> out;
  const Result r = PathResolver::getHierarchyIndexes(snapshot_, "U1", "nosuch", "\\", eCompTypeAny, out);
  EXPECT_FALSE(r.IsSuccess());
  EXPECT_EQ(r.GetDescription(), "invalid top block");
}

TEST_F(HierarchyPath, ConvertedPathsCarryTheLabelsOfMatchedIds) {
  int count = -1;
  ListT<Index> out;
  EXPECT_EQ(PathResolver::convertHierarchyPath(snapshot_, "$1I7/" + SingleSheetId(u2_), "top", "/", eCompTypeAny,
                                               count, &out),
            "U1\\U2");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out.Items(), (std::vector<Index>{u1_, u2_}));

  // Unmatched items stay as they were; the walk stops at a leaf.
  EXPECT_EQ(PathResolver::convertHierarchyPath(snapshot_, "$1I9/U1/x", "top", "/", eCompTypeAny, count, nullptr),
            "$1I9\\U1\\x");
  EXPECT_EQ(count, 3);
  count = -1;
  EXPECT_EQ(PathResolver::convertHierarchyPath(snapshot_, "a/b", "nosuch", "/", eCompTypeAny, count, nullptr), "a/b");
  EXPECT_EQ(count, -1);
}

// A block whose instance search gives an entry without a view.
class ViewlessBlock final : public IBlock {
 public:
  Result FindComp(ListT<CompInfo>& found, const String& name, const BitContainerT<ESearchParams>&) const override {
    found = ListT<CompInfo>{CompInfo{"lib", name, {}}};
    return Result::Success();
  }
};

TEST_F(HierarchyPath, AnInstanceWithoutViewEntryIsNoMatch) {
  ContainerT<IBlock const> child;
  Index index;
  const ContainerT<IBlock const> block(std::make_shared<ViewlessBlock>());
  EXPECT_EQ(PathResolver::convertHierarchyPathItem(snapshot_, "U1", block, eCompTypeAny, child, index), "U1");
  EXPECT_TRUE(index.IsEmpty());
  EXPECT_TRUE(child.IsEmpty());
}

}  // namespace

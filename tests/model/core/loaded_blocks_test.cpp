// The loaded-block lists: their order, finding by name in that order while
// blocks come, go and are renamed, and changes that never read the block.
#include "model/core/loaded_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/model_fixture.h"
#include "runtime/kzstr.h"

namespace {

class LoadedBlocks : public model_test::Model {
 protected:
  void TearDown() override {
    list().clear();
    for (block* b : made_) delete b;
    Model::TearDown();
  }

  // The list of a kind no other code fills in these tests.
  static LoadedBlockList& list() { return q_dtypes[KIND_WIRELIST].blocks; }

  block* Make(const char* name, int sheet = 1) {
    block* b = new block(KIND_WIRELIST);
    if (name != nullptr) b->SetNameOwned(kzStringDup(name));
    b->SetSheetName(Qrl::SheetName(sheet));
    made_.push_back(b);
    return b;
  }

  static block* Named(const char* name) {
    return list().FindNamed(name, [](const block*) { return true; });
  }
  static block* Sheet(const char* name, int sheet) {
    return list().FindNamed(name, [sheet](const block* b) { return b->GetSheetId() == sheet; });
  }
  static std::vector<block*> Order() { return {list().begin(), list().end()}; }

  std::vector<block*> made_;
};

TEST_F(LoadedBlocks, NamesAreFoundInListOrderLetterCaseIgnored) {
  block* a1 = Make("Alpha", 1);
  block* a2 = Make("ALPHA", 2);
  block* front = Make("alpha", 2);
  block* other = Make("beta");
  block* unnamed = Make(nullptr);
  list().push_back(a1);
  list().push_back(a2);
  list().push_back(other);
  list().push_front(front);
  list().push_back(unnamed);
  EXPECT_EQ(Order(), (std::vector<block*>{front, a1, a2, other, unnamed}));
  EXPECT_EQ(Named("aLpHa"), front);
  EXPECT_EQ(Sheet("alpha", 1), a1);
  EXPECT_EQ(Sheet("alpha", 2), front);  // the front entry comes first
  EXPECT_EQ(Named("beta"), other);
  EXPECT_EQ(Named("gamma"), nullptr);
  EXPECT_EQ(Named(""), nullptr);  // a block without a name has none
  EXPECT_EQ(Named(nullptr), nullptr);
}

TEST_F(LoadedBlocks, RenamedAndClearedBlocksMoveInTheIndexOnly) {
  block* first = Make("one");
  block* second = Make("two");
  block* third = Make("two");
  list().push_back(first);
  list().push_back(second);
  list().push_back(third);
  // Renamed after the others were listed, it still comes first in its new
  // name's bucket, as in the list.
  first->SetNameOwned(kzStringDup("TWO"));
  EXPECT_EQ(Named("one"), nullptr);
  EXPECT_EQ(Named("two"), first);
  second->SetNameOwned(kzStringDup("three"));
  EXPECT_EQ(Sheet("two", 1), first);
  EXPECT_EQ(Named("three"), second);
  first->Clear();  // names gone: found no more, still listed
  EXPECT_EQ(Named("two"), third);
  EXPECT_EQ(Order(), (std::vector<block*>{first, second, third}));
}

TEST_F(LoadedBlocks, EntriesLeaveWithTheirIndex) {
  block* b = Make("dup");
  block* c = Make("dup");
  list().push_back(b);
  list().push_back(c);
  list().push_back(b);  // a block may stand twice
  EXPECT_TRUE(list().remove_first(b));
  EXPECT_EQ(Order(), (std::vector<block*>{c, b}));
  EXPECT_EQ(Named("dup"), c);
  list().erase(list().begin());
  EXPECT_EQ(Named("dup"), b);
  list().push_front(c);
  list().remove(b);
  EXPECT_FALSE(list().contains(b));
  EXPECT_FALSE(list().remove_first(b));
  EXPECT_EQ(Named("dup"), c);
  EXPECT_EQ(Order(), std::vector<block*>{c});

  LoadedBlockList other;
  block* d = Make("dee");
  other.push_back(d);
  list().swap(other);
  EXPECT_EQ(Named("dee"), d);
  EXPECT_TRUE(other.contains(c));
  EXPECT_EQ(other.FindNamed("dup", [](const block*) { return true; }), c);
  other.clear();
  EXPECT_TRUE(other.empty());
}

// A list outside the kinds' keeps a block that has gone: asking about it and
// taking it out compare the pointer only (the sanitizer sees any read).
TEST_F(LoadedBlocks, GoneBlocksAreTakenOutWithoutBeingRead) {
  LoadedBlockList other;
  block* b = new block(KIND_WIRELIST);
  b->SetNameOwned(kzStringDup("gone"));
  other.push_back(b);
  other.push_back(b);
  delete b;
  EXPECT_TRUE(other.contains(b));
  other.remove(b);
  EXPECT_FALSE(other.contains(b));
  EXPECT_EQ(other.FindNamed("gone", [](const block*) { return true; }), nullptr);
}

}  // namespace

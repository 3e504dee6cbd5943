// Sheets of the design database as loaded blocks: owned as sheets read from
// their files (listed, one reference per load, ended by the last
// q_free_block), answered again while loaded from the same open file, and
// holding the host's contents filter while they live.
#include "sheetfiles/load/db_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dbload/sheet_fixture.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/contents_filter.h"

namespace {

using Qrl::Pellan::GetLoadSeams;

struct Filter : Qrl::IContentsFilter {
  bool IsComponentFiltered(const ::Pellan::Index&, const ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>&,
                           const ::Pellan::IUIDManager&, const ::Pellan::ContainerT<::Pellan::IPath const>&,
                           bool&) override {
    return false;
  }
  bool GetComponentColor(const ::Pellan::Index&, int&) override { return false; }
  bool GetAttributeValue(const ::Pellan::Index&, const std::string&, std::string&) override { return false; }
  bool IsComponentMarked(const ::Pellan::Index&) override { return false; }
  bool FilterNetData(::Pellan::NetDataQrl&, const ::Pellan::IUIDManager&,
                     const ::Pellan::ContainerT<::Pellan::IPath const>&) override {
    return false;
  }
  bool IsComponentCrossed(const ::Pellan::Index&) override { return false; }
  bool GetMarkupColor(const ::Pellan::Index&, int&) override { return false; }
};

int g_made = 0;
int g_released = 0;

struct FilterFactory : Qrl::IInterfaceFactory {
  Qrl::IInterface* CreateInterface() override {
    ++g_made;
    return new Filter();
  }
  void ReleaseInterface(Qrl::IInterface* instance) override {
    ++g_released;
    delete instance;
  }
};

// The database block "top" made through a sheet of its own, kept open.
class DbBlocks : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    g_made = g_released = 0;
    Open();
    ASSERT_NE(OpenSheet("top", "1"), nullptr);
  }
  void TearDown() override {
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIContentsFilter);
    SheetTest::TearDown();
  }
};

TEST_F(DbBlocks, ASheetIsListedAnsweredAgainAndEndsWithItsFilterAtTheLastReference) {
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIContentsFilter, std::make_unique<FilterFactory>());
  block* b = qjBlockLoadPELLAN(snapshot_, {}, "top", "2", true);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->isReadOnly());
  EXPECT_EQ(qjBlockInKindList(b), 1);
  EXPECT_EQ(b->GetRefCount(), 2);  // the list's and the caller's
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(g_released, 0);

  // Loaded already: the same block for another caller, nothing built.
  EXPECT_EQ(qjBlockLoadPELLAN(snapshot_, {}, "TOP", "2", false), b);
  EXPECT_EQ(b->GetRefCount(), 3);
  EXPECT_EQ(g_made, 1);
  // Another sheet of the block is a block of its own.
  block* other = qjBlockLoadPELLAN(snapshot_, {}, "top", "3", false);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, b);
  EXPECT_EQ(g_made, 2);

  // The last caller's q_free_block ends it, and its filter goes back then.
  EXPECT_EQ(q_free_block(b), 1);
  EXPECT_EQ(g_released, 0);
  EXPECT_EQ(q_free_block(b), 2);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(q_free_block(other), 2);
  EXPECT_EQ(g_released, 2);
  // Ended, it is loaded anew.
  b = qjBlockLoadPELLAN(snapshot_, {}, "top", "2", false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(g_made, 3);
  EXPECT_EQ(q_free_block(b), 2);

  // Without a filter factory the block is built with none.
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIContentsFilter);
  b = qjBlockLoadPELLAN(snapshot_, {}, "top", "4", false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(g_made, 3);
  EXPECT_EQ(q_free_block(b), 2);
  // No builder or no snapshot: nothing.
  GetLoadSeams().buildPellanBlock = nullptr;
  EXPECT_EQ(qjBlockLoadPELLAN(snapshot_, {}, "top", "5", false), nullptr);
  EXPECT_EQ(qjBlockLoadPELLAN({}, {}, "top", "5", false), nullptr);
}

// Indexes repeat from file to file, and a closed file's handles read
// nothing: a sheet still loaded from a closed database, of the same file
// opened again or of its copy, is never answered for the file open now.
TEST_F(DbBlocks, ASheetOfAClosedDatabaseIsNotAnsweredAgain) {
  block* kept = qjBlockLoadPELLAN(snapshot_, {}, "top", "2", true);
  ASSERT_NE(kept, nullptr);
  CloseAll();
  const std::string original = path_;
  for (const char* file : {"design.db", "copy.db"}) {
    SCOPED_TRACE(file);
    path_ = dir_ + "/" + file;
    if (path_ != original) std::filesystem::copy_file(original, path_);
    Open();
    block* b = qjBlockLoadPELLAN(snapshot_, {}, "top", "2", true);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, kept);
    EXPECT_EQ(qjBlockLoadPELLAN(snapshot_, {}, "top", "2", true), b);
    EXPECT_EQ(q_free_block(b), 1);
    EXPECT_EQ(q_free_block(b), 2);
    CloseAll();
  }
  EXPECT_EQ(q_free_block(kept), 2);
}

}  // namespace

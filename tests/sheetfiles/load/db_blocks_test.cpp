// Blocks of the design database: the database loader in the block loaders'
// place while its own block allocation is on, database sheets answered from
// memory or built with the host's contents filter, which lives as long as
// its block.
#include "sheetfiles/load/db_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dbload/load_seams.h"
#include "dbload/yg_database.h"
#include "dbload/yg_state_internal.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/contents_filter.h"
#include "platform/db/db_fixture.h"
#include "sheetfiles/load/block_loader.h"

namespace {

using Qrl::Pellan::GetLoadSeams;
using Qrl::Pellan::LoadSeams;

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

class DbBlocks : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    saved_ = GetLoadSeams();
    g_made = g_released = 0;
    ASSERT_TRUE(ygOpenPELLAN(path_.c_str(), "work", "host", true));
  }
  void TearDown() override {
    ygDisableOwnBlockAllocation();
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIContentsFilter);
    GetLoadSeams() = saved_;  // the seams the program installed, the loader's own among them
    ygClosePELLAN();
    for (dtype& kind : q_dtypes) {
      while (!kind.blocks.empty()) {
        kind.blocks.front()->SetRefCount(1);
        q_free_block(kind.blocks.front());
      }
    }
    DbTest::TearDown();
  }

  LoadSeams saved_;
};

TEST_F(DbBlocks, SheetBlockKeepsItsFilterWhileItLives) {
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIContentsFilter, std::make_unique<FilterFactory>());
  int builds = 0;
  Qrl::IContentsFilter* given = nullptr;
  bool readOnlyGiven = false;
  GetLoadSeams().buildPellanBlock = [&](const LoadSeams::Snapshot& snapshot, const LoadSeams::Path&,
                                        const ::Pellan::ContainerT<::Pellan::IBlock const>&, const std::string& sheet,
                                        Qrl::IContentsFilter* filter, bool readOnly) -> block* {
    ++builds;
    EXPECT_TRUE(snapshot.IsValid());
    given = filter;
    readOnlyGiven = readOnly;
    return new_block(nullptr, KIND_SCHEMATIC, "", "top", std::stoi(sheet));
  };
  const auto snapshot = Qrl::Pellan::GetYgState().snapshot;
  block* b = qjBlockLoadPELLAN(snapshot, {}, "top", "2", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(builds, 1);
  EXPECT_NE(given, nullptr);
  EXPECT_TRUE(readOnlyGiven);
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(g_released, 0);
  // Loaded already: answered as it is.
  EXPECT_EQ(qjBlockLoadPELLAN(snapshot, {}, "TOP", "2", false), b);
  EXPECT_EQ(builds, 1);
  // The database loader finds it through its seam too.
  ASSERT_TRUE(GetLoadSeams().findInMemory);
  EXPECT_EQ(GetLoadSeams().findInMemory(KIND_SCHEMATIC, "top", "2"), b);
  EXPECT_EQ(GetLoadSeams().findInMemory(KIND_SCHEMATIC, "top", "3"), nullptr);

  // The block ends: its filter goes back at the next build.
  q_free_block(b);
  block* other = qjBlockLoadPELLAN(snapshot, {}, "top", "3", false);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(g_made, 2);

  // Without a filter factory the block is built with none.
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIContentsFilter);
  ASSERT_NE(qjBlockLoadPELLAN(snapshot, {}, "top", "4", false), nullptr);
  EXPECT_EQ(given, nullptr);
  // No builder or no snapshot: nothing.
  GetLoadSeams().buildPellanBlock = nullptr;
  EXPECT_EQ(qjBlockLoadPELLAN(snapshot, {}, "top", "5", false), nullptr);
  EXPECT_EQ(qjBlockLoadPELLAN({}, {}, "top", "5", false), nullptr);
}

}  // namespace

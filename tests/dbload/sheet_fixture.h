// A design database with the built-in settings (two sheet sizes set) for the
// tests that open database sheets: opening, freeing and the views of sheets.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "model/core/globals.h"
#include "os/os.h"
#include "platform/db/db_fixture.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"

// Runs each test with its own home and work directories, two known sheet sizes and helpers that
// open sheets from one snapshot. SetUp saves the load seams, current directory and ZRB_HOME, which
// belong to the whole process, and TearDown puts them back. Open() must come before OpenSheet(),
// GroupOf() and ViewOf(), since these read snapshot_. Sheets from OpenSheet() stay in opened_
// until Free() or CloseAll() deletes them.
class SheetTest : public DbTest {
 protected:
  static constexpr int32_t kInch = 2540000;  // settings and database units per inch

  void SetUp() override {
    DbTest::SetUp();
    savedSeams_ = Qrl::Pellan::GetLoadSeams();
    // The built-in settings (empty setting levels) with two sheet sizes.
    std::filesystem::create_directories(dir_ + "/home");
    std::filesystem::create_directories(dir_ + "/work");
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_ + "/work");
    if (const char* home = os::GetEnv("ZRB_HOME")) oldHome_ = home;
    os::SetEnv("ZRB_HOME", (dir_ + "/home").c_str());
    Qrl::iAppConfiguration& settings = Qrl::iAppConfiguration::Instance();
    ASSERT_TRUE(settings.Load());
    // Sizes are stored as decimal strings in database units: 11 by 8 inches becomes "27940000" and
    // "20320000".
    ASSERT_TRUE(settings.SetDefaultValue(Qrl::iAppConfigurationUtils::SizeIndexName(4),
                                         {std::to_string(11 * kInch), std::to_string(8 * kInch)}));
    ASSERT_TRUE(settings.SetDefaultValue(Qrl::iAppConfigurationUtils::SizeIndexName(10),
                                         {std::to_string(44 * kInch), std::to_string(34 * kInch)}));
    SetSheetSettings(4, 0);
  }
  void TearDown() override {
    CloseAll();
    // A derived fixture may install lambdas that capture its this pointer, so they must not
    // outlive the test.
    Qrl::Pellan::GetLoadSeams() = savedSeams_;
    std::filesystem::current_path(oldCwd_);
    // oldHome_ stays empty when GetEnv gave null; the variable is then removed, not set to an
    // empty string.
    if (oldHome_.empty()) os::UnsetEnv("ZRB_HOME");
    else os::SetEnv("ZRB_HOME", oldHome_.c_str());
    DbTest::TearDown();
  }

  void SetSheetSettings(int size, int orientation) {
    Qrl::iAppConfiguration::Instance().SetDefaultValue("SHEETSIZE", {std::to_string(size)});
    Qrl::iAppConfiguration::Instance().SetDefaultValue("ORIENTATION", {std::to_string(orientation)});
  }
  void Open() {
    db_ = std::make_unique<Pellan::PellanPI>();
    OpenMain(*db_, snapshot_, locked_);
  }
  // Releases in reverse order of use: sheets, then both snapshot containers, then the database.
  // The loop ends because Free() erases the pointer it is given. The db_ check covers a test that
  // never called Open().
  void CloseAll() {
    while (!opened_.empty()) Free(opened_.back());
    locked_.Reset();
    snapshot_.Reset();
    if (db_) db_->ClosePellan();
    db_.reset();
  }
  Qrl::Pellan::DataModel::PellanBlock* OpenSheet(const std::string& name, const std::string& sheet,
                                                 bool readOnly = false) {
    auto* b = Qrl::Pellan::DataModel::PellanBlock::OpenSchematicBlock(snapshot_, {}, name, sheet, readOnly);
    if (b != nullptr) opened_.push_back(b);
    return b;
  }
  // Takes the block out of both lists before deleting it, so CloseAll() cannot delete it twice and
  // q_dtypes keeps no dangling pointer.
  void Free(Qrl::Pellan::DataModel::PellanBlock* b) {
    std::erase(opened_, b);
    q_dtypes[KIND_SCHEMATIC].blocks.remove(static_cast<block*>(b));
    delete b;
  }
  // The block must exist, as b is used unchecked. An unknown sheet name gives an empty container.
  Pellan::ContainerT<Pellan::IGroup const> GroupOf(const std::string& name, const std::string& sheet) {
    const Pellan::ContainerT<Pellan::IBlock const> b = Qrl::Pellan::FindBlockByName(snapshot_, name);
    Pellan::ListT<Pellan::GroupInfo> groups;
    EXPECT_TRUE(Ok(b->GetListOwnedGroups(groups, Pellan::eGroupTypeSheet)));
    for (const Pellan::GroupInfo& g : groups)
      if (g.name == sheet) return Qrl::Pellan::GetGroupByIndex(snapshot_, g.index);
    return {};
  }
  Pellan::ContainerT<Pellan::IBlockViewQrl const> ViewOf(const std::string& name, const std::string& sheet) {
    Pellan::ContainerT<Pellan::IBlockViewQrl const> view;
    // A failed Init marks the test as failed but does not stop it, so the caller still receives
    // view.
    EXPECT_TRUE(Ok(Pellan::IBlockViewQrl::Init(view, Qrl::Pellan::FindBlockByName(snapshot_, name),
                                               GroupOf(name, sheet))));
    return view;
  }

  std::unique_ptr<Pellan::PellanPI> db_;
  Pellan::ContainerT<Pellan::ISnapshot const> snapshot_;
  Pellan::MutableContainerT<Pellan::ISnapshot> locked_;
  std::vector<Qrl::Pellan::DataModel::PellanBlock*> opened_;
  std::filesystem::path oldCwd_;
  std::string oldHome_;
  Qrl::Pellan::LoadSeams savedSeams_;
};

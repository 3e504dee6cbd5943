// A composite symbol whose design has no block of its name gets a child
// block built from its sheet files: one sheet group and view per file up to
// the first missing number, each sheet stored and handed to the host's
// attribute migrator, which may refuse it. An unreadable file stops the
// import with its name and nothing is written for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbload/component_converter.h"
#include "dbload/db_access.h"
#include "model/core/host_interfaces.h"
#include "model/nets/pin.h"
#include "platform/db/db_fixture.h"
#include "platform/registry/interface_manager.h"
#include "runtime/kzstr.h"
#include "sheetfiles/load/project_fixture.h"

namespace {

using namespace Pellan;

// Sheets writes this text unless a test passes its own, so a test that needs an unreadable file
// has to supply the text itself.
const char kSheet[] = "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nT 20 20 10 0 5 HELLO\nE\n";

// Records the calls; refuses the sheet numbered `refuse`.
struct Migrator : Qrl::IAttributeMigrator {
  // Gives back the type the text already reports, so this migrator asks for no change of type and
  // records nothing.
  Qrl::DataModel::PropertyType MigratePropertyType(const text* a, const text::textValue&,
                                                   Qrl::IConstraintPropertyManager*,
                                                   Qrl::PropertyDefinitionTable*) override {
    return a->GetPropType();
  }
  void PrepareSheet(block* sheet, int mode) override {
    calls.push_back("prepare " + std::to_string(sheet->GetSheetId()) + " " + std::to_string(mode));
  }
  void MigrateSheet(const MutableContainerT<IBlock>& child, const ContainerT<ISnapshot const>&, block* sheet,
                    Qrl::IUpdateQueue* queue) override {
    // The suffixes turn the arguments into text: " locked" needs a valid child handle and "
    // stored" a queue that is not null, so "migrate 1 locked stored" proves that both were passed.
    calls.push_back("migrate " + std::to_string(sheet->GetSheetId()) + (child.IsValid() ? " locked" : "") +
                    (queue != nullptr ? " stored" : ""));
  }
  bool AcceptSheet(const MutableContainerT<IBlock>&, block* sheet, std::string& message) override {
    // With refuse at 0 no sheet is turned down, as the sheets in these tests are numbered from 1.
    if (sheet->GetSheetId() != refuse) return true;
    message = "sheet refused";
    return false;
  }
  // Static because the factory makes the objects and the tests never hold one; the record and the
  // setting must outlive any single instance.
  static inline std::vector<std::string> calls;
  static inline int refuse = 0;
};

// Pairs new with delete, so ReleaseInterface must only be given what CreateInterface returned.
struct MigratorFactory : Qrl::IInterfaceFactory {
  Qrl::IInterface* CreateInterface() override { return new Migrator(); }
  void ReleaseInterface(Qrl::IInterface* i) override { delete i; }
};

// Gives each test its own design database in the temporary project, with one snapshot called
// "main". Tests write sheet files with Sheets, run Convert on a symbol from Composite, then read
// the result back through Child and Groups.
class CompositeImport : public load_test::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    dbPath_ = temp_ + "/design.db";
    ASSERT_TRUE(Ok(db_.OpenPellan(ProjectData(dbPath_, "test", true))));
    // The writable handle lives only until SetUp returns; the tests work through the read handle
    // that is then looked up by name.
    MutableContainerT<ISnapshot> locked;
    ASSERT_TRUE(Ok(db_.AddSnapshot(locked, "main")));
    ASSERT_TRUE(Ok(db_.GetSnapshotByName(snapshot_, "main")));
    // Static members keep their values from one test to the next, so both are reset here.
    Migrator::calls.clear();
    Migrator::refuse = 0;
  }
  void TearDown() override {
    // The manager is a single shared instance, so a factory left registered would also serve the
    // tests that expect none. This runs for those tests too.
    Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIAttributeMigrator);
    // The snapshot handle is let go before the database it came from is closed.
    snapshot_.Reset();
    (void)db_.ClosePellan();
    Project::TearDown();
  }

  // The composite symbol PRIM:cpu with one pin.
  std::unique_ptr<block> Composite() {
    auto b = std::make_unique<block>(KIND_SCHEMATIC);
    // The block takes over the strings it is given here, hence a fresh duplicate for the name and
    // for the library.
    b->SetNameOwned(kzStringDup("cpu"));
    b->SetLibraryOwned(kzStringDup("PRIM"));
    b->SetSheetName(Qrl::SheetName("1"));
    pin* p = q_alloc_pin();
    p->SetId(1);
    b->AddObject(p, false);
    return b;
  }
  void Sheets(std::initializer_list<int> numbers, const char* text = kSheet) {
    for (int n : numbers) Write(P("prim/sch/cpu." + std::to_string(n)), text);
  }
  // Converts (rewriting a definition left by an earlier case); the text
  // thrown, or "".
  std::string Convert(block* symbol) {
    // A failed conversion arrives as a thrown std::string, and index_ then keeps its earlier
    // value. An exception of another type is not caught and fails the test.
    try {
      index_ = Qrl::ConvertComponentBlock(snapshot_, symbol, true, true);
    } catch (const std::string& s) {
      return s;
    }
    return "";
  }
  // The child's name is built from the library and the symbol: PRIM and cpu give "(PRIM)_cpu".
  ContainerT<IBlock const> Child() { return Qrl::Pellan::FindBlockByName(snapshot_, "(PRIM)_cpu"); }
  // Returns no names when there is no child block. For each sheet group it also opens the view of
  // the child in that group, so a group without its view fails the test even if the names match.
  std::vector<std::string> Groups() {
    std::vector<std::string> names;
    const ContainerT<IBlock const> child = Child();
    if (!child.IsValid()) return names;
    ListT<GroupInfo> groups;
    EXPECT_TRUE(Ok(child->GetListOwnedGroups(groups, eGroupTypeSheet)));
    for (const GroupInfo& g : groups) {
      ContainerT<IBlockViewQrl const> view;
      EXPECT_TRUE(Ok(IBlockViewQrl::Init(view, child, Qrl::Pellan::GetGroupByIndex(snapshot_, g.index))));
      names.push_back(g.name);
    }
    return names;
  }

  PellanPI db_;
  std::string dbPath_;
  ContainerT<ISnapshot const> snapshot_;
  Index index_;
};

TEST_F(CompositeImport, SheetsUpToTheFirstMissingNumberBecomeTheChildBlock) {
  // File 3 is absent, so the search ends there and cpu.4 is never taken in, though it exists.
  Sheets({1, 2, 4});
  auto symbol = Composite();
  ASSERT_EQ(Convert(symbol.get()), "");
  EXPECT_EQ(Groups(), (std::vector<std::string>{"1", "2"}));
  ContainerT<IBlock const> linked;
  // The link is checked on both sides: first in the stored definition, then in the symbol held in
  // memory.
  ASSERT_TRUE(Ok(Qrl::Pellan::GetCompByIndex(snapshot_, index_)->GetChildBlock(linked)));
  EXPECT_EQ(Qrl::Pellan::GetBlockIndex(linked), Qrl::Pellan::GetBlockIndex(Child()));
  EXPECT_EQ(symbol->GetChildBlockIndex(), Qrl::Pellan::GetBlockIndex(Child()));
  EXPECT_EQ(symbol->GetCompositeType(), block::CT_SCHEMATIC);
  bool top = false;
  ASSERT_TRUE(Ok(Child()->IsTopLevel(top)));
  EXPECT_TRUE(top);

  // A second conversion links the block it finds; nothing is imported again.
  auto again = Composite();
  // Registered only after the first conversion, so a recorded call could come only from the second
  // one importing sheets again.
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIAttributeMigrator, std::make_unique<MigratorFactory>());
  ASSERT_EQ(Convert(again.get()), "");
  EXPECT_TRUE(Migrator::calls.empty());
  EXPECT_EQ(again->GetChildBlockIndex(), Qrl::Pellan::GetBlockIndex(Child()));
}

TEST_F(CompositeImport, TheMigratorSeesEachStoredSheetAndMayRefuseOne) {
  Sheets({1, 2, 3});
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIAttributeMigrator, std::make_unique<MigratorFactory>());
  // Sheet 3 has a readable file too; the absence of "prepare 3 1" below shows that the refusal of
  // sheet 2 ends the loop.
  Migrator::refuse = 2;
  auto symbol = Composite();
  EXPECT_EQ(Convert(symbol.get()), "sheet refused");
  EXPECT_EQ(Migrator::calls, (std::vector<std::string>{"prepare 1 1", "migrate 1 locked stored", "prepare 2 1",
                                                        "migrate 2 locked stored"}));
  // What was written before the refusal stays; the definition has no child.
  EXPECT_EQ(Groups(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(CompositeImport, AnUnreadableSheetStopsTheImportNamingItAndWritesNothingForIt) {
  struct Case {
    std::vector<int> good;
    int bad;
    std::vector<std::string> groups;
  };
  // The order of the cases matters. The first fails on sheet 1 and leaves no block, so the second
  // still has something to import; after a case that left a block, the conversion would just link
  // it. The second case also puts a readable cpu.1 in place of the bad one.
  for (const Case& c : {Case{{}, 1, {}}, Case{{1}, 2, {"1"}}}) {
    for (int n : c.good) Sheets({n});
    Sheets({c.bad}, "this is not a sheet\n");
    auto symbol = Composite();
    // Keeps what the failed read prints out of the test output; the captured text is not checked.
    testing::internal::CaptureStdout();
    const std::string message = Convert(symbol.get());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(message.find("PRIM:cpu." + std::to_string(c.bad)), std::string::npos) << message;
    EXPECT_EQ(Groups(), c.groups) << c.bad;
    EXPECT_EQ(Child().IsValid(), !c.groups.empty()) << c.bad;
    ReleaseLoaded();
  }
}

TEST_F(CompositeImport, NoSheetFileNoChildBlock) {
  auto symbol = Composite();
  ASSERT_EQ(Convert(symbol.get()), "");
  EXPECT_FALSE(Child().IsValid());
  ContainerT<IBlock const> linked;
  // The symbol is still converted, so index_ leads to a stored definition, and asking that for its
  // child reports failure.
  EXPECT_FALSE(Qrl::Pellan::GetCompByIndex(snapshot_, index_)->GetChildBlock(linked).IsSuccess());
}

}  // namespace

// The design store of the block-list interface: sheets into database blocks
// with their groups and views (reused on a second store), symbols into
// definitions, top-level marks and plain names, a failed sheet that does not
// stop the others, and the built-in project data registered only for the
// call.
#include "dbstore/yg_store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/sheet_queries.h"
#include "dbload/sheet_range.h"
#include "dbload/yg_block_list_internal.h"
#include "dbload/yg_database.h"
#include "dbload/yg_state_internal.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "dbstore/removal_jobs.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/host_interfaces.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "os/os.h"
#include "platform/db/db_fixture.h"
#include "platform/db/objects_impl.h"
#include "platform/db/session.h"
#include "sheetfiles/io/sheet_reader.h"
#include "support/canonical_design.h"
#include "support/child_process.h"
#include "support/db_peer.h"
#include "support/store_job_maker_scope.h"

namespace {

using namespace Pellan;
namespace Q = Qrl::Pellan;

// Fails the store of every sheet holding a line of id 99, and notes what
// "IProjectData" answers while a store runs.
class Probe : public Q::StoreJobMaker {
 public:
  void VisitObject(Q::SheetStoreVisitor&, Q::VisitPass pass, object* o) override {
    if (pass != Q::VisitPass::kTextsGraphics) return;
    Qrl::InterfacePtr<Qrl::IProjectData> project(Qrl::kIProjectData);
    busContents = project ? project->GetBusContents() : nullptr;
    if (o->GetType() == OBJ_LINE && o->GetId().Value() == 99) throw std::string("refused");
  }
  Qrl::BusContents* busContents = nullptr;
};

class HostProjectData : public Qrl::IProjectData, public Qrl::IInterfaceFactory {
 public:
  Qrl::ProjectSettings* GetProjectSettings() override { return nullptr; }
  Qrl::BusContents* GetBusContents() override { return &contents; }
  Qrl::PropertyDefinitionTable* GetPropertyDefinitions() override { return nullptr; }
  Qrl::IInterface* CreateInterface() override { return this; }
  void ReleaseInterface(Qrl::IInterface*) override {}
  Qrl::BusContents contents;
};

// Forwards to a factory the test keeps.
class Forward : public Qrl::IInterfaceFactory {
 public:
  explicit Forward(Qrl::IInterfaceFactory* to) : to_(to) {}
  Qrl::IInterface* CreateInterface() override { return to_->CreateInterface(); }
  void ReleaseInterface(Qrl::IInterface* i) override { to_->ReleaseInterface(i); }

 private:
  Qrl::IInterfaceFactory* to_;
};

bool ProjectDataRegistered() { return Qrl::InterfaceManager::Instance().HasFactory(Qrl::kIProjectData); }

class YgStore : public model_test::Model {
 protected:
  void SetUp() override {
    Model::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "ygstore-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    Q::AddStoreJobMaker(&probe_);
    ASSERT_TRUE(ygOpenPELLAN((dir_ + "/design.db").c_str(), "main", "host", true));
  }
  void TearDown() override {
    Q::RemoveStoreJobMaker(&probe_);
    ygClosePELLAN();
    ygFreeBlocks();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    Model::TearDown();
  }

  // A block of the host's list (its reference stays with the list).
  block* Listed(int kind, const char* library, const char* name, int sheet) {
    block* b = ygBlockLoad(kind, library, name, sheet, 0, nullptr);
    q_free_ref(b);
    return b;
  }
  static void AddLine(block* b, int id) {
    simple_object* line = q_alloc_line();
    line->SetId(id);
    b->AddObject(line, false);
  }

  // Runs the store with its notes captured.
  bool Store(std::string* notes = nullptr) {
    testing::internal::CaptureStdout();
    bool stored = false;
    try {
      stored = ygStore();
    } catch (...) {
      const std::string out = testing::internal::GetCapturedStdout();
      if (notes) *notes = out;
      throw;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (notes) *notes = out;
    return stored;
  }

  ContainerT<ISnapshot const> Snapshot() const { return ContainerT<ISnapshot const>(Q::GetYgState().lockedSnapshot); }
  // The file's content version, and the one its last flattening left.
  int64_t ContentVersion() const {
    int64_t v = -1;
    EXPECT_TRUE(Ok(Snapshot()->GetContentVersion(v)));
    return v;
  }
  int64_t Flattened() const {
    int64_t v = -1;
    EXPECT_TRUE(Ok(Snapshot()->GetMark("flattened", v)));
    return v;
  }
  ContainerT<IBlock const> Block(const std::string& name) const { return Q::FindBlockByName(Snapshot(), name); }
  // The block's sheet groups, each with whether it has a view.
  std::vector<std::string> Sheets(const std::string& name) const {
    std::vector<std::string> out;
    const ContainerT<IBlock const> b = Block(name);
    ListT<GroupInfo> groups;
    EXPECT_TRUE(Ok(b->GetListOwnedGroups(groups, eGroupTypeSheet)));
    for (const GroupInfo& g : groups) {
      ContainerT<IBlockViewQrl const> view;
      const ContainerT<IGroup const> group = Q::GetGroupByIndex(Snapshot(), g.index);
      int id = 0;
      out.push_back(g.name + (IBlockViewQrl::Init(view, b, group) ? " view" : " no view") +
                    (Qrl::ReadSheetId(group, id) ? " id " + std::to_string(id) : " no id"));
    }
    return out;
  }
  bool TopLevel(const std::string& name) const {
    bool top = false;
    EXPECT_TRUE(Ok(Block(name)->IsTopLevel(top)));
    return top;
  }

  std::string dir_;
  Probe probe_;
};

TEST_F(YgStore, AnEmptyListStoresNothingAndSaysNothing) {
  std::string notes;
  EXPECT_TRUE(Store(&notes));
  EXPECT_EQ(notes, "");
  ListT<BlockInfo> blocks;
  ASSERT_TRUE(Ok(Snapshot()->GetListBlocks(blocks)));
  EXPECT_TRUE(blocks.empty());
  EXPECT_FALSE(ProjectDataRegistered());
}

TEST_F(YgStore, WritesSymbolsAndSheetsAndNamesTheTopLevelBlocks) {
  block* res = Listed(KIND_SYMBOL, "lib", "res", 1);
  block* sub = Listed(KIND_SCHEMATIC, "lib", "sub", 1);
  AddLine(sub, 1);
  // The top sheet places the composite symbol of "sub": sub is a child.
  block* top = Listed(KIND_SCHEMATIC, "lib", "top", 1);
  block* subSymbol = Listed(KIND_SYMBOL, "lib", "sub", 1);  // named like a sheet: not converted
  subSymbol->SetBlockType(0);
  component* c = q_alloc_comp();
  c->SetSymbol(subSymbol);
  top->AddObject(c, false);
  AddLine(top, 2);
  block* second = Listed(KIND_SCHEMATIC, "lib", "top", 2);
  (void)res;
  (void)second;

  std::string notes;
  EXPECT_TRUE(Store(&notes));
  // List order is newest first.
  EXPECT_EQ(notes,
            "\nNote: Writting component res ..."
            "\nNote: Done."
            "\nNote: Writting (lib)_top block ..."
            "\nNote: Done."
            "\nNote: Writting (lib)_top block ..."
            "\nNote: Done."
            "\nNote: Writting (lib)_sub block ..."
            "\nNote: Done."
            "\nNote: Top level block (lib)_top found."
            "\nNote: Top level block (lib)_top found.");
  // The store converts only the symbol that is no sheet; the symbol placed
  // on the top sheet becomes a definition through its component's job.
  std::vector<std::string> definitions;
  IteratorT<IComp const> it;
  ASSERT_TRUE(Ok(Snapshot()->GetIterComps(it, {})));
  for (; it.IsValid(); ++it) definitions.push_back(Q::GetCompName(it.GetContainer()));
  EXPECT_EQ(definitions, (std::vector<std::string>{"res.1", "sub.1"}));
  // The composite's definition has the block of its sheets, stored after
  // the sheet placing it, as its child.
  ASSERT_TRUE(Ok(Snapshot()->GetIterComps(it, {eCompTypeHierarchical})));
  ASSERT_EQ(it.GetCount(), 1u);
  ContainerT<IBlock const> child;
  ASSERT_TRUE(Ok(it->GetChildBlock(child)));
  EXPECT_EQ(Q::GetBlockName(child), "(lib)_sub");
  EXPECT_EQ(subSymbol->GetChildBlockIndex(), Q::GetBlockIndex(child));

  // The top sheet's block took its plain name; the child kept its own.
  EXPECT_FALSE(Block("(lib)_top").IsValid());
  EXPECT_EQ(Sheets("top"), (std::vector<std::string>{"2 view id 2", "1 view id 1"}));
  EXPECT_TRUE(TopLevel("top"));
  EXPECT_EQ(Sheets("(lib)_sub"), (std::vector<std::string>{"1 view id 1"}));
  BitContainerT<EBlockType> types;
  ASSERT_TRUE(Ok(Block("top")->GetType(types)));
  EXPECT_TRUE(types.Contains(eBlockTypeSheets) && types.Contains(eBlockTypeSchematic));
  EXPECT_FALSE(ProjectDataRegistered());
}

TEST_F(YgStore, ASecondStoreReusesTheBlocksSheetGroupsAndViews) {
  block* sheet = Listed(KIND_SCHEMATIC, "", "plain", 1);
  AddLine(sheet, 1);
  // A library's top sheet: renamed "top" by the first store, found under
  // that name by the next.
  AddLine(Listed(KIND_SCHEMATIC, "lib", "top", 1), 1);
  ASSERT_TRUE(Store());
  Listed(KIND_SCHEMATIC, "", "plain", 2);
  ASSERT_TRUE(Store());
  ASSERT_TRUE(Store());
  EXPECT_EQ(Sheets("plain"), (std::vector<std::string>{"1 view id 1", "2 view id 2"}));
  EXPECT_EQ(Sheets("top"), (std::vector<std::string>{"1 view id 1"}));
  EXPECT_FALSE(Block("(lib)_top").IsValid());
}

// New sheets' blocks, groups and views are written with their types, owner
// and record (a library's top block with its plain name): a first store
// updates none of the rows it inserts, writes each new container's row
// once, and asks the file nothing about what refers to the objects it made
// or what their views draw; a size or extents changed later reach the
// view's record.
TEST_F(YgStore, NewSheetsAreWrittenOnceAndTheirRecordFollowsALaterChange) {
  block* top = Listed(KIND_SCHEMATIC, "lib", "top", 1);  // its block named "top" at once
  AddLine(top, 1);
  top->SetSheetSize(2);
  top->SetExtents(0, 0, 500, 300);
  block* plain = Listed(KIND_SCHEMATIC, "", "plain", 1);
  AddLine(plain, 2);
  const auto* core = dynamic_cast<const detail::ObjectCore*>(Snapshot().Get());
  ASSERT_NE(core, nullptr);
  const detail::Session& session = core->S();
  const uint64_t updates = session.Runs(detail::Sql::kRowUpdate);
  const uint64_t containerReads = session.Runs(detail::Sql::kContainerRead);
  const uint64_t containerWrites = session.Runs(detail::Sql::kContainerWrite);
  const uint64_t containerInserts = session.Runs(detail::Sql::kContainerInsert);
  const uint64_t referrers = session.Runs(detail::Sql::kReferrers);
  const uint64_t drawn = session.Runs(detail::Sql::kViewDisplays);
  ASSERT_TRUE(Store());
  EXPECT_EQ(session.Runs(detail::Sql::kRowUpdate), updates);
  EXPECT_EQ(session.Runs(detail::Sql::kReferrers), referrers);
  EXPECT_EQ(session.Runs(detail::Sql::kViewDisplays), drawn);
  // Only the snapshot's own container was there before: it alone is read
  // and rewritten; each block and view has a new one, inserted once.
  EXPECT_EQ(session.Runs(detail::Sql::kContainerRead) - containerReads, 1u);
  EXPECT_EQ(session.Runs(detail::Sql::kContainerWrite) - containerWrites, 1u);
  EXPECT_GE(session.Runs(detail::Sql::kContainerInsert) - containerInserts, 4u);

  auto record = [&](const std::string& name) {
    ListT<GroupInfo> groups;
    EXPECT_TRUE(Ok(Block(name)->GetListOwnedGroups(groups, eGroupTypeSheet)));
    EXPECT_EQ(groups.size(), 1u);
    ContainerT<IBlockViewQrl const> view;
    BlockDataQrl data;
    if (groups.size() == 1 &&
        Ok(IBlockViewQrl::Init(view, Block(name), Q::GetGroupByIndex(Snapshot(), groups[0].index)))) {
      EXPECT_TRUE(Ok(view->GetData(data)));
    }
    return data;
  };
  const BlockDataQrl first = record("top");
  EXPECT_EQ(first.sizeNumber, 2);
  EXPECT_EQ(first, Q::SheetRecord(top));
  EXPECT_EQ(record("plain"), Q::SheetRecord(plain));
  BitContainerT<EBlockType> types;
  ASSERT_TRUE(Ok(Block("plain")->GetType(types)));
  EXPECT_TRUE(types.Contains(eBlockTypeSheets) && types.Contains(eBlockTypeSchematic));
  EXPECT_TRUE(TopLevel("plain"));

  top->SetSheetSize(3);
  top->SetExtents(-10, 0, 800, 600);
  ASSERT_TRUE(Store());
  EXPECT_EQ(record("top").sizeNumber, 3);
  EXPECT_EQ(record("top"), Q::SheetRecord(top));
  EXPECT_NE(record("top"), first);
}

TEST_F(YgStore, AFailedSheetLeavesNothingAndTheOthersAreStillStored) {
  block* good = Listed(KIND_SCHEMATIC, "", "good", 1);
  AddLine(good, 1);
  block* bad = Listed(KIND_SCHEMATIC, "", "bad", 1);
  AddLine(bad, 99);
  block* later = Listed(KIND_SCHEMATIC, "", "later", 1);
  AddLine(later, 2);
  // A block whose one sheet stores and whose other fails.
  AddLine(Listed(KIND_SCHEMATIC, "", "mixed", 1), 4);
  block* mixedBad = Listed(KIND_SCHEMATIC, "", "mixed", 2);
  AddLine(mixedBad, 99);

  EXPECT_FALSE(Store());
  // The host learns which sheet failed and why, one line each.
  const std::string errors = ygStoreErrors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  for (const char* sheet : {"sheet 1 of bad: ", "sheet 2 of mixed: "}) {
    const size_t at = errors.find(sheet);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_TRUE(at == 0 || errors[at - 1] == '\n') << errors;
    EXPECT_NE(errors[at + std::string(sheet).size()], '\n') << errors;  // and why
  }
  EXPECT_EQ(Sheets("good"), (std::vector<std::string>{"1 view id 1"}));
  EXPECT_EQ(Sheets("later"), (std::vector<std::string>{"1 view id 1"}));
  // No empty block, sheet group or view of a failed sheet is committed.
  EXPECT_FALSE(Block("bad").IsValid());
  EXPECT_EQ(Sheets("mixed"), (std::vector<std::string>{"1 view id 1"}));
  // The built-in project data answered during the stores and is gone after.
  EXPECT_EQ(probe_.busContents, &ygBusContentsStore());
  EXPECT_FALSE(ProjectDataRegistered());

  // The object holder and block cache the sheets' stores shared are gone
  // with the store, failed sheets or not.
  EXPECT_EQ(Q::ObjectHolder::Find(Snapshot()), nullptr);
  EXPECT_EQ(Q::BlockCacheRegistry::Instance().Find(Snapshot()), nullptr);

  // Mended, they store.
  bad->GetObjects().front()->SetId(3);
  mixedBad->GetObjects().front()->SetId(5);
  EXPECT_TRUE(Store());
  EXPECT_EQ(Sheets("bad"), (std::vector<std::string>{"1 view id 1"}));
  EXPECT_EQ(Sheets("mixed"), (std::vector<std::string>{"1 view id 1", "2 view id 2"}));
  EXPECT_STREQ(ygStoreErrors(), "");
}

TEST_F(YgStore, AnotherClientsOpenTransactionIsRefusedBeforeAnythingIsWritten) {
  AddLine(Listed(KIND_SCHEMATIC, "", "s", 1), 1);
  Listed(KIND_SYMBOL, "lib", "res", 1);
  PellanPI app;
  ASSERT_TRUE(Ok(app.OpenPellan(ProjectData(dir_ + "/design.db", "app", false))));
  ContainerT<ISnapshot const> appSnapshot;
  ASSERT_TRUE(Ok(app.GetSnapshotByName(appSnapshot, "main")));
  ASSERT_TRUE(Ok(appSnapshot->BeginTransaction()));
  try {
    Store();
    ADD_FAILURE() << "stored inside another client's transaction";
  } catch (const Result& r) {
    EXPECT_EQ(r.GetErrorCode(), eCodeTransactionActive);
    EXPECT_NE(r.GetDescription().find("another client"), std::string::npos) << r.GetDescription();
  }
  EXPECT_TRUE(appSnapshot->IsTransactionActive());
  ASSERT_TRUE(Ok(appSnapshot->RollbackTransaction()));
  IteratorT<IComp const> definitions;
  ASSERT_TRUE(Ok(Snapshot()->GetIterComps(definitions, {})));
  EXPECT_EQ(definitions.GetCount(), 0u);
  EXPECT_FALSE(Block("s").IsValid());
  EXPECT_FALSE(ProjectDataRegistered());
  appSnapshot.Reset();
  ASSERT_TRUE(Ok(app.ClosePellan()));
  EXPECT_TRUE(Store());
}

TEST_F(YgStore, TheDesignIsFlattenedOnceAtTheEndAndABlockWithoutConfigurationIsLeftOut) {
  {
    // Another client's top-level block without a default configuration.
    MutableContainerT<IBlock> orphan;
    ASSERT_TRUE(Ok(Q::GetYgState().lockedSnapshot->AddBlock(orphan, "orphan", false)));
  }
  for (const char* name : {"a", "b", "c"}) AddLine(Listed(KIND_SCHEMATIC, "", name, 1), 1);
  std::string notes;
  EXPECT_TRUE(Store(&notes));
  EXPECT_NE(notes.find("orphan"), std::string::npos) << notes;
  for (const char* name : {"a", "b", "c"}) {
    ContainerT<IConfig const> config;
    ASSERT_TRUE(Ok(Snapshot()->GetDefaultConfig(config, name)));
    IteratorT<IPath const> paths;
    ASSERT_TRUE(Ok(config->GetIterPaths(paths)));
    EXPECT_EQ(paths.GetCount(), 1u) << name;  // flattened
  }
}

// A symbol whose drawing lies beyond what the database holds fails the store
// with a result naming it, and nothing of the store is kept.
TEST_F(YgStore, ASymbolBeyondTheDatabasesReachFailsTheStoreWithItsReason) {
  block* symbol = Listed(KIND_SYMBOL, "lib", "huge", 1);
  circle* c = q_alloc_circle();
  c->SetId(1);
  c->SetRadius(400000);
  symbol->AddObject(c, false);
  AddLine(Listed(KIND_SCHEMATIC, "", "sheet", 1), 1);
  try {
    Store();
    ADD_FAILURE() << "stored";
  } catch (const Result& r) {
    EXPECT_NE(r.GetDescription().find("symbol huge: the coordinate 400000 lies beyond"), std::string::npos)
        << r.GetDescription();
  }
  EXPECT_FALSE(Block("sheet").IsValid());
}

// A store that finds the file holding the design exactly writes nothing, not
// even the flattening; an edit, or another client's change of the file since
// the last flattening, is written and flattened again.
TEST_F(YgStore, AStoreThatFindsNothingToChangeWritesNothingNotEvenTheFlattening) {
  for (const char* name : {"a", "b"}) AddLine(Listed(KIND_SCHEMATIC, "", name, 1), 1);
  ASSERT_TRUE(Store());
  const int64_t stored = ContentVersion();
  EXPECT_GT(stored, 0);
  EXPECT_EQ(Flattened(), stored);
  ASSERT_TRUE(Store());
  EXPECT_EQ(ContentVersion(), stored);

  // Another client's block: the file changed since the flattening.
  {
    MutableContainerT<IBlock> other;
    ASSERT_TRUE(Ok(Q::GetYgState().lockedSnapshot->AddBlock(other, "other", false)));
  }
  ASSERT_EQ(ContentVersion(), stored + 1);
  ASSERT_TRUE(Store());
  EXPECT_EQ(ContentVersion(), stored + 2);
  EXPECT_EQ(Flattened(), stored + 2);

  AddLine(Listed(KIND_SCHEMATIC, "", "b", 1), 2);
  ASSERT_TRUE(Store());
  EXPECT_GT(ContentVersion(), stored + 2);
  EXPECT_EQ(Flattened(), ContentVersion());
  ASSERT_TRUE(Store());
  EXPECT_EQ(Flattened(), ContentVersion());
}

TEST_F(YgStore, ASheetWhoseBlockCannotBeMadeFailsAloneAndAClosedDatabaseLeavesAsAResult) {
  Listed(KIND_SCHEMATIC, "", "", 1);  // no block can have an empty name
  AddLine(Listed(KIND_SCHEMATIC, "", "after", 1), 1);
  std::string notes;
  EXPECT_FALSE(Store(&notes));
  EXPECT_STREQ(ygStoreErrors(), "sheet 1 of : Error while processing  block.\n");
  EXPECT_NE(notes.find("\nError: Not stored, sheet 1 of : Error while processing  block."), std::string::npos) << notes;
  EXPECT_EQ(Sheets("after"), (std::vector<std::string>{"1 view id 1"}));
  EXPECT_FALSE(ProjectDataRegistered());

  ygClosePELLAN();
  EXPECT_THROW(ygStore(), Result);  // nothing open
  EXPECT_FALSE(ProjectDataRegistered());
}

TEST_F(YgStore, TheHostsProjectDataStaysAndIsUsed) {
  HostProjectData host;
  Qrl::InterfaceManager::Instance().RegisterFactory(Qrl::kIProjectData, std::make_unique<Forward>(&host));
  AddLine(Listed(KIND_SCHEMATIC, "", "s", 1), 1);
  EXPECT_TRUE(Store());
  EXPECT_EQ(probe_.busContents, &host.contents);
  EXPECT_TRUE(ProjectDataRegistered());

  // The registration calls: made once, and ending one leaves the host's.
  EXPECT_TRUE(ygRegisterInterface());
  EXPECT_FALSE(ygRegisterInterface());
  EXPECT_TRUE(ygUnregisterInterface());
  EXPECT_FALSE(ygUnregisterInterface());
  EXPECT_TRUE(ProjectDataRegistered());
  Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIProjectData);

  // Without the host's: registered until unregistered.
  EXPECT_TRUE(ygRegisterInterface());
  Qrl::InterfacePtr<Qrl::IProjectData> builtIn(Qrl::kIProjectData);
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(builtIn->GetBusContents(), &ygBusContentsStore());
  EXPECT_EQ(builtIn->GetProjectSettings(), nullptr);
  builtIn.Release();
  EXPECT_TRUE(ygUnregisterInterface());
  EXPECT_FALSE(ProjectDataRegistered());
}

TEST_F(YgStore, FreeingTheListEndsASymbolWithTheLastSheetPlacingIt) {
  block* symbol = Listed(KIND_SYMBOL, "lib", "gate", 1);  // older: given up after the sheet
  block* sheet = Listed(KIND_SCHEMATIC, "lib", "s", 1);
  component* c = q_alloc_comp();
  c->SetSymbol(symbol);
  sheet->AddObject(c, false);
  ygFreeBlocks();  // the sheet ends the symbol; its entry is not read again
  EXPECT_EQ(ygFirstBlock(), nullptr);
}

// The labels of a sheet's nets, "id name" each, in list order.
std::vector<std::string> NetNames(block* b) {
  std::vector<std::string> names;
  for (object* o : b->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_NET) continue;
    std::string label;
    static_cast<net*>(o)->GetLabel(label);
    names.push_back(std::to_string(o->GetId().Value()) + " " + label);
  }
  return names;
}

TEST_F(YgStore, NetLabelsComeBackWhateverTheNetIds) {
  // Ids past 15 and past 16 bits, and two nets whose ids share their low 16.
  block* sheet = Listed(KIND_SCHEMATIC, "", "ids", 1);
  std::string text = "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 200000\n";
  const int ids[] = {7, 32768, 40000, 65535, 70000, 65536 + 40000};
  for (size_t i = 0; i < std::size(ids); ++i) {
    const std::string y = std::to_string(100 + 20 * i);
    text += "N " + std::to_string(ids[i]) + "\nJ 160 " + y + " 1\nJ 200 " + y + " 2\nS 1 2\nL 165 " + y +
            " 10 0 1 0 1 0 NET" + std::to_string(ids[i]) + "\n";
  }
  text += "E\n";
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  ASSERT_EQ(qjBlockReadStream(sheet, f), 1);
  std::fclose(f);
  const std::vector<std::string> before = NetNames(sheet);
  ASSERT_EQ(before.size(), std::size(ids));
  ASSERT_TRUE(Store());
  ygFreeBlocks();

  block* back = ygBlockLoadPELLAN(KIND_SCHEMATIC, "", "ids", 1, 0, nullptr);
  ASSERT_NE(back, nullptr);
  std::vector<std::string> after = NetNames(back);
  std::vector<std::string> expected = before;
  std::sort(after.begin(), after.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
  q_set_block(nullptr);
  q_free_block(back);
}

TEST(SegmentReferences, ATextPastTheSixteenBitOrdinalsIsRefusedNotMisplaced) {
  // A chain of 65,536 segments: the last one's ordinal is all ones.
  std::unique_ptr<block> b(q_alloc_block(KIND_SCHEMATIC));
  net* n = q_alloc_net();
  n->SetId(3);
  b->AddObject(n, false);
  joint* previous = q_new_joint(n, 0, 0);
  for (int i = 1; i <= 0xFFFF + 1; ++i) {
    joint* next = q_new_joint(n, i, 0);
    q_new_segment(n, previous, next, 0);
    previous = next;
  }
  segment* last = n->GetSegments();
  while (last->next != nullptr) last = last->next;
  text* label = q_alloc_label();
  label->SetValue("FAR");
  n->AddText(label);
  label->SetSubObject(last);
  namespace DC = Qrl::Pellan::DataModel::DataConverters;
  try {
    DC::SegmentReference(label);
    FAIL() << "stored on another segment";
  } catch (const std::string& message) {
    EXPECT_NE(message.find("\"FAR\" of net FAR (id 3) lies on segment 65536"), std::string::npos) << message;
  }
  label->SetSubObject(n->GetSegments());
  EXPECT_EQ(DC::SegmentReference(label), 3 << 16);
}

TEST_F(YgStore, TheTableOfOperationsStoresThroughTheEntry) {
  AddLine(Listed(KIND_SCHEMATIC, "", "t", 1), 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(GetYgInterface()->Store());
  testing::internal::GetCapturedStdout();
  ReleaseYgInterface();
  EXPECT_TRUE(Block("t").IsValid());
}

}  // namespace

// ---- Killed stores ----

namespace killed {

// Adds a net per line of a sheet, telling the parent before each.
class NetPerLine : public Q::BlockJob {
 public:
  NetPerLine(const Q::BlockContext& context, object* o, int fd) : BlockJob(context), object_(o), fd_(fd) {}
  void CollectLocks(Q::IndexSet*) override {}
  void Execute() override {
    const char mark = 'J';
    if (::write(fd_, &mark, 1) != 1) ::_exit(5);
    MutableContainerT<IBlock>& b = context_.holder->GetMutable<IBlock>(Q::GetBlockIndex(context_.block));
    MutableContainerT<INet> added;
    ThrowIfFailed(b->AddNet(added, "K" + std::to_string(object_->GetId().Value()), {}));
    context_.journal->SetIndex(object_, Q::GetNetIndex(ContainerT<INet const>(added)));
  }

 private:
  object* object_;
  int fd_;
};

class Maker : public Q::StoreJobMaker {
 public:
  int fd = -1;
  void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object* o) override {
    if (fd >= 0 && pass == Q::VisitPass::kTextsGraphics && o->GetType() == OBJ_LINE)
      v.AddFirstJob(std::make_unique<NetPerLine>(v.MakeBlockContext(), o, fd));
  }
};

constexpr int kSheets = 4;
constexpr int kLines = 3;

}  // namespace killed

TEST_F(YgStore, AKilledStoreLeavesEverySheetStoredOrNoneAndTheFileSound) {
  ygClosePELLAN();  // the writer opens the file itself
  for (int s = 0; s < killed::kSheets; ++s) {
    block* sheet = Listed(KIND_SCHEMATIC, "lib", ("s" + std::to_string(s)).c_str(), 1);
    for (int l = 0; l < killed::kLines; ++l) AddLine(sheet, l + 1);
  }
  killed::Maker maker;
  const StoreJobMakerScope registered(maker);
  std::mt19937 random(48);
  const int reports = killed::kSheets * killed::kLines;
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string path = dir_ + "/killed" + std::to_string(trial) + ".db";
    {
      PellanPI made;  // the design file exists before the store
      ASSERT_TRUE(Ok(made.OpenPellan(ProjectData(path, "maker", true))));
      MutableContainerT<ISnapshot> added;
      ASSERT_TRUE(Ok(made.AddSnapshot(added, "main")));
      added.Reset();
      ASSERT_TRUE(Ok(made.ClosePellan()));
    }
    // Kill after that many job reports (reports + 1: after the store returned).
    const int killAfter = int(random() % (reports + 2));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      maker.fd = fds[1];
      int code = 0;
      // The notes stay out of the report; no captured-output file is left
      // behind by a writer that is killed.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      try {
        if (!ygOpenPELLAN(path.c_str(), "main", "writer", false) || !ygStore()) code = 4;
      } catch (...) {
        code = 3;
      }
      if (code != 0) ::_exit(code);
      const char done = 'D';
      if (::write(fds[1], &done, 1) != 1) ::_exit(5);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    int status = 0;
    const int seen = child_process::KillAfterReports(child, fds[0], killAfter, &status);
    ASSERT_EQ(status, child_process::kCrashed) << "the writer ended by itself, status " << status;
    ASSERT_EQ(seen, killAfter);

    // The file opens and is sound; every sheet holds all its nets or none.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);

    PellanPI db;
    ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path, "check", false))));
    ContainerT<ISnapshot const> snapshot;
    int complete = 0;
    ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
    {
      for (int s = 0; s < killed::kSheets; ++s) {
        const ContainerT<IBlock const> b = Q::FindBlockByName(snapshot, "(lib)_s" + std::to_string(s));
        const ContainerT<IBlock const> renamed = Q::FindBlockByName(snapshot, "s" + std::to_string(s));
        const ContainerT<IBlock const>& found = b.IsValid() ? b : renamed;
        if (!found.IsValid()) continue;
        int nets = 0;
        IteratorT<INet const> it;
        ASSERT_TRUE(Ok(found->GetIterNets(it)));
        for (; it.IsValid(); ++it) ++nets;
        EXPECT_TRUE(nets == 0 || nets == killed::kLines) << "sheet " << s << ": " << nets;
        complete += nets == killed::kLines ? 1 : 0;
      }
    }
    snapshot.Reset();
    ASSERT_TRUE(Ok(db.ClosePellan()));
    // The sheets are committed together: all or none; after the store
    // returned all are there.
    EXPECT_TRUE(complete == 0 || complete == killed::kSheets) << complete;
    if (killAfter == reports + 1) {
      EXPECT_EQ(complete, killed::kSheets);
    }
  }
}

namespace {

TEST_F(YgStore, TheSameDesignStoresAgainIntoAReopenedFileAndIntoAnother) {
  block* sheet = Listed(KIND_SCHEMATIC, "lib", "top", 1);
  AddLine(sheet, 1);
  block* res = Listed(KIND_SYMBOL, "lib", "res", 1);
  component* c = q_alloc_comp();
  c->SetSymbol(res);
  c->SetId(7);
  sheet->AddObject(c, false);
  ASSERT_TRUE(Store());
  for (const std::string& file : {dir_ + "/design.db", dir_ + "/other.db"}) {
    SCOPED_TRACE(file);
    ygClosePELLAN();
    ASSERT_TRUE(ygOpenPELLAN(file.c_str(), "main", "host", true));
    if (file.ends_with("other.db")) {
      // Another client's objects first: this file numbers the design apart.
      MutableContainerT<IBlock> filler;
      ASSERT_TRUE(Ok(Q::GetYgState().lockedSnapshot->AddBlock(filler, "filler", false)));
      for (const char* label : {"a", "b", "c"}) {
        MutableContainerT<INet> net;
        ASSERT_TRUE(Ok(filler->AddNet(net, label, {eNetTypeSignal})));
      }
    }
    EXPECT_TRUE(Store()) << ygStoreErrors();
    EXPECT_STREQ(ygStoreErrors(), "");
    EXPECT_EQ(Sheets("top"), (std::vector<std::string>{"1 view id 1"}));
  }
  // Back to the first file with the second file's Indexes: the design is
  // found by what it is, and nothing is written.
  ygClosePELLAN();
  ASSERT_TRUE(ygOpenPELLAN((dir_ + "/design.db").c_str(), "main", "host", true));
  int64_t before = -1, after = -2;
  ASSERT_TRUE(Ok(Snapshot()->GetContentVersion(before)));
  EXPECT_TRUE(Store()) << ygStoreErrors();
  ASSERT_TRUE(Ok(Snapshot()->GetContentVersion(after)));
  EXPECT_EQ(after, before);
  IteratorT<IComp const> comps;
  ASSERT_TRUE(Ok(Block("top")->GetIterComps(comps, {})));
  EXPECT_EQ(comps.GetCount(), 1u);
  // An edit is written there.
  AddLine(sheet, 2);
  EXPECT_TRUE(Store()) << ygStoreErrors();
  ASSERT_TRUE(Ok(Snapshot()->GetContentVersion(after)));
  EXPECT_GT(after, before);
}

// Another process of the design's file (the peer program), holding what
// `lock` names ("block NAME", "config NAME"); null when it could not.
std::unique_ptr<test_support::DbPeer> HeldElsewhere(const std::string& path, const std::string& lock) {
  auto peer = std::make_unique<test_support::DbPeer>(std::vector<std::string>{"serve", path});
  if (peer->Ask("open") != "ok" || peer->Ask("lock " + lock) != "ok") return nullptr;
  return peer;
}

TEST_F(YgStore, ASheetLockedByAnotherClientFailsAloneWithItsReason) {
  AddLine(Listed(KIND_SCHEMATIC, "", "first", 1), 1);
  AddLine(Listed(KIND_SCHEMATIC, "", "held", 1), 2);
  ASSERT_TRUE(Store());
  AddLine(Listed(KIND_SCHEMATIC, "", "later", 1), 3);
  const auto other = HeldElsewhere(dir_ + "/design.db", "block held");
  ASSERT_NE(other, nullptr);
  ::setenv("QRL_PELLAN_STORE_RETRIES", "50", 1);
  bool stored = true;
  EXPECT_NO_THROW(stored = Store());
  ::unsetenv("QRL_PELLAN_STORE_RETRIES");
  other->Kill();
  EXPECT_FALSE(stored);
  const std::string errors = ygStoreErrors();
  // The text callers compare, the holder beside it.
  EXPECT_EQ(errors.rfind("sheet 1 of held: LOCKING_ERROR (", 0), 0u) << errors;
  EXPECT_NE(errors.find(Qrl::Pellan::LastLockingFailure()), std::string::npos) << errors;
  EXPECT_NE(Qrl::Pellan::LastLockingFailure().find("(process "), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  // The sheets around it are stored.
  EXPECT_EQ(Sheets("later"), (std::vector<std::string>{"1 view id 1"}));
}

// The flattening shares the sheets' transaction but fails alone: with the
// design's configuration held by another client, the edited sheets are
// stored, the store fails with the reason, and the next store flattens.
TEST_F(YgStore, AFlatteningThatCannotBeDoneLeavesTheSheetsStoredAndIsDoneNextTime) {
  AddLine(Listed(KIND_SCHEMATIC, "", "top", 1), 1);
  ASSERT_TRUE(Store());
  ASSERT_EQ(Flattened(), ContentVersion());
  AddLine(Listed(KIND_SCHEMATIC, "", "added", 1), 2);
  const auto other = HeldElsewhere(dir_ + "/design.db", "config top");
  ASSERT_NE(other, nullptr);
  ::setenv("QRL_PELLAN_STORE_RETRIES", "50", 1);
  EXPECT_ANY_THROW(Store());
  ::unsetenv("QRL_PELLAN_STORE_RETRIES");
  other->Kill();
  EXPECT_EQ(Sheets("added"), (std::vector<std::string>{"1 view id 1"}));
  EXPECT_LT(Flattened(), ContentVersion());
  ASSERT_TRUE(Store());
  EXPECT_EQ(Flattened(), ContentVersion());
}

// Refuses the add of the second hierarchy path while armed: the flattening
// of the second configuration fails after that of the first was written.
class SecondPathRefuser : public EventObserver {
 public:
  bool armed = true;
  void OnBeforeAdd(const Index&, const Index& object, int32_t, bool) override {
    if (armed && object.GetType() == eObjPath && ++paths_ == 2) throw std::runtime_error("refused");
  }

 private:
  int paths_ = 0;
};

// A flattening that fails after it wrote leaves nothing of itself: the
// sheets are stored, their notes said once, the store fails, and the next
// store flattens.
TEST_F(YgStore, AFlatteningThatFailsAfterWritingLeavesTheSheetsStoredAndNothingOfItself) {
  const std::vector<std::string> names = {"a", "b", "c"};
  for (const std::string& name : names) AddLine(Listed(KIND_SCHEMATIC, "", name.c_str(), 1), 1);
  SecondPathRefuser refuser;
  ASSERT_TRUE(Ok(Snapshot()->AddEventObserver(&refuser)));
  std::string notes;
  EXPECT_ANY_THROW(Store(&notes));
  refuser.armed = false;
  EXPECT_EQ(ygStoreErrors(), std::string());
  const auto paths = [&](const std::string& name) {
    ContainerT<IConfig const> config;
    EXPECT_TRUE(Ok(Snapshot()->GetDefaultConfig(config, name)));
    IteratorT<IPath const> list;
    EXPECT_TRUE(Ok(config->GetIterPaths(list)));
    return list.GetCount();
  };
  for (const std::string& name : names) {
    EXPECT_EQ(Sheets(name), (std::vector<std::string>{"1 view id 1"})) << name;
    EXPECT_EQ(paths(name), 0u) << name;
    size_t said = 0;
    for (size_t at = notes.find("Writting " + name + " block"); at != std::string::npos;
         at = notes.find("Writting " + name + " block", at + 1))
      ++said;
    EXPECT_EQ(said, 1u) << notes;
  }
  EXPECT_LT(Flattened(), ContentVersion());
  ASSERT_TRUE(Store());
  for (const std::string& name : names) EXPECT_EQ(paths(name), 1u) << name;
  EXPECT_EQ(Flattened(), ContentVersion());
  EXPECT_TRUE(Ok(Snapshot()->RemoveEventObserver(&refuser)));
}

}  // namespace

namespace {

// Calls `peek` while the store of the sheet named `name` makes its jobs
// (every sheet stored before it in the same ygStore is done, not committed).
class PeekDuringSheet : public Q::StoreJobMaker {
 public:
  PeekDuringSheet(std::string name, std::function<void()> peek) : name_(std::move(name)), peek_(std::move(peek)) {}
  void MakeSheetStoreJob(Q::SheetStoreVisitor& v) override {
    if (v.GetBlock() != nullptr && v.GetBlock()->GetName() == name_) peek_();
  }

 private:
  std::string name_;
  std::function<void()> peek_;
};

// The lines of sheet 1 of the block (none when it has no sheet).
IteratorT<ILineQrl const> SheetOneLines(const ContainerT<ISnapshot const>& snapshot, const ContainerT<IBlock const>& b) {
  ListT<GroupInfo> groups;
  ContainerT<IBlockViewQrl const> view;
  IteratorT<ILineQrl const> lines;
  if (b.IsValid() && b->GetListOwnedGroups(groups, eGroupTypeSheet) && !groups.empty() &&
      IBlockViewQrl::Init(view, b, Q::GetGroupByIndex(snapshot, groups[0].index)))
    (void)view->GetIterLines(lines);
  return lines;
}

// Another process of the design's file (the peer program): asked a block's
// name, it tries to lock the block and the first line of its sheet 1,
// answers '1' when it had both (and gives them up again), else '0'.
class TriesSheetLocks {
 public:
  explicit TriesSheetLocks(const std::string& path) : peer_({"serve", path}) { opened_ = peer_.Ask("open") == "ok"; }
  char Ask(char name) {
    if (!opened_) return 'E';
    const std::string answer = peer_.Ask(std::string("try ") + name);
    return answer == "ok 1" ? '1' : answer == "ok 0" ? '0' : 'E';
  }

 private:
  test_support::DbPeer peer_;
  bool opened_ = false;
};

// Fails the store of the sheet named `name` after its first job list wrote.
class FailAfterWrites : public Q::StoreJobMaker {
 public:
  explicit FailAfterWrites(std::string name) : name_(std::move(name)) {}
  void MakeSheetStoreJob(Q::SheetStoreVisitor& v) override {
    if (v.GetBlock() != nullptr && v.GetBlock()->GetName() == name_) v.AddSecondJob(std::make_unique<Refuse>());
  }

 private:
  class Refuse : public Q::StoreJob {
   public:
    void CollectLocks(Q::IndexSet*) override {}
    void Execute() override { throw std::string("refused after writing"); }
  };
  std::string name_;
};

// While a design store runs, another process can have no lock of a sheet
// it stored (its block, an object it wrote) before the commit; a sheet that
// failed gives its locks back at once.
TEST_F(YgStore, TheLocksOfAStoredSheetAreHeldUntilTheCommit) {
  // Stored in list order, newest first: f (fails), k (kept), l (last).
  block* last = Listed(KIND_SCHEMATIC, "", "l", 1);
  block* kept = Listed(KIND_SCHEMATIC, "", "k", 1);
  block* failed = Listed(KIND_SCHEMATIC, "", "f", 1);
  for (block* b : {last, kept, failed}) AddLine(b, 1);
  ASSERT_TRUE(Store());
  for (block* b : {last, kept, failed}) AddLine(b, 2);
  AddLine(failed, 99);  // the probe refuses it

  const auto other = std::make_unique<TriesSheetLocks>(dir_ + "/design.db");
  ASSERT_EQ(other->Ask('k'), '1');  // nothing holds them between stores
  char keptDuring = '?', failedDuring = '?';
  PeekDuringSheet peek("l", [&] {
    keptDuring = other->Ask('k');
    failedDuring = other->Ask('f');
  });
  {
    const StoreJobMakerScope registered(peek);
    EXPECT_FALSE(Store());
  }
  EXPECT_EQ(keptDuring, '0');
  EXPECT_EQ(failedDuring, '1');
  EXPECT_EQ(other->Ask('k'), '1');
  EXPECT_EQ(other->Ask('l'), '1');
}

// While one lives, the lock time-out is the given text and the library's
// clock is the test's: it stands still but for the pauses, which it counts.
class WaitsOnTheTestsClock {
 public:
  explicit WaitsOnTheTestsClock(const char* timeout) {
    clock_ = slept_ = 0;
    os::SetClock([] { return int64_t(1000); }, [] { return clock_; },
                 [](int64_t ms) {
                   clock_ += ms;
                   slept_ += ms;
                 });
    ::setenv("QRL_PELLAN_STORE_RETRIES", timeout, 1);
  }
  ~WaitsOnTheTestsClock() {
    ::unsetenv("QRL_PELLAN_STORE_RETRIES");
    os::SetClock(nullptr, nullptr, nullptr);
  }
  WaitsOnTheTestsClock(const WaitsOnTheTestsClock&) = delete;
  WaitsOnTheTestsClock& operator=(const WaitsOnTheTestsClock&) = delete;
  int64_t Slept() const { return slept_; }

 private:
  static inline int64_t clock_ = 0;
  static inline int64_t slept_ = 0;
};

// Every wait of a design store for what other processes hold draws on one
// time-out: two sheets held elsewhere cost it once (the clock is the test's:
// only the pauses advance it), and each failure names its holder.
TEST_F(YgStore, TheWaitsOfAStoreTogetherLastNoLongerThanTheTimeOut) {
  for (const char* name : {"x", "y", "z"}) AddLine(Listed(KIND_SCHEMATIC, "", name, 1), 1);
  ASSERT_TRUE(Store());
  for (const char* name : {"x", "y", "z"}) AddLine(Listed(KIND_SCHEMATIC, "", name, 1), 2);
  std::vector<std::unique_ptr<test_support::DbPeer>> holders;
  for (const char* name : {"x", "y"}) {
    holders.push_back(HeldElsewhere(dir_ + "/design.db", std::string("block ") + name));
    ASSERT_NE(holders.back(), nullptr);
  }
  bool stored = true;
  int64_t slept = 0;
  {
    const WaitsOnTheTestsClock waits("100");
    EXPECT_NO_THROW(stored = Store());
    slept = waits.Slept();
  }
  EXPECT_FALSE(stored);
  EXPECT_LE(slept, 101);
  const std::string errors = ygStoreErrors();
  for (size_t i = 0; i < holders.size(); ++i)
    EXPECT_NE(errors.find("(process " + std::to_string(holders[i]->Pid()) + ")"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("of z:"), std::string::npos) << errors;
}

// Only writes that were kept count: a store whose one edited sheet fails
// after writing leaves the content version and the flattening as they were.
TEST_F(YgStore, ASheetThatFailsAfterWritingChangesNeitherTheContentVersionNorTheFlattening) {
  for (const char* name : {"a", "b"}) AddLine(Listed(KIND_SCHEMATIC, "", name, 1), 1);
  ASSERT_TRUE(Store());
  const int64_t version = ContentVersion();
  ASSERT_EQ(Flattened(), version);
  AddLine(Listed(KIND_SCHEMATIC, "", "b", 1), 2);
  FailAfterWrites fail("b");
  {
    const StoreJobMakerScope registered(fail);
    EXPECT_FALSE(Store());
  }
  EXPECT_NE(std::string(ygStoreErrors()).find("refused after writing"), std::string::npos) << ygStoreErrors();
  EXPECT_EQ(ContentVersion(), version);
  EXPECT_EQ(Flattened(), version);
}

size_t LineCount(const ContainerT<ISnapshot const>& snapshot, const std::string& name) {
  return SheetOneLines(snapshot, Q::FindBlockByName(snapshot, name)).GetCount();
}

// One block per library and sheet name: a sheet of no library never takes a
// library's block that holds its plain name (that block goes back to the
// name it was stored under), and a library spelt in other letter case is the
// same library.
TEST_F(YgStore, APlainNameNeverTakesAnotherLibrarysBlockAndLibrariesMatchWithoutCase) {
  AddLine(Listed(KIND_SCHEMATIC, "lib", "top", 1), 1);
  ASSERT_TRUE(Store());
  ASSERT_EQ(LineCount(Snapshot(), "top"), 1u);  // the library's block took the plain name
  ygFreeBlocks();

  block* plain = Listed(KIND_SCHEMATIC, "", "top", 1);
  AddLine(plain, 1);
  AddLine(plain, 2);
  ASSERT_TRUE(Store()) << ygStoreErrors();
  EXPECT_EQ(LineCount(Snapshot(), "top"), 2u);
  EXPECT_EQ(LineCount(Snapshot(), "(lib)_top"), 1u);
  ygFreeBlocks();

  block* spelt = Listed(KIND_SCHEMATIC, "LIB", "top", 1);
  for (int id : {1, 2, 3}) AddLine(spelt, id);
  ASSERT_TRUE(Store()) << ygStoreErrors();
  EXPECT_EQ(LineCount(Snapshot(), "(lib)_top"), 3u);
  EXPECT_FALSE(Block("(LIB)_top").IsValid());
  EXPECT_EQ(LineCount(Snapshot(), "top"), 2u);
  ListT<BlockInfo> blocks;
  ASSERT_TRUE(Ok(Snapshot()->GetListBlocks(blocks)));
  EXPECT_EQ(blocks.size(), 2u);
}

// A library's new top block takes its plain name as it is made; a sheet of
// no library of that name in the same store, listed before or after it,
// still gets the plain name and the library's block keeps its own.
TEST_F(YgStore, OneStoreOfALibrarysSheetAndAPlainSheetOfTheSameNameKeepsBothApart) {
  for (const bool plainFirst : {true, false}) {
    SCOPED_TRACE(plainFirst ? "plain listed first" : "library's listed first");
    ygClosePELLAN();
    ygFreeBlocks();
    const std::string path = dir_ + (plainFirst ? "/first.db" : "/last.db");
    ASSERT_TRUE(ygOpenPELLAN(path.c_str(), "main", "host", true));
    auto plain = [&] {
      block* b = Listed(KIND_SCHEMATIC, "", "top", 1);
      AddLine(b, 1);
      AddLine(b, 2);
    };
    if (plainFirst) plain();
    // (Another sheet number: the list would take the library's sheet for
    // the plain one's.)
    AddLine(Listed(KIND_SCHEMATIC, "lib", "top", 2), 1);
    AddLine(Listed(KIND_SCHEMATIC, "lib", "solo", 1), 1);
    if (!plainFirst) plain();
    ASSERT_TRUE(Store()) << ygStoreErrors();
    EXPECT_EQ(LineCount(Snapshot(), "top"), 2u);
    EXPECT_EQ(LineCount(Snapshot(), "(lib)_top"), 1u);
    EXPECT_EQ(LineCount(Snapshot(), "solo"), 1u);
    EXPECT_FALSE(Block("(lib)_solo").IsValid());
    for (const char* name : {"top", "(lib)_top", "solo"}) EXPECT_TRUE(TopLevel(name)) << name;
    ListT<BlockInfo> blocks;
    ASSERT_TRUE(Ok(Snapshot()->GetListBlocks(blocks)));
    EXPECT_EQ(blocks.size(), 3u);
    // Stored again, each sheet finds its own block.
    ASSERT_TRUE(Store()) << ygStoreErrors();
    EXPECT_EQ(LineCount(Snapshot(), "top"), 2u);
    EXPECT_EQ(LineCount(Snapshot(), "(lib)_top"), 1u);
    ASSERT_TRUE(Ok(Snapshot()->GetListBlocks(blocks)));
    EXPECT_EQ(blocks.size(), 3u);
  }
}

}  // namespace

namespace {

// A client stopped inside SQLite's write transaction costs a design store
// the time-out once (the clock is the test's: only the waits advance it):
// the store fails with the database's busy failure and begins no second
// transaction to wait in again.
TEST_F(YgStore, AFileAnotherClientWritesCostsTheStoreTheTimeOutOnce) {
  AddLine(Listed(KIND_SCHEMATIC, "", "s", 1), 1);
  const std::string path = dir_ + "/design.db";
  test_support::DbPeer writer({"serve", path});  // kept in its write transaction until it is killed
  ASSERT_EQ(writer.Ask("open"), "ok");
  ASSERT_EQ(writer.Ask("begin"), "ok");
  int category = 0;
  int64_t slept = 0;
  {
    const WaitsOnTheTestsClock waits("200");
    try {
      Store();
    } catch (const Result& r) {
      category = r.GetErrorCategory();
    }
    slept = waits.Slept();
  }
  writer.Kill();
  EXPECT_EQ(category, eCategoryTransaction);
  EXPECT_GE(slept, 200);
  EXPECT_LT(slept, 300);
  EXPECT_FALSE(Block("s").IsValid());
}

// Fails the stores of the sheets it is given: before their jobs write, or
// after the first jobs wrote.
class FailSheets : public Q::StoreJobMaker {
 public:
  void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object*) override {
    const auto sheet = afterWriting.find(v.GetBlock());
    if (pass == Q::VisitPass::kTextsGraphics && sheet != afterWriting.end() && !sheet->second)
      throw std::string("refused");
  }
  void MakeSheetStoreJob(Q::SheetStoreVisitor& v) override {
    const auto sheet = afterWriting.find(v.GetBlock());
    if (sheet != afterWriting.end() && sheet->second) v.AddSecondJob(std::make_unique<Refuse>());
  }
  std::map<const block*, bool> afterWriting;  // sheet -> whether it fails after writing

 private:
  class Refuse : public Q::StoreJob {
   public:
    void CollectLocks(Q::IndexSet*) override {}
    void Execute() override { throw std::string("refused after writing"); }
  };
};

// Random sheets of random designs fail, new or stored before, before or
// after writing: each stays out with its error, every note is said once in
// list order, and the file holds exactly what storing only the others makes.
TEST_F(YgStore, RandomSheetsThatFailStayOutAndTheFileHoldsWhatTheOthersMake) {
  struct Sheet {
    std::string library, name;
    int number;
    bool bad[2];  // at the first store, at the second
    bool afterWriting;
  };
  FailSheets fail;
  const StoreJobMakerScope registered(fail);
  std::mt19937 random(99);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Sheet> sheets;
    std::set<std::string> keys;
    const size_t count = 2 + random() % 7;  // of the 8 names and numbers
    while (sheets.size() < count) {
      Sheet s{random() % 3 == 0 ? "lib" : "", std::string(1, char('p' + random() % 4)), 1 + int(random() % 2),
              {random() % 3 == 0, random() % 3 == 0}, random() % 2 == 0};
      // A sheet asked for without a library is that of any library.
      if (keys.insert(s.name + "|" + std::to_string(s.number)).second) sheets.push_back(s);
    }
    std::string design;
    for (const Sheet& s : sheets)
      design += " " + s.library + ":" + s.name + "." + std::to_string(s.number) + (s.bad[0] ? "!" : "") +
                (s.bad[1] ? "!!" : "") + (s.afterWriting ? "w" : "");
    SCOPED_TRACE("sheets (in making order; ! fails the first store, !! the second, w after writing):" + design);
    // Two lines a store; in the first round one sheet is large (stored in
    // a part of its own) amid small ones.
    const size_t large = round == 0 ? sheets.size() / 2 : sheets.size();
    const auto AddStepLines = [&](block* b, size_t sheet, int step) {
      for (int k = 0; k < 2; ++k) AddLine(b, step * 10 + k + 1);
      if (sheet == large && step == 0)
        for (int k = 0; k < 1001; ++k) AddLine(b, 100 + k);
    };
    // Every sheet into one file (the bad ones fail), the good ones only into the other.
    const std::string withBad = dir_ + "/all" + std::to_string(round) + ".db";
    const std::string goodOnly = dir_ + "/good" + std::to_string(round) + ".db";
    for (const std::string& file : {withBad, goodOnly}) {
      const bool all = file == withBad;
      ygClosePELLAN();
      ygFreeBlocks();
      ASSERT_TRUE(ygOpenPELLAN(file.c_str(), "main", "host", true));
      std::vector<block*> listed(sheets.size(), nullptr);
      for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE((all ? "all, store " : "good only, store ") + std::to_string(step + 1));
        fail.afterWriting.clear();
        for (size_t i = 0; i < sheets.size(); ++i) {
          const Sheet& s = sheets[i];
          if (!all && s.bad[step]) continue;
          if (listed[i] == nullptr) {
            listed[i] = Listed(KIND_SCHEMATIC, s.library.c_str(), s.name.c_str(), s.number);
            for (int earlier = 0; earlier < step; ++earlier) AddStepLines(listed[i], i, earlier);
          }
          AddStepLines(listed[i], i, step);
          if (s.bad[step]) fail.afterWriting[listed[i]] = s.afterWriting;
        }
        // The notes and errors the sheets' stores say, in list order.
        std::string notes, errors;
        size_t said = 0;
        for (block* b : Q::ListedBlocks()) {
          const auto at = std::find(listed.begin(), listed.end(), b);
          if (at == listed.end()) continue;
          const Sheet& s = sheets[size_t(at - listed.begin())];
          const std::string name = s.library.empty() ? s.name : "(" + s.library + ")_" + s.name;
          notes += "\nNote: Writting " + name + " block ...";
          if (all && s.bad[step]) {
            const std::string error = "sheet " + std::to_string(s.number) + " of " + name + ": refused" +
                                      (s.afterWriting ? " after writing" : "");
            errors += error + "\n";
            notes += "\nError: Not stored, " + error;
          }
          notes += "\nNote: Done.";
          ++said;
        }
        std::string out;
        EXPECT_EQ(Store(&out), errors.empty());
        EXPECT_EQ(ygStoreErrors(), errors);
        EXPECT_EQ(out.substr(0, notes.size()), notes);
        size_t writing = 0;
        for (size_t at = out.find("Note: Writting"); at != std::string::npos; at = out.find("Note: Writting", at + 1))
          ++writing;
        EXPECT_EQ(writing, said) << out;
      }
    }
    ygClosePELLAN();
    const std::vector<std::string> got = test_support::CanonicalFile(withBad).Rows(),
                                   want = test_support::CanonicalFile(goodOnly).Rows();
    EXPECT_EQ(got, want) << test_support::RowDifference(got, want);
    ASSERT_TRUE(ygOpenPELLAN((dir_ + "/design.db").c_str(), "main", "host", true));
  }
}

}  // namespace

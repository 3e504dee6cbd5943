/*
 * Checks how a block lives and ends by its reference count, and what is released or consulted on
 * the way. Loaded enters a block in the global list, which holds one reference; copies, component
 * symbols and frees then move the count, and once a free leaves nothing but the list's reference
 * the block ends. Later tests cover the functional flag, cached labels, the comparison of a
 * symbol's revision with its file, and the occurrence sets dropped when a sheet leaves the list.
 * The lists, sets, host and hooks are global, so what a test installs there has to be taken out
 * again before its locals go.
 */
#include "model/core/block_refs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/partition_path_solver.h"
#include "model/core/storage_hooks.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/texts/occurrence.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"

using model_test::Utils;

namespace {

class Refs : public model_test::Model {};

// Reads the reference count during the call, while the block still exists. Afterwards the stored
// pointers may be compared but not followed.
struct RecordingHost : DefaultApplicationHost {
  std::vector<block*> freed;
  std::vector<int> countsSeen;
  void OnBlockFreed(block* b) override {
    freed.push_back(b);
    countsSeen.push_back(b->GetRefCount());
  }
};

// Answers the same directory for any library name, so a test chooses where symbol files are looked
// up by setting dir.
struct Solver : Qrl::IPartitionPathSolver {
  std::string dir;
  std::string GetPartitionPath(const std::string&) const override { return dir; }
};

// The list takes the first reference, so the returned block has a count of 1 and the caller owns
// none. The sheet number matters to the occurrence sets: sheet 1 can release them, sheet 2 leaves
// them alone.
block* Loaded(int kind, const char* name, const char* library, int sheet = 1) {
  block* b = new block(kind);
  b->SetNameOwned(kzStringDup(name));
  b->SetLibraryOwned(library != nullptr ? kzStringDup(library) : nullptr);
  b->SetSheetName(Qrl::SheetName(sheet));
  qjBlockAddToDTBlockList(b);
  return b;
}

// Compares pointers only: the block may be gone.
bool Listed(int kind, const block* b) {
  const LoadedBlockList& blocks = q_dtypes[kind].blocks;
  return std::find(blocks.begin(), blocks.end(), b) != blocks.end();
}

// Pushes the set at the head of the global chain. Set, name and entries come from the kz
// allocators because the code under test frees them, so literals or stack objects must not be
// passed on.
WhichHats* AddSet(const char* name, WhichHatsEntry* entries) {
  auto* set = static_cast<WhichHats*>(kzMemCalloc(1, sizeof(WhichHats), "test"));
  set->name = kzStringDup(name);
  set->entries = entries;
  set->next = qjHatState().sets;
  qjHatState().sets = set;
  return set;
}

// Chains are built from the inside out: the entry given as next must exist first and follows this
// one. A null alias stays null.
WhichHatsEntry* Entry(const char* name, const char* alias, WhichHatsEntry* next = nullptr) {
  auto* e = static_cast<WhichHatsEntry*>(kzMemCalloc(1, sizeof(WhichHatsEntry), "test"));
  e->name = kzStringDup(name);
  e->alias = alias != nullptr ? kzStringDup(alias) : nullptr;
  e->next = next;
  return e;
}

int CountSets() {
  int n = 0;
  for (WhichHats* s = qjHatState().sets; s != nullptr; s = s->next) ++n;
  return n;
}

}  // namespace

// The block can live on the stack here because q_free_ref just lowers the count; q_free_block
// would delete it on reaching 0.
TEST_F(Refs, CopyAndFreeRef) {
  EXPECT_EQ(q_copy_block(nullptr), nullptr);
  EXPECT_EQ(q_free_ref(nullptr), nullptr);
  block b(KIND_SCHEMATIC);
  q_copy_block(&b);
  q_copy_block(&b);
  EXPECT_EQ(b.GetRefCount(), 2);
  q_free_ref(&b);
  q_free_ref(&b);
  q_free_ref(&b);  // never below 0, never frees
  EXPECT_EQ(b.GetRefCount(), 0);
}

TEST_F(Refs, FreeingALoadedBlockTellsTheHostFirst) {
  auto host = std::make_unique<RecordingHost>();
  SetApplicationHost(host.get());
  // Declared after host and so destroyed before it: the global host pointer is cleared while the
  // host is still alive, even if the ASSERT below leaves the test early.
  struct Uninstall {
    ~Uninstall() { SetApplicationHostOnly(nullptr); }
  } uninstall;
  block* b = Loaded(KIND_SCHEMATIC, "top", nullptr);
  q_copy_block(b);
  EXPECT_EQ(b->GetRefCount(), 2);
  EXPECT_TRUE(qjBlockInKindList(b));
  // A result of 2 means the block was destroyed, 1 that it was not. The count goes from 2 to 1,
  // and since that last one belongs to the list, the block is unlisted and ended in the same call.
  EXPECT_EQ(q_free_block(b), 2);  // the remaining reference was the list's
  ASSERT_EQ(host->freed.size(), 1u);
  EXPECT_EQ(host->freed[0], b);
  EXPECT_EQ(host->countsSeen[0], 0);  // told before destruction
  EXPECT_TRUE(q_dtypes[KIND_SCHEMATIC].blocks.empty());
  EXPECT_EQ(q_free_block(nullptr), 1);
}

TEST_F(Refs, FreeingAnUnlistedBlock) {
  auto* b = new block(KIND_SCHEMATIC);
  b->SetRefCount(2);
  EXPECT_EQ(q_free_block(b), 1);
  EXPECT_EQ(b->GetRefCount(), 1);
  EXPECT_EQ(q_free_block(b), 2);  // no host installed: nobody told, no crash

  block kept(KIND_SCHEMATIC);  // kept as specified: no reference, not freed
  EXPECT_EQ(q_free_block(&kept), 1);
  EXPECT_EQ(kept.GetRefCount(), -1);
  // From 5 the count drops to 4, so nothing is freed. A value of 1 here would make the call delete
  // a stack object.
  kept.SetRefCount(5);
  EXPECT_EQ(q_free_block(&kept), 1);
}

// Traces the symbol's count: 1 from the list, 2 with c, 3 with keeper, 2 again after keeper is
// freed. Freeing the sheet's data frees c, leaving 1, which is the list's own, so the symbol ends
// without an explicit free.
TEST_F(Refs, ComponentsHoldTheirSymbol) {
  block* symbol = Loaded(KIND_SYMBOL, "nand", "lib");
  block sheet(KIND_SCHEMATIC);
  component* c = q_alloc_comp();
  c->SetSymbol(symbol);
  EXPECT_EQ(symbol->GetRefCount(), 2);
  sheet.AddObject(c, false);
  component* keeper = q_alloc_comp();
  keeper->SetSymbol(symbol);
  q_free_comp(keeper);
  EXPECT_EQ(symbol->GetRefCount(), 2);
  q_free_data(&sheet);  // the last user gone: the list's reference ends it
  EXPECT_FALSE(Listed(KIND_SYMBOL, symbol));
}

TEST_F(Refs, FunctionalBlocks) {
  block symbol(KIND_SYMBOL), sheet(KIND_SCHEMATIC);
  EXPECT_EQ(qjBlockMakeFub(nullptr), 0);
  EXPECT_EQ(qjBlockMakeFub(&symbol), 1);
  EXPECT_EQ(qjBlockIsFub(&symbol), 1);
  qjBlockMakeFub(&sheet);
  EXPECT_EQ(qjBlockIsFub(&sheet), 0);  // only symbols
  EXPECT_EQ(qjBlockMakeNonFub(&symbol), 1);
  EXPECT_EQ(qjBlockIsFub(nullptr), 0);

  struct Case {
    const char* attribute;
    int fub;
  };
  // Blanks around the value are ignored, but its case and full length count. The attribute name is
  // accepted as SYMTYPE and Symtype, not as symtype.
  const Case cases[] = {{"SYMTYPE=FUB", 1}, {"SYMTYPE= FUB ", 1}, {"SYMTYPE=fub", 0},
                        {"symtype=FUB", 0}, {"Symtype=FUB", 1},   {"SYMTYPE=FUBX", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    block s(KIND_SYMBOL);
    text* t = q_alloc_attribute_def();
    t->SetValue(c.attribute);
    s.AddObject(t, false);
    // The flag is set beforehand so that a result of 0 proves the update cleared it, rather than
    // that it was never set.
    qjBlockMakeFub(&s);
    qjBlockUpdateFubStatus(&s);
    EXPECT_EQ(qjBlockIsFub(&s), c.fub);
  }
}

// The lock is a counter: two locks need two unlocks. After the first unlock it is 1 and the labels
// stay readable; at 0 they are freed and the pointers reset to null, so a label must not be used
// past the last unlock.
TEST_F(Refs, LabelCacheIsFreedAtTheLastUnlock) {
  block* b = Loaded(KIND_SCHEMATIC, "s", nullptr);
  net* n = q_alloc_net();
  component* c = q_alloc_comp();
  b->AddObject(n, false);
  b->AddObject(c, false);
  lock_get_lab();
  lock_get_lab();
  n->SetCachedLabel(kzStringDup("N1"));
  c->SetCachedLabel(kzStringDup("U1"));
  unlock_get_lab();
  EXPECT_STREQ(n->GetCachedLabel(), "N1");
  unlock_get_lab();
  EXPECT_EQ(n->GetCachedLabel(), nullptr);
  EXPECT_EQ(c->GetCachedLabel(), nullptr);
  unlock_get_lab();  // already 0: stays 0
  EXPECT_EQ(get_lab_lock_count(), 0);
  // The list held the block's sole reference, so unlisting ends it along with the net and the
  // component.
  qjBlockRemoveFromDTBlockList(b);
}

TEST_F(Refs, RefreshCheckAgainstTheSymbolFile) {
  namespace fs = std::filesystem;
  const std::string lib = Work() + "/lib";
  fs::create_directories(lib + "/sym");
  Solver solver;
  solver.dir = lib;

  block symbol(KIND_SYMBOL);
  symbol.SetNameOwned(kzStringDup("nand"));
  symbol.SetLibraryOwned(kzStringDup("lib"));
  EXPECT_FALSE(symbol.CheckNeedRefresh(&solver));  // no database index
  symbol.SetIndex(Pellan::Index(1));
  EXPECT_FALSE(symbol.CheckNeedRefresh(&solver));  // no file
  // The file is found as the solver's directory, then sym, then the symbol name with the suffix
  // .1. It has two revision lines, one behind a bar, to show that the first one decides:
  // 2020-01-01, not 2021.
  std::ofstream(lib + "/sym/nand.1") << "V 53\n|R 2020-01-01\nR 2021\n";
  symbol.SetRevisionOwned(kzStringDup("2020-01-01"));
  EXPECT_FALSE(symbol.CheckNeedRefresh(&solver));  // the first R line matches
  symbol.SetRevisionOwned(kzStringDup("2019"));
  EXPECT_TRUE(symbol.CheckNeedRefresh(&solver));
  // The revision matches the file again, yet the answer stays true because the previous check left
  // the refresh flag set.
  symbol.SetRevisionOwned(kzStringDup("2020-01-01"));
  EXPECT_TRUE(symbol.CheckNeedRefresh(&solver));  // a stale flag answers at once

  block plain(KIND_SYMBOL);
  plain.SetNameOwned(kzStringDup("inv"));
  plain.SetLibraryOwned(kzStringDup("lib"));
  plain.SetIndex(Pellan::Index(2));
  std::ofstream(lib + "/sym/inv.1") << "V 53\nP 1 2\n";
  EXPECT_FALSE(plain.CheckNeedRefresh(&solver));  // "-" against "-"

  // A local symbol is not reported as outdated, here with a solver that has no directory to offer.
  block local(KIND_SYMBOL);
  local.SetIndex(Pellan::Index(3));
  local.SetIsLocalSymbol(true);
  local.SetLibraryOwned(kzStringDup("lib"));
  Solver none;
  EXPECT_FALSE(local.CheckNeedRefresh(&none));

  // Components: the first of each symbol is checked; reuse symbols are not.
  block sheet(KIND_SCHEMATIC);
  // Not listed and not deleted here: its references are the two taken by c1 and c2.
  block* sym = new block(KIND_SYMBOL);
  sym->SetNameOwned(kzStringDup("nand"));
  sym->SetLibraryOwned(kzStringDup("lib"));
  sym->SetIndex(Pellan::Index(4));
  sym->SetRevisionOwned(kzStringDup("old"));
  component* c1 = q_alloc_comp();
  component* c2 = q_alloc_comp();
  c1->SetSymbol(sym);
  c2->SetSymbol(sym);
  sheet.AddObject(c1, false);
  sheet.AddObject(c2, false);
  std::list<component*> out;
  EXPECT_TRUE(sheet.CheckCompRefresh(&solver, out, false));
  // Both components are reported although their shared symbol is compared with the file once.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_TRUE(sheet.GetCompRefresh(out, false));
  // The last argument says whether reuse symbols count. The flag on sym stays set, so false hides
  // it and true shows it again.
  sym->SetIsReuse(true);
  EXPECT_FALSE(sheet.GetCompRefresh(out, false));
  EXPECT_TRUE(sheet.GetCompRefresh(out, true));
  EXPECT_FALSE(sheet.CheckCompRefresh(&solver, out, false));
  EXPECT_TRUE(out.empty());
}

namespace {

// Stands in for the file layer by counting calls. It never looks at the object it is given, so any
// non-null pointer can serve as a file object.
struct Storage : Qrl::Model::IStorageServices {
  const char* primary = "work";
  int closed = 0, deleted = 0;
  int FileClose(ozmiObject*, int mode) override {
    EXPECT_EQ(mode, 0);
    ++closed;
    return 1;
  }
  int FileDelete(ozmiObject*) override {
    ++deleted;
    return 1;
  }
  const char* PrimaryName() override { return primary; }
};

// Records the blocks in order of arrival, so comparing whole vectors also catches a second call
// for the same block.
struct Hooks : Qrl::Model::IOccurrenceHooks {
  std::vector<block*> unapplied, freed;
  void UnApplyTheHats(block* b) override { unapplied.push_back(b); }
  void FreeWhichContexts(block* b) override { freed.push_back(b); }
};

}  // namespace

TEST_F(Refs, EndingASheetReleasesItsOccurrenceData) {
  Storage storage;
  Hooks hooks;
  Qrl::Model::SetStorageServices(&storage);
  Qrl::Model::IOccurrenceHooks* installed = Qrl::Model::GetOccurrenceHooks();
  Qrl::Model::SetOccurrenceHooks(&hooks);
  ASSERT_EQ(qjHatModeOn(), 1);  // HATS is on by default

  // Sets: "top" used only by this sheet; "shared" also by a loaded sheet
  // "other"; "twin" shares the entry list of "top"; "alive" names a loaded
  // schematic of the primary library.
  WhichHatsEntry* topEntries = Entry("top", "work");
  AddSet("top", topEntries);
  AddSet("shared", Entry("top", "work", Entry("other", "work")));
  AddSet("twin", topEntries);
  AddSet("alive", Entry("x", nullptr));
  block* other = Loaded(KIND_SCHEMATIC, "other", "work");
  // The set is called alive and the primary library work, so this block keeps the set only if name
  // and library are compared without regard to case.
  block* alive = Loaded(KIND_SCHEMATIC, "ALIVE", "Work");
  block* top = Loaded(KIND_SCHEMATIC, "top", "work");
  qjHatState().currentTopBlock = top;
  qjHatState().currentPath = kzStringDup("\\I1");
  // A result of 2 again means that the block was destroyed; from here top may be compared but not
  // read.
  EXPECT_EQ(qjBlockRemoveFromDTBlockList(top), 2);
  EXPECT_EQ(CountSets(), 2);  // "top" and "twin" released, the list once
  for (WhichHats* s = qjHatState().sets; s != nullptr; s = s->next) {
    EXPECT_TRUE(std::string(s->name) == "shared" || std::string(s->name) == "alive");
  }
  EXPECT_EQ(hooks.unapplied, std::vector<block*>{top});
  EXPECT_EQ(hooks.freed, std::vector<block*>{top});
  EXPECT_EQ(qjHatState().currentTopBlock, nullptr);
  EXPECT_EQ(qjHatState().currentPath, nullptr);

  // A sheet other than sheet 1 keeps every set.
  block* second = Loaded(KIND_SCHEMATIC, "shared", "work", 2);
  qjBlockRemoveFromDTBlockList(second);
  EXPECT_EQ(CountSets(), 2);

  // A file object is closed (or deleted) when the block ends.
  block* filed = new block(KIND_SCHEMATIC);
  filed->SetFileObject(reinterpret_cast<ozmiObject*>(&storage));
  q_copy_block(filed);
  q_free_block(filed);
  block* doomed = new block(KIND_SCHEMATIC);
  doomed->SetFileObject(reinterpret_cast<ozmiObject*>(&storage));
  // With this flag the destructor calls FileDelete instead of FileClose, which is why the counters
  // below end at one each.
  doomed->SetFlag(block::kDeleteOnClose, true);
  delete doomed;
  EXPECT_EQ(storage.closed, 1);
  EXPECT_EQ(storage.deleted, 1);

  while (qjHatState().sets != nullptr) qjHatFreeWhichHats(&qjHatState().sets, nullptr);
  qjBlockRemoveFromDTBlockList(other);
  qjBlockRemoveFromDTBlockList(alive);
  Qrl::Model::SetOccurrenceHooks(installed);
  Qrl::Model::SetStorageServices(nullptr);
}

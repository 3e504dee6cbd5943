// The design store. Invariants:
// - the symbols and the sheets are stored in one transaction, with one commit
//   for all of them (a failed symbol fails the store, and nothing of it is
//   kept); a sheet whose store fails leaves nothing of it behind, its
//   database block, sheet group, view and locks included (it is counted,
//   never thrown, also when a lock of its block, group or view is not had
//   within the store's time-out): the sheets are stored in one part, and
//   when one fails, that part is undone and each sheet stored again in a
//   part of its own, its notes said once;
// - every object lock the store takes is held until its commit (or its
//   rollback): another client can neither lock nor change what the store
//   writes before it is committed; a sheet undone gives back its own locks
//   at once; all the store's waits for other clients' locks together last no
//   longer than the lock time-out;
// - a symbol's definition is written as the symbol is now, and not at all
//   when it holds the symbol already (component_converter.h); that of a
//   sheet's own symbol that no instance in the file uses goes;
// - the definition of a composite symbol (block type 0) placed on a stored
//   sheet has the block of its name as its child once the file holds that
//   block; the store reads no sheet file for it (a sheet its caller left out
//   stays out), so a child whose sheets were never stored has none;
// - one database block per library and sheet name: library names compare
//   without case (the first spelling stored stays); a top-level block keeps
//   the name it was stored under, and a block renamed to its plain name is
//   stored into again only by a sheet of that name and library; a plain name
//   another block has stays that block's, but for a sheet of no library of
//   that name, whose block it is: the other goes back to its stored name;
// - a database block that exists is stored into with its sheet group and view
//   of that sheet reused, never doubled;
// - the design is flattened once, after the last sheet, in the same
//   transaction, and not at all while nothing the file keeps changed since
//   the last flattening (an undone sheet changes nothing);
// - a transaction another client has open is refused before anything is
//   written; the built-in project data is registered only for the call and
//   only when the host has none.
#include "dbstore/yg_store.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dbload/component_converter.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "dbload/sheet_queries.h"
#include "dbload/sheet_range.h"
#include "dbload/yg_block_list_internal.h"
#include "dbload/yg_state_internal.h"
#include "dbstore/removal_jobs.h"
#include "dbstore/sheet_match.h"
#include "dbstore/store_support.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/host_interfaces.h"
#include "model/nets/component.h"
#include "os/os.h"
#include "platform/constraints/tamsin.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan {

using namespace ::Pellan;

namespace {

// ---- The built-in project data: only the bus contents ----

class YgProjectData final : public IProjectData {
 public:
  ProjectSettings* GetProjectSettings() override { return nullptr; }
  BusContents* GetBusContents() override { return &ygBusContentsStore(); }
  PropertyDefinitionTable* GetPropertyDefinitions() override { return nullptr; }
};

YgProjectData& TheProjectData() {
  static YgProjectData* data = new YgProjectData;  // kept to the process's end
  return *data;
}

// Hands out the one project data object; nothing to give back.
class ProjectDataFactory final : public IInterfaceFactory {
 public:
  IInterface* CreateInterface() override { return &TheProjectData(); }
  void ReleaseInterface(IInterface*) override {}
};

// The registration: registers the factory when the registry has none for
// "IProjectData", and takes away only that factory.
class ProjectDataRegistration {
 public:
  ProjectDataRegistration() {
    InterfaceManager& registry = InterfaceManager::Instance();
    if (registry.HasFactory(kIProjectData)) return;
    auto factory = std::make_unique<ProjectDataFactory>();
    registered_ = factory.get();
    registry.RegisterFactory(kIProjectData, std::move(factory));
  }
  ~ProjectDataRegistration() {
    // A factory the host put in its place meanwhile stays.
    InterfaceManager& registry = InterfaceManager::Instance();
    if (registered_ != nullptr && registry.GetFactory(kIProjectData) == registered_)
      registry.UnregisterFactory(kIProjectData);
  }
  ProjectDataRegistration(const ProjectDataRegistration&) = delete;
  ProjectDataRegistration& operator=(const ProjectDataRegistration&) = delete;

 private:
  IInterfaceFactory* registered_ = nullptr;
};

ProjectDataRegistration* g_registration = nullptr;

// Ends a registration this store made, on every way out of it.
class RegistrationScope {
 public:
  RegistrationScope() : made_(ygRegisterInterface()) {}
  ~RegistrationScope() {
    if (made_) ygUnregisterInterface();
  }
  RegistrationScope(const RegistrationScope&) = delete;
  RegistrationScope& operator=(const RegistrationScope&) = delete;

 private:
  bool made_;
};

// ---- Names ----

// Database name -> plain name, keyed by BlockNameKey: the libraries of the
// names compare without case.
using NameMap = std::map<std::string, std::string>;

const char* Text(const char* s) { return s != nullptr ? s : ""; }

// "(library)_name", or the plain name without a library; the first plain
// name recorded for a database name stays.
std::string DatabaseBlockName(const block* b, NameMap& names) {
  const std::string plain = Text(b->GetName());
  const std::string library = Text(b->GetLibrary());
  const std::string name = library.empty() ? plain : "(" + library + ")_" + plain;
  names.emplace(BlockNameKey(name), plain);
  return name;
}

int g_quietNotes = 0;  // notes said already by an undone pass

// While one lives with `quiet`, notes are not said.
class QuietNotes {
 public:
  explicit QuietNotes(bool quiet) : quiet_(quiet) { g_quietNotes += quiet_ ? 1 : 0; }
  ~QuietNotes() { g_quietNotes -= quiet_ ? 1 : 0; }
  QuietNotes(const QuietNotes&) = delete;
  QuietNotes& operator=(const QuietNotes&) = delete;

 private:
  bool quiet_;
};

void Note(const char* format, const std::string& argument) {
  if (g_quietNotes > 0) return;
  std::printf("\n");
  std::printf(format, argument.c_str());
  std::fflush(stdout);
}

Result Failed(const std::string& description) {
  return Result::Failure(eCategoryModel, eCodeInvalidArgument, description);
}

// ---- One sheet ----

// Takes the object's lock, waiting for another client's as long as the
// store's lock waits may last (LockWait); then the failure leaves as a
// thrown result described "LOCKING_ERROR", its holder kept beside it
// (LastLockingFailure).
template <class T, class H>
MutableContainerT<T> LockWithin(const H& handle, const std::string& what) {
  LockWait wait;
  for (;;) {
    MutableContainerT<T> locked;
    const Result r = LockerT<T>::Lock(handle, locked);
    if (r) return locked;
    if (r.GetErrorCategory() != eCategoryLock || !wait.Again()) {
      throw Result::Failure(r.GetErrorCategory(), r.GetErrorCode(),
                            LockingFailure(what + " stays locked: " + r.GetDescription()));
    }
  }
}

ContainerT<IBlock const> BlockOf(const MutableContainerT<ISnapshot>& locked, const Index& index) {
  IUIDManager manager;
  ThrowIfFailed(locked->GetUIDManager(manager));
  ContainerT<IBlock const> existing;
  ThrowIfFailed(manager.GetBlock(existing, index));
  return existing;
}

// The one block of that name, locked: its library matched without case
// (FindBlocksNamed) unless `exact`. An empty handle when none or several
// are; `count` says how many.
MutableContainerT<IBlock> LockOnlyBlockNamed(const MutableContainerT<ISnapshot>& locked, const std::string& name,
                                             bool exact, size_t& count) {
  ListT<BlockInfo> found;
  if (exact) {
    ThrowIfFailed(locked->FindBlock(found, name, BitContainerT<ESearchParams>{eSearchDefault}));
  } else {
    found = FindBlocksNamed(ContainerT<ISnapshot const>(locked), name);
  }
  count = found.size();
  if (count != 1) return MutableContainerT<IBlock>();
  return LockWithin<IBlock>(BlockOf(locked, found[0].index), "block " + found[0].name);
}

bool NoBlockNamed(const ContainerT<ISnapshot const>& snapshot, const std::string& name) {
  return FindBlocksNamed(snapshot, name).empty();
}

// The name the block was stored under; empty for a block without the mark
// (stored before blocks kept it), which counts as any.
std::string StoredName(const ContainerT<IBlock const>& dbBlock) {
  std::string stored;
  if (!dbBlock->GetAttribute(StoredAsAttributeName(), stored)) return std::string();
  return stored;
}

bool StoredAs(const ContainerT<IBlock const>& dbBlock, const std::string& name) {
  const std::string stored = StoredName(dbBlock);
  return stored.empty() || SameBlockName(stored, name);
}

// A new database block named `blockName`: top-level, with its default
// configuration, marked with the name it is stored under.
MutableContainerT<IBlock> AddSheetBlock(const MutableContainerT<ISnapshot>& locked, const std::string& name,
                                        const std::string& blockName) {
  MutableContainerT<IBlock> dbBlock;
  // Made top-level and of its types at once: its row is written once.
  if (!locked->AddBlock(dbBlock, blockName, false, MakeBlockType(eBlockTypeSheets, eBlockTypeSchematic)))
    throw Failed("Error while processing " + name + " block.");
  ThrowIfFailed(dbBlock->SetAttribute(StoredAsAttributeName(), name));
  MutableContainerT<IConfig> config;
  ThrowIfFailed(locked->AddDefaultConfig(config, blockName));
  STamsin::InitKvrConfig(locked, blockName);  // the answer does not matter
  return dbBlock;
}

// The database block of the name (its library matched without case), made
// when missing; locked. `created` says which. A top-level block that an
// earlier store of the same sheet gave the plain name is the one of `name`;
// one stored under another name (another library's, or of no library) never
// is: a block of another library that holds the plain name of a sheet of no
// library goes back to the name it was stored under. A new block that will
// be top-level (`mayBeTop`: no composite the store places names it) takes
// the plain name at once while no block holds it, rather than being renamed
// after it is written (MarkTopLevelBlocks).
MutableContainerT<IBlock> OpenOrAddBlock(const MutableContainerT<ISnapshot>& locked, const std::string& name,
                                         const std::string& plain, bool mayBeTop, bool& created) {
  created = false;
  size_t count = 0;
  bool plainFree = false;
  if (name != plain) {
    ListT<BlockInfo> found;
    ThrowIfFailed(locked->FindBlock(found, plain, BitContainerT<ESearchParams>{eSearchDefault}));
    plainFree = found.empty();
    if (found.size() == 1) {
      const ContainerT<IBlock const> renamed = BlockOf(locked, found[0].index);
      bool top = false;
      if (renamed->IsTopLevel(top).IsSuccess() && top && StoredAs(renamed, name) &&
          NoBlockNamed(ContainerT<ISnapshot const>(locked), name))
        return LockWithin<IBlock>(renamed, "block " + plain);
    }
  }
  MutableContainerT<IBlock> dbBlock = LockOnlyBlockNamed(locked, name, name == plain, count);
  if (count > 1) throw Failed("Error while processing " + name + " block.");
  if (dbBlock.IsEmpty()) {
    created = true;
    const bool plainNow = mayBeTop && plainFree && NoBlockNamed(ContainerT<ISnapshot const>(locked), plain);
    return AddSheetBlock(locked, name, plainNow ? plain : name);
  }
  if (name != plain || StoredAs(dbBlock, name)) return dbBlock;
  const std::string owner = StoredName(dbBlock);
  if (!NoBlockNamed(ContainerT<ISnapshot const>(locked), owner))
    throw Failed("the block " + name + " is the block of " + owner + ", whose name another block has");
  ThrowIfFailed(dbBlock->SetName(owner));
  created = true;
  return AddSheetBlock(locked, name, name);
}

// The block's sheet group of that name (the first), locked; a new one owned
// by the block when it has none. `created` says which.
MutableContainerT<IGroup> OpenOrAddGroup(const MutableContainerT<ISnapshot>& locked,
                                         const MutableContainerT<IBlock>& dbBlock, const Index& blockIndex,
                                         const std::string& sheet, bool& created) {
  MutableContainerT<IGroup> group;
  ListT<GroupInfo> groups;
  ThrowIfFailed(dbBlock->GetListOwnedGroups(groups, eGroupTypeSheet));
  for (const GroupInfo& info : groups) {
    if (info.name != sheet) continue;
    created = false;
    return LockWithin<IGroup>(GetGroupByIndex(locked, info.index), "sheet " + sheet);
  }
  created = true;
  ThrowIfFailed(locked->AddGroup(group, sheet, eGroupTypeSheet, blockIndex));
  return group;
}

// A sheet as the database holds it, loaded read-only for matching; the
// symbols its load brought into memory leave with it.
class StoredCopy {
 public:
  StoredCopy(const ContainerT<ISnapshot const>& snapshot, const ContainerT<IBlock const>& dbBlock,
             const std::string& sheet)
      : symbolsBefore_(q_dtypes[KIND_SYMBOL].blocks.begin(), q_dtypes[KIND_SYMBOL].blocks.end()) {
    sheet_ = std::make_unique<DataModel::PellanBlock>(snapshot, ContainerT<IPath const>(), dbBlock, sheet, nullptr,
                                                      true);
  }
  ~StoredCopy() {
    sheet_.reset();
    std::vector<block*> added;
    for (block* b : q_dtypes[KIND_SYMBOL].blocks)
      if (symbolsBefore_.count(b) == 0) added.push_back(b);
    for (block* b : added) qjBlockRemoveFromDTBlockList(b);
  }
  StoredCopy(const StoredCopy&) = delete;
  StoredCopy& operator=(const StoredCopy&) = delete;
  block* Sheet() const noexcept { return sheet_.get(); }

 private:
  std::set<const block*> symbolsBefore_;
  std::unique_ptr<DataModel::PellanBlock> sheet_;
};

// Whether the view holds the sheet's size and extents as its store writes them.
bool SheetRecordStored(const MutableContainerT<IBlockViewQrl>& view, const block* sheet) {
  BlockDataQrl data;
  return view->GetData(data) && SheetRecord(sheet, data) == data;
}

// Writes one sheet with its block, sheet group and view; the Index of its
// database block in `index`. False when its store failed, with the store's
// text in `error`. In a part of its own (`ownPart`), a failed sheet leaves
// nothing behind; without one, what it wrote is its caller's to undo.
bool StoreOneSheet(block* sheet, const std::string& name, const std::string& plain, bool mayBeTop, bool ownPart,
                   Index& index, std::string& error) {
  YgState& g = GetYgState();
  const MutableContainerT<ISnapshot>& locked = g.lockedSnapshot;
  const ContainerT<ISnapshot const> snapshot(locked);
  const std::string sheetText = static_cast<const char*>(sheet->GetSheetName());
  std::optional<StorePart> part;
  if (ownPart) part.emplace(snapshot);

  bool newBlock = false;
  MutableContainerT<IBlock> dbBlock = OpenOrAddBlock(locked, name, plain, mayBeTop, newBlock);
  ThrowIfFailed(dbBlock->GetIndex(index));
  const ContainerT<IBlock const> readBlock(dbBlock);

  bool newGroup = false;
  MutableContainerT<IGroup> group = OpenOrAddGroup(locked, dbBlock, index, sheetText, newGroup);
  Metrics::Database::MarkResolution(*group, Metrics::Resolutions::GetDbWrite());
  const ContainerT<IGroup const> readGroup(group);
  int id = 0;
  if (!ReadSheetId(readGroup, id)) {
    SheetRange range;
    range.Init(readBlock);
    if (!WriteSheetId(group, range.CreateNewId(GetGroupName(group))))
      throw Failed("cannot write the id of sheet " + sheetText + " of block " + name);
  }

  MutableContainerT<IBlockViewQrl> view;
  if (newGroup) {
    // With the record the sheet's store writes: the view's row is written once.
    ThrowIfFailed(IBlockViewQrl::Add(view, dbBlock, readGroup, SheetRecord(sheet)));
  } else {
    ContainerT<IBlockViewQrl const> existing;
    ThrowIfFailed(IBlockViewQrl::Init(existing, readBlock, readGroup));
    view = LockWithin<IBlockViewQrl>(existing, "the view of sheet " + sheetText + " of block " + name);
  }
  ThrowIfFailed(LockerT<IGroup>::UnLock(group));

  // A sheet stored before is matched with its stored copy: the store then
  // writes what differs, and stored Indexes survive.
  std::unique_ptr<StoredCopy> storedCopy;
  if (!newGroup) {
    // Loaded in a part of its own: a part that leaves many rows cached lets
    // them go as it ends, so that a large sheet's match and store do not
    // hold its stored copy's rows beside that copy.
    StorePart loading(snapshot);
    storedCopy = std::make_unique<StoredCopy>(snapshot, readBlock, sheetText);
    loading.Keep();
  }
  const StoredMatch match = MatchStoredSheet(sheet, storedCopy ? storedCopy->Sheet() : nullptr);
  // A sheet the file holds exactly is not written again.
  const bool unchanged = match.unchanged && SheetRecordStored(view, sheet);
  std::unique_ptr<SheetUpdateQueue> stored;
  if (!unchanged)
    stored.reset(
        StoreSheetBlock(sheet, snapshot, ContainerT<IPath const>(), readBlock, view, &error, true, match, readGroup));
  storedCopy.reset();

  ThrowIfFailed(LockerT<IBlockViewQrl>::UnLock(view));
  ThrowIfFailed(LockerT<IBlock>::UnLock(dbBlock));
  if (stored == nullptr && !unchanged) {
    if (error.empty()) error = "the sheet has no sheet group named " + sheetText;
    return false;  // the part's end takes back the block, group and view it made
  }
  if (part) part->Keep();
  return true;
}

// The blocks besides `stored` that hold sheets of the database name: the
// name with its library spelt otherwise, or the plain name of a top-level
// block marked as stored under it. An older build made such copies when a
// library's name was respelt; this one never does, and removes none.
std::vector<std::string> OtherCopies(const ContainerT<ISnapshot const>& snapshot, const std::string& name,
                                     const std::string& plain, const Index& stored) {
  std::vector<std::string> others;
  ListT<BlockInfo> found;
  ThrowIfFailed(snapshot->FindBlock(found, name, BitContainerT<ESearchParams>{eSearchIgnoreCase}));
  for (const BlockInfo& info : found)
    if (info.index != stored && SameBlockName(info.name, name)) others.push_back(info.name);
  if (name == plain) return others;
  ListT<BlockInfo> renamed;
  ThrowIfFailed(snapshot->FindBlock(renamed, plain, BitContainerT<ESearchParams>{eSearchDefault}));
  for (const BlockInfo& info : renamed) {
    if (info.index == stored) continue;
    const std::string mark = StoredName(BlockOf(GetYgState().lockedSnapshot, info.index));
    if (!mark.empty() && SameBlockName(mark, name)) others.push_back(info.name);
  }
  return others;
}

// Says once what a doubled design holds and what the user may remove.
void NoteOtherCopies(const block* sheet, const std::string& wrote, const std::vector<std::string>& others) {
  std::string list;
  for (const std::string& o : others) list += (list.empty() ? "\"" : "\", \"") + o;
  list += "\"";
  const std::string library = Text(sheet->GetLibrary());
  Note("Warning: %s", "the design holds the block of " + (library.empty() ? "" : library + ":") +
                          Text(sheet->GetName()) + " more than once: \"" + wrote + "\", written by this store, and " +
                          list + ", left by a store of an older build when the library's name was spelt in other "
                          "letter case; remove " + list + " from the design to keep one (nothing was removed)");
}

std::string g_storeErrors;  // the sheets the last ygStore could not store, and why

// The version of the file's content that its last flattening left.
const char* const kFlattenedMark = "flattened";

// A flattening that failed after it began writing. It runs in no part of
// its own: a savepoint would make SQLite copy every page of the sheets'
// rows that the flattening touches, about a third of a new file. What it
// wrote cannot be undone alone, so its store is undone whole and done again
// without it (ygStore).
struct FlatteningCutShort {
  std::exception_ptr failure;
};

// The design's configurations, flattened in the open transaction; not again
// while nothing in the file changed since the last flattening, before the
// transaction or in it (its mark is the content version the commit makes).
// A failure before it writes (another client holds a configuration) is kept
// in `failure` for after the commit of the sheets; one after it began
// writing throws FlatteningCutShort, unless it ended the transaction (the
// store then fails whole at its commit).
void FlattenWithin(const ContainerT<ISnapshot const>& snapshot, std::exception_ptr& failure) {
  int64_t version = 0;
  std::vector<MutableContainerT<IConfig>> configs;
  try {
    int64_t flattened = -1;
    ThrowIfFailed(snapshot->GetContentVersion(version));
    ThrowIfFailed(snapshot->GetMark(kFlattenedMark, flattened));
    if (version == flattened && !snapshot->IsTransactionChanged()) return;
    configs = LockTopLevelConfigs(snapshot);
  } catch (...) {
    if (!failure) failure = std::current_exception();
    return;
  }
  try {
    FlattenConfigs(configs);
    ThrowIfFailed(GetYgState().lockedSnapshot->SetMark(kFlattenedMark, version + 1));
  } catch (...) {
    if (!snapshot->IsTransactionEnded()) throw FlatteningCutShort{std::current_exception()};
    if (!failure) failure = std::current_exception();
    return;
  }
  // The end of a part lets the rows it left cached go when they are many;
  // an empty part does that for the flattening (a large design's reads them
  // by the hundred thousand), so that they are not held beside what follows
  // the commit.
  StorePart(snapshot).Keep();
}

// A part of the store's transaction that fails alone: its exception is kept
// for after the commit, and the part is undone.
template <typename Work>
void RunPart(const ContainerT<ISnapshot const>& snapshot, std::exception_ptr& failure, Work work) {
  try {
    StorePart part(snapshot);
    work();
    part.Keep();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
}

// The composite symbols (block type 0) the sheets place, each once, in the
// sheets' order.
std::vector<block*> CompositeSymbols(const std::vector<block*>& sheets) {
  std::vector<block*> symbols;
  std::set<const block*> seen;
  for (block* sheet : sheets) {
    for (object* o : sheet->GetObjects()) {
      if (o == nullptr) break;
      if (o->GetType() != OBJ_COMPONENT) continue;
      block* symbol = static_cast<component*>(o)->GetSymbol();
      if (symbol != nullptr && symbol->GetBlockType() == 0 && seen.insert(symbol).second) symbols.push_back(symbol);
    }
  }
  return symbols;
}

// Links the definition of each composite symbol the sheets place to the
// block of its sheets, now that they are stored (a sheet stored after the
// sheet placing it left its definition without one).
void LinkChildBlocks(const ContainerT<ISnapshot const>& snapshot, const std::vector<block*>& composites) {
  for (block* symbol : composites) {
    try {
      Qrl::UpdateComponentBlock(snapshot, symbol, true);
    } catch (const std::string& text) {
      throw Failed("symbol " + std::string(Text(symbol->GetName())) + ": " + text);
    }
  }
}

// The blocks the composite symbols name: those stored below other sheets,
// keyed by BlockNameKey.
std::set<std::string> ChildBlockKeys(const std::vector<block*>& composites, NameMap& names) {
  std::set<std::string> children;
  for (const block* symbol : composites) children.insert(BlockNameKey(DatabaseBlockName(symbol, names)));
  return children;
}

// Marks the blocks of the stored sheets that no composite symbol names
// (`children`, ChildBlockKeys) as top-level blocks, with the name they were
// stored as. `indexes` are keyed by BlockNameKey.
void MarkTopLevelBlocks(const ContainerT<ISnapshot const>& snapshot, const std::set<std::string>& children,
                        const std::vector<std::string>& sheetDbNames,
                        const std::map<std::string, ::Pellan::Index>& indexes, const NameMap& names) {
  YgState& g = GetYgState();
  // Composite symbols name the blocks stored below other sheets; so do those
  // the file holds placed elsewhere: a sheet left out of this store (its file
  // damaged, or gone) keeps its instances in the file.
  std::set<::Pellan::Index> placed;
  ::Pellan::IteratorT<::Pellan::IComp const> definitions;
  ::Pellan::ThrowIfFailed(
      snapshot->GetIterComps(definitions, ::Pellan::BitContainerT<::Pellan::ECompType>{::Pellan::eCompTypeHierarchical}));
  for (; definitions.IsValid(); ++definitions) {
    ::Pellan::ContainerT<::Pellan::IBlock const> child;
    ::Pellan::ListT<::Pellan::Index> instances;
    if (!definitions->GetChildBlock(child).IsSuccess() || !child.IsValid()) continue;
    ::Pellan::ThrowIfFailed(definitions->GetListInstances(instances));
    if (!instances.empty()) placed.insert(GetBlockIndex(child));
  }
  for (const std::string& name : sheetDbNames) {
    const std::string key = BlockNameKey(name);
    if (children.count(key) != 0) continue;
    const auto index = indexes.find(key);
    if (index == indexes.end()) continue;  // no sheet of it was stored: nothing to mark
    if (placed.count(index->second) != 0) continue;
    Note("Note: Top level block %s found.", name);
    ::Pellan::MutableContainerT<::Pellan::IBlock> locked =
        LockWithin<::Pellan::IBlock>(BlockOf(g.lockedSnapshot, index->second), "block " + name);
    bool isTop = false;
    if (!locked->IsTopLevel(isTop).IsSuccess() || !isTop) ::Pellan::ThrowIfFailed(locked->SetAsTopLevel(true));
    std::string mark;
    if (!locked->GetAttribute(StoredAsAttributeName(), mark) || !SameBlockName(mark, name))
      ::Pellan::ThrowIfFailed(locked->SetAttribute(StoredAsAttributeName(), name));
    // A block stored with several sheets comes here once per sheet: renamed
    // the first time only. The plain name of a block of another library (or
    // of none) stays that block's: this one keeps its library name.
    const auto plain = names.find(key);
    std::string current;
    ::Pellan::ThrowIfFailed(locked->GetName(current));
    if (plain != names.end() && current != plain->second && NoBlockNamed(snapshot, plain->second))
      ::Pellan::ThrowIfFailed(locked->SetName(plain->second));
    ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IBlock>::UnLock(locked));
  }
}

// Whether the file holds a sheet block of the symbol's library and name.
bool HoldsSheetBlockOf(const ContainerT<ISnapshot const>& snapshot, const block* symbol) {
  const std::string stored = FindStoredBlockName(snapshot, Text(symbol->GetLibrary()), Text(symbol->GetName()));
  for (const BlockInfo& info : FindBlocksNamed(snapshot, stored)) {
    ::Pellan::BitContainerT<::Pellan::EBlockType> types;
    if (BlockOf(GetYgState().lockedSnapshot, info.index)->GetType(types).IsSuccess() &&
        types.Contains(::Pellan::eBlockTypeSheets) && types.Contains(::Pellan::eBlockTypeSchematic))
      return true;
  }
  return false;
}

// A block the design holds twice (an older build's doing), said once.
struct Doubled {
  const block* sheet;
  std::string wrote;
  std::vector<std::string> others;
};

// What the sheets' stores leave for the steps after them.
struct SheetsStored {
  std::map<std::string, ::Pellan::Index> indexes;  // keyed by BlockNameKey
  std::vector<Doubled> doubled;
  std::set<std::string> doubledChecked;  // keyed by BlockNameKey
  bool allStored = true;
};

// Which notes of a pass an earlier pass said already: those of the sheets
// before `stored` whole, and the first note and store of those before
// `begun`. A failure is said whatever these say.
struct Said {
  size_t stored = 0;
  size_t begun = 0;
};

// Notes a sheet stored as its database block `index`; a block the design
// holds twice is said once.
void Record(const ContainerT<ISnapshot const>& snapshot, block* sheet, const std::string& name, const Index& index,
            SheetsStored& out) {
  out.indexes[BlockNameKey(name)] = index;
  if (!out.doubledChecked.insert(BlockNameKey(name)).second) return;
  try {
    const std::vector<std::string> others = OtherCopies(snapshot, name, Text(sheet->GetName()), index);
    std::string current;
    if (!others.empty()) ThrowIfFailed(BlockOf(GetYgState().lockedSnapshot, index)->GetName(current));
    if (!others.empty()) out.doubled.push_back({sheet, current, others});
  } catch (const ::Pellan::Result&) {
    // What cannot be read now is not said; the sheet is stored.
  }
}

// Stores the sheets [begin, end) (`dbNames` their database names) in the
// open transaction. With `ownParts`, each in a part of its own: a sheet that
// fails is undone alone and counted; answers `end`. Without, the first sheet
// that fails ends the pass, uncounted and unsaid: answers its position, and
// what the pass wrote is its caller's to undo or keep; the sheets it stored
// are in `kept`, for the caller to record when it keeps them.
size_t StoreSheets(const ContainerT<ISnapshot const>& snapshot, const std::vector<block*>& sheets,
                   const std::vector<std::string>& dbNames, const std::set<std::string>& children, size_t begin,
                   size_t end, bool ownParts, const Said& said, SheetsStored& out, std::vector<Index>& kept) {
  for (size_t i = begin; i < end; ++i) {
    block* sheet = sheets[i];
    const std::string& name = dbNames[i];
    ::Pellan::Index index;
    std::string error;
    bool stored = false;
    {
      const QuietNotes quiet(i < said.begun);
      Note("Note: Writting %s block ...", name);
      try {
        stored = StoreOneSheet(sheet, name, Text(sheet->GetName()), children.count(BlockNameKey(name)) == 0,
                               ownParts, index, error);
      } catch (const ::Pellan::Result& r) {
        // Its block, group or view could not be had (another client's lock
        // past the time-out): this sheet fails alone, rolled back.
        error = r.GetDescription();
      } catch (const std::string& text) {
        error = text;
      }
    }
    if (stored) {
      if (ownParts)
        Record(snapshot, sheet, name, index, out);
      else
        kept.push_back(index);
    } else if (!ownParts) {
      return i;
    } else {
      // Nothing of the sheet was committed; the others are still stored. The
      // host learns why from the notes and from ygStoreErrors: a lock's
      // holder beside the text callers compare.
      out.allStored = false;
      if (error == kLockingError && !LastLockingFailure().empty()) error += " (" + LastLockingFailure() + ")";
      const std::string failure =
          "sheet " + std::string(static_cast<const char*>(sheet->GetSheetName())) + " of " + name + ": " + error;
      g_storeErrors += failure + "\n";
      Note("Error: Not stored, %s", failure);
    }
    const QuietNotes quiet(i < said.stored);
    Note("Note: Done.", "");
  }
  return end;
}

// The sheets stored together in one part hold at most this many objects (a
// larger sheet goes alone): what SQLite keeps to undo a part, beside the
// changed pages it holds until the commit, stays about one large sheet's,
// and so do the rows cached that a part's end lets go. Each part makes
// SQLite copy again every page it changes that was there before it began,
// so small sheets go in few parts.
constexpr size_t kPartObjects = 10000;

size_t ObjectCount(block* sheet) {
  size_t count = 0;
  for (object* o : sheet->GetObjects()) {
    if (o == nullptr) break;
    ++count;
  }
  return count;
}

// Stores the sheets in the open transaction, each alone: one that fails
// leaves nothing of it, the others are stored. Small sheets go together in
// one part without one each (a part per sheet makes SQLite copy the pages
// each changes again); only when one fails is that part undone and its
// sheets up to the failed one stored again, each in a part of its own,
// their notes said once.
SheetsStored StoreSheets(const ContainerT<ISnapshot const>& snapshot, const std::vector<block*>& sheets,
                         const std::vector<std::string>& dbNames, const std::set<std::string>& children) {
  SheetsStored out;
  size_t begin = 0;
  while (begin < sheets.size()) {
    size_t end = begin + 1;
    for (size_t objects = ObjectCount(sheets[begin]); end < sheets.size(); ++end) {
      objects += ObjectCount(sheets[end]);
      if (objects > kPartObjects) break;
    }
    Said said{begin, begin};
    if (end - begin > 1) {
      try {
        StorePart together(snapshot);
        std::vector<Index> kept;
        const size_t failed = StoreSheets(snapshot, sheets, dbNames, children, begin, end, false, said, out, kept);
        said = Said{failed, failed + 1};
        if (failed == end) {
          said = Said{end, end};
          together.Keep();
          for (size_t i = begin; i < end; ++i) Record(snapshot, sheets[i], dbNames[i], kept[i - begin], out);
          begin = end;
          continue;
        }
      } catch (const ::Pellan::Result&) {
        // The part could not begin or be kept: the sheets' own parts say why.
      } catch (const std::string&) {
      }
      // Those up to the failed one again (all when the part did not begin).
      if (said.begun > begin) end = std::min(end, said.begun);
    }
    std::vector<Index> none;
    begin = StoreSheets(snapshot, sheets, dbNames, children, begin, end, true, said, out, none);
  }
  return out;
}

// Symbols, then sheets, then the top-level marks and the flattening (left
// out without `flatten`); true when every sheet stored.
bool StoreDesign(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, bool flatten) {
  // The sheets and the symbols that are not sheets, each once, in list order.
  const std::vector<block*> listed = ListedBlocks();
  std::vector<block*> sheets, symbols;
  std::set<const block*> seen;
  std::set<std::string> sheetNames;
  for (block* b : listed) {
    b->Migrate2005To2007();
    if (b->GetKind() == KIND_SCHEMATIC && seen.insert(b).second) {
      sheets.push_back(b);
      sheetNames.insert(Text(b->GetName()));
    }
  }
  // A symbol named like a sheet (a block's own symbol) gets its definition
  // from the store of a sheet placing it; one it has already is brought up
  // to date here, as any other symbol's. So does one whose sheet the file
  // holds though this store leaves it out (its file damaged, or gone).
  std::vector<block*> sheetSymbols;
  for (block* b : listed) {
    if (b->GetKind() != KIND_SYMBOL || !seen.insert(b).second) continue;
    const bool ownSymbol = sheetNames.count(Text(b->GetName())) != 0 || HoldsSheetBlockOf(snapshot, b);
    (ownSymbol ? sheetSymbols : symbols).push_back(b);
  }

  // Symbols, sheets, the top-level marks and the flattening in one
  // transaction: a definition cut short (a killed store) would pass for a
  // whole one at the next store, and one commit (and checkpoint) costs less
  // than one per block or step.
  std::unique_ptr<StoreTransaction> transaction;
  if (!sheets.empty() || !symbols.empty()) transaction = std::make_unique<StoreTransaction>(snapshot);
  for (block* symbol : symbols) {
    Note("Note: Writting component %s ...", Text(symbol->GetName()));
    try {
      Qrl::FindOrConvertComponentBlock(snapshot, symbol, true);
    } catch (const std::string& text) {
      throw Failed("symbol " + std::string(Text(symbol->GetName())) + ": " + text);
    }
    Note("Note: Done.", "");
  }
  for (block* symbol : sheetSymbols) {
    try {
      Qrl::UpdateComponentBlock(snapshot, symbol, true);
    } catch (const std::string& text) {
      throw Failed("symbol " + std::string(Text(symbol->GetName())) + ": " + text);
    }
  }

  NameMap names;
  std::vector<std::string> sheetDbNames;
  for (block* sheet : sheets) sheetDbNames.push_back(DatabaseBlockName(sheet, names));
  const std::vector<block*> composites = CompositeSymbols(sheets);
  const std::set<std::string> children = ChildBlockKeys(composites, names);
  // The sheets' stores share their helpers rather than each setting them up.
  std::optional<StoreHelpersScope> helpers;
  if (!sheets.empty()) helpers.emplace(snapshot);
  const SheetsStored stored = StoreSheets(snapshot, sheets, sheetDbNames, children);
  helpers.reset();
  const std::map<std::string, ::Pellan::Index>& indexes = stored.indexes;
  const bool allStored = stored.allStored;
  for (const Doubled& d : stored.doubled) NoteOtherCopies(d.sheet, d.wrote, d.others);
  if (!transaction) return allStored;

  // The marks, each a part that fails alone, then the flattening: the sheets
  // stay stored when a mark cannot be had or the flattening fails, and the
  // failure is thrown after the commit.
  std::exception_ptr failure;
  // A sheet's own symbol has a definition while a sheet places it: one that
  // no instance uses any longer goes, as a store of the files would not
  // make it.
  RunPart(snapshot, failure, [&] {
    for (block* symbol : sheetSymbols) Qrl::RemoveUnusedComponentBlock(snapshot, symbol, true);
  });
  RunPart(snapshot, failure, [&] { LinkChildBlocks(snapshot, composites); });
  RunPart(snapshot, failure, [&] { MarkTopLevelBlocks(snapshot, children, sheetDbNames, indexes, names); });
  if (flatten) FlattenWithin(snapshot, failure);
  transaction->Commit();
  if (failure) std::rethrow_exception(failure);
  return allStored;
}

}  // namespace

}  // namespace Qrl::Pellan

using namespace Qrl::Pellan;

bool ygRegisterInterface(void) {
  if (g_registration != nullptr) return false;
  g_registration = new ProjectDataRegistration;
  return true;
}

bool ygUnregisterInterface(void) {
  if (g_registration == nullptr) return false;
  delete g_registration;
  g_registration = nullptr;
  return true;
}

const char* ygStoreErrors(void) { return g_storeErrors.c_str(); }

bool ygStore(void) {
  g_storeErrors.clear();
  RequireOpenDatabase();
  YgState& g = GetYgState();
  const ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot(g.lockedSnapshot);
  // Another client's open transaction is its own: nothing is written into it.
  if (snapshot->IsTransactionActive()) throw OpenTransactionRefused();
  const RegistrationScope registration;
  // The sheets of the list are the design: none is read from its file here
  // (an import of a composite's sheets would load, store and free a sheet
  // of the list, or store one its caller left out).
  const Qrl::ChildSheetImportPause fromTheListOnly;
  // The sheets' stores leave the flattening to the end of the call, which
  // flattens in the same transaction; a store that fails before its commit
  // committed nothing to flatten.
  const FlatteningDeferral deferred;
  // Its waits for other clients' locks last no longer than the time-out, all
  // together.
  const LockWaitBudget waits;
  std::exception_ptr flattening;
  try {
    return StoreDesign(snapshot, true);
  } catch (const FlatteningCutShort& cut) {
    flattening = cut.failure;  // the store is undone, its notes said
  }
  g_storeErrors.clear();
  {
    const QuietNotes quiet(true);
    StoreDesign(snapshot, false);
  }
  std::rethrow_exception(flattening);
}

namespace {
// The block-list interface's table of operations stores through this entry.
const bool g_storeSeamSet = [] {
  GetLoadSeams().store = [] { return ygStore(); };
  return true;
}();
}  // namespace

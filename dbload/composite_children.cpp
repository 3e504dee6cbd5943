// The child block of a composite symbol's definition: linked to an existing
// database block named after the symbol, or built from the symbol's sheet
// files; then ports of the child block whose labels match no pin of the
// component are relabelled through the host's bus contents.
#include "dbload/composite_children.h"

#include "dbload/component_converter.h"
#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/sheet_range.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/host_interfaces.h"
#include "model/core/update_queue.h"
#include "platform/constraints/tamsin.h"
#include "runtime/ascii.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "storage/library/fileid.h"

#include <algorithm>
#include <memory>

namespace Qrl {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::LockerT;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;
using Qrl::Metrics::Resolutions;
using Qrl::Pellan::GetLoadSeams;
using Qrl::Pellan::LoadSeams;

namespace {

// One set of options serves the whole process: the setters write it, the child block steps read
// it, and no lock guards it.
CompConverterOptions& Options() {
  static CompConverterOptions options;
  return options;
}

// The length check comes first, so the loop can index b by a's positions. Two empty strings
// compare equal.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToUpper(a[i]) != ascii::ToUpper(b[i])) return false;
  return true;
}

}  // namespace

// Hands back the options in force before the call, so that a caller can set its own and later
// restore the old ones with a second call.
CompConverterOptions SetCompConverterOptions(const CompConverterOptions& options) {
  const CompConverterOptions previous = Options();
  Options() = options;
  return previous;
}

CompConverterOptions SetCompConverterFlags(int link, int linkSkipsLocal, int import, int importSkipsLocal) {
  return SetCompConverterOptions({static_cast<uint8_t>(link), static_cast<uint8_t>(linkSkipsLocal),
                                  static_cast<uint8_t>(import), static_cast<uint8_t>(importSkipsLocal)});
}

CompConverterOptions GetCompConverterOptions() { return Options(); }

// Library "work" and symbol "adder" give "(work)_adder"; a null or empty library gives plain
// "adder". FindChildBlock accepts both forms, so a change to this format must be made there too.
std::string CompConverter::GetCompositeBlockName(block* b) {
  const std::string name = b->GetName() != nullptr ? b->GetName() : "";
  const char* library = b->GetLibrary();
  if (library == nullptr || *library == '\0') return name;
  std::string text = "(";
  text += library;
  text += ")_";
  return text += name;
}

// False does not mean that nothing was written: when SetType fails the block has been added, and
// index is filled in all the same.
bool CompConverter::AddBlock(block* symbol, Index& index) {
  const std::string name = GetCompositeBlockName(symbol);
  MutableContainerT<::Pellan::IBlock> added;
  scope_.Lock();
  const ::Pellan::Result r = scope_.Locked()->AddBlock(added, name, false);
  // The lock is given up before the result is looked at, so a failed addition does not leave the
  // snapshot locked.
  scope_.UnLock();
  if (!r) return false;
  const ::Pellan::Result typed = added->SetType({::Pellan::eBlockTypeSheets, ::Pellan::eBlockTypeSchematic});
  (void)added->GetIndex(index);
  return typed.IsSuccess();
}

namespace {

// A count rather than a flag, so pauses can nest: with two alive, the end of the inner one leaves
// 1 and sheet import stays off.
int g_importPauses = 0;

}  // namespace

ChildSheetImportPause::ChildSheetImportPause() { ++g_importPauses; }
ChildSheetImportPause::~ChildSheetImportPause() { --g_importPauses; }

// ChildBlockStep and LinkUnchangedDefinition both ask this, so a rewritten and an unchanged
// definition follow the same rule. Local symbols drop out when the skip option is set.
bool CompConverter::LinksChildBlock(block* symbol, const CompTypes& types) {
  const CompConverterOptions options = Options();
  return types.Contains(::Pellan::eCompTypeHierarchical) && options.LinkChildBlock &&
         !(options.LinkChildBlockSkipsLocal && symbol->GetIsLocalSymbol());
}

ContainerT<::Pellan::IBlock const> CompConverter::FindChildBlock(const ContainerT<::Pellan::IComp const>& definition) {
  std::string symbolName;
  (void)definition->GetName(symbolName);
  // Cuts the name at its last dot: "adder.1" becomes "adder", and "a.b.1" becomes "a.b". A name
  // without a dot is kept whole.
  const size_t dot = symbolName.rfind('.');
  if (dot != std::string::npos) symbolName.resize(dot);
  std::string partition;
  (void)definition->GetPartitionName(partition);
  const std::string qualified = "(" + partition + ")_" + symbolName;
  ::Pellan::IteratorT<::Pellan::IBlock const> blocks;
  ThrowIfFailed(scope_.Snapshot()->GetIterBlocks(blocks));
  for (; blocks.IsValid(); ++blocks) {
    const std::string name = Qrl::Pellan::GetBlockName(blocks.GetContainer());
    // Without a partition the qualified name would read "()_adder", so that form is compared just
    // for definitions that have one.
    if (EqualNoCase(name, symbolName) || (!partition.empty() && EqualNoCase(name, qualified)))
      return blocks.GetContainer();
  }
  return {};
}

void CompConverter::NoteChildBlock(block* symbol, const ContainerT<::Pellan::IBlock const>& child) {
  ::Pellan::BitContainerT<::Pellan::EBlockType> blockTypes;
  (void)child->GetType(blockTypes);
  // Schematic together with sheets gives CT_SCHEMATIC, schematic alone CT_ICT. Without the
  // schematic bit the symbol keeps the composite type it had, but still gets the child's Index
  // below.
  if (blockTypes.Contains(::Pellan::eBlockTypeSchematic))
    symbol->SetCompositeType(blockTypes.Contains(::Pellan::eBlockTypeSheets) ? block::CT_SCHEMATIC : block::CT_ICT);
  Index index;
  (void)child->GetIndex(index);
  symbol->SetChildBlockIndex(index);
}

// Expects comp_ to hold the locked definition. A child already linked is kept, whatever its name;
// otherwise a block found by name wins over importing the sheet files.
void CompConverter::ChildBlockStep(block* symbol, const CompTypes& types, bool existed) {
  const CompConverterOptions options = Options();
  const bool local = symbol->GetIsLocalSymbol();
  ContainerT<::Pellan::IBlock const> child;
  if (!LinksChildBlock(symbol, types)) {
    // A definition made in this run has no earlier link to drop, so the detach is tried for one
    // that existed before.
    if (existed && comp_->GetChildBlock(child)) (void)comp_->DetachChildBlock();
    return;
  }
  if (!comp_->GetChildBlock(child)) {
    const ContainerT<::Pellan::IBlock const> found = FindChildBlock(ContainerT<::Pellan::IComp const>(comp_));
    if (found.IsValid()) {
      ThrowIfFailed(comp_->SetChildBlock(Qrl::Pellan::LockBlock(found)));
    } else if (options.ImportChildSheets && !(options.ImportChildSheetsSkipsLocal && local) && g_importPauses == 0) {
      ImportChildSheets(symbol);
    }
  }
  // Asked again because the branches above may just have set the link. An import that found no
  // first sheet leaves none, and the symbol is then not touched.
  if (comp_->GetChildBlock(child)) NoteChildBlock(symbol, child);
}

void CompConverter::LinkUnchangedDefinition(block* symbol, const CompTypes& types,
                                            const ContainerT<::Pellan::IComp const>& definition) {
  if (!LinksChildBlock(symbol, types)) return;
  ContainerT<::Pellan::IBlock const> child;
  if (!definition->GetChildBlock(child)) {
    child = FindChildBlock(definition);
    if (child.IsEmpty()) return;
    // The definition is locked just when a link has to be written; one that already has its child
    // is merely read. The lock stays in comp_, so LockedComp() returns this definition afterwards.
    ThrowIfFailed(LockerT<::Pellan::IComp>::Lock(definition, comp_));
    ThrowIfFailed(comp_->SetChildBlock(Qrl::Pellan::LockBlock(child)));
  }
  NoteChildBlock(symbol, child);
}

namespace {

// Frees a loaded sheet block on every way out.
struct SheetHold {
  // Owned by this struct. A copy would free the same block twice, so pass it by reference if it
  // must be handed on.
  block* sheet = nullptr;
  ~SheetHold() { Reset(); }
  void Reset(block* b = nullptr) {
    if (sheet != nullptr) q_free_block(sheet);
    sheet = b;
  }
};

}  // namespace

void CompConverter::ImportChildSheets(block* symbol) {
  // With partition "work" and symbol "adder" the base is "work:adder", and fileOf(2) gives
  // "work:adder.2". The existence checks use this name, while the loader gets library, symbol name
  // and number separately.
  const std::string base = (partition_.empty() ? std::string() : partition_ + ":") +
                           (symbol->GetName() != nullptr ? symbol->GetName() : "");
  const auto fileOf = [&](int n) { return base + "." + std::to_string(n); };
  // A sheet file that exists but cannot be read stops the import before
  // anything is written for it.
  const auto load = [&](int n) {
    const auto& loadSheetFile = GetLoadSeams().loadSheetFile;
    bool unreadable = false;
    block* sheet = loadSheetFile ? loadSheetFile(symbol->GetLibrary(), symbol->GetName(), n, unreadable) : nullptr;
    if (sheet != nullptr && !unreadable) return sheet;
    if (sheet != nullptr) q_free_block(sheet);  // the empty stand-in of an unreadable file
    // Thrown as a std::string, not as a Pellan::Result, so callers of Convert have to be ready for
    // both.
    throw std::string("Cannot read the child sheet " + fileOf(n) + " of the composite symbol.");
  };
  // Without a first sheet file the import ends before AddBlock, so no empty child block is
  // created.
  if (qjFexists(0, fileOf(1).c_str()) != 1) return;
  SheetHold sheet;
  // Read ahead of AddBlock, so that an unreadable first sheet throws while the database is still
  // unchanged.
  sheet.Reset(load(1));
  Index childIndex;
  if (!AddBlock(symbol, childIndex)) return;
  const ContainerT<::Pellan::ISnapshot const>& snapshot = scope_.Snapshot();
  ContainerT<::Pellan::IBlock const> child;
  (void)snapshot->GetBlock(child, childIndex);

  InterfacePtr<IAttributeMigrator> migrator(kIAttributeMigrator);
  iAppConfigurationUtils& settings = iAppConfigurationUtils::Instance();
  const int sheetSize = static_cast<int>(settings.GetValue("SHEETSIZE"));
  const int orientation = static_cast<int>(settings.GetValue("ORIENTATION"));

  (void)Qrl::Pellan::LockBlock(child)->SetAsTopLevel(true);
  const std::string childName = GetCompositeBlockName(symbol);
  MutableContainerT<::Pellan::IConfig> config;
  scope_.Lock();
  (void)scope_.Locked()->AddDefaultConfig(config, childName);
  (void)STamsin::InitKvrConfig(scope_.Locked(), childName);
  scope_.UnLock();
  if (config.IsValid()) (void)config->SetFlatteningMode(0);

  const LoadSeams& seams = GetLoadSeams();
  // Sheets must be numbered without gaps: with files 1, 2 and 4 the loop stores two sheets and
  // stops.
  for (int n = 1; sheet.sheet != nullptr; ++n) {
    MutableContainerT<::Pellan::IGroup> group;
    scope_.Lock();
    ThrowIfFailed(scope_.Locked()->AddGroup(group, std::to_string(n), ::Pellan::eGroupTypeSheet));
    WriteSheetId(group, n);
    Qrl::Metrics::Database::MarkResolution(*group, Resolutions::GetDbWrite());
    scope_.UnLock();
    ThrowIfFailed(group->SetOwner(childIndex));

    const ContainerT<::Pellan::IGroup const> groupHandle(group);
    MutableContainerT<::Pellan::IBlockViewQrl> view;
    ContainerT<::Pellan::IBlockViewQrl const> existing;
    // A view the child block already has for this group is locked and reused; otherwise a new one
    // is added.
    if (::Pellan::IBlockViewQrl::Init(existing, child, groupHandle)) {
      ThrowIfFailed(LockerT<::Pellan::IBlockViewQrl>::Lock(existing, view));
    } else {
      ThrowIfFailed(::Pellan::IBlockViewQrl::Add(view, Qrl::Pellan::LockBlock(child), groupHandle));
    }
    sizes dims;
    int32_t width = 0, height = 0;
    // When the settings know no dimensions for this size number, width and height stay 0 and the
    // view gets an empty extent.
    if (settings.GetSize(sheetSize, dims)) {
      width = static_cast<int32_t>(Resolutions::Env2Db(Resolutions::Cfg2Env(dims.width)));
      height = static_cast<int32_t>(Resolutions::Env2Db(Resolutions::Cfg2Env(dims.height)));
    }
    // Orientation 1 turns the sheet, so 1100 by 850 becomes 850 by 1100. Size number 10 keeps its
    // dimensions as configured.
    if (orientation == 1 && sheetSize != 10) std::swap(width, height);
    ::Pellan::BlockDataQrl data;
    data.sizeNumber = sheetSize;
    data.x2 = width;
    data.y2 = height;
    (void)view->SetData(data);

    if (migrator) migrator->PrepareSheet(sheet.sheet, 1);
    std::string error;
    // Without a store seam the queue is null, and the migrator below is handed that null.
    std::unique_ptr<IUpdateQueue> queue(
        seams.storeSheetBlock ? seams.storeSheetBlock(sheet.sheet, snapshot, {}, child, view, &error) : nullptr);
    if (migrator) {
      MutableContainerT<::Pellan::IBlock> locked = Qrl::Pellan::LockBlock(child);
      // The flattening mode was set to 0 before the loop; it is raised and Flatten run here, after
      // the sheet is stored and before the migrator works on it.
      if (config.IsValid()) {
        (void)config->SetFlatteningMode(1);
        (void)config->Flatten();
      }
      migrator->MigrateSheet(locked, snapshot, sheet.sheet, queue.get());
      std::string message;
      // A refusal by the migrator leaves as a std::string with its message, and ends the import
      // before the child is linked to the definition.
      if (!migrator->AcceptSheet(locked, sheet.sheet, message)) throw message;
      ThrowIfFailed(LockerT<::Pellan::IBlock>::UnLock(locked));
    }
    view.Reset();
    // The queue was made from this sheet block, so it goes before the next line frees the block.
    queue.reset();
    // The argument is evaluated before Reset runs: the next sheet is loaded while the current one
    // is still held, and if load throws, the hold's destructor frees the current one.
    sheet.Reset(qjFexists(0, fileOf(n + 1).c_str()) == 1 ? load(n + 1) : nullptr);
  }
  migrator.Release();
  // The link comes after the last sheet, so an exception in the loop leaves the definition without
  // this child.
  ThrowIfFailed(comp_->SetChildBlock(ContainerT<::Pellan::IBlock const>(Qrl::Pellan::LockBlock(child))));
  CheckAndFixHierarchicalConnections(ContainerT<::Pellan::IComp const>(comp_), child);
}

void CompConverter::CheckAndFixHierarchicalConnections(const ContainerT<::Pellan::IComp const>& comp) {
  ContainerT<::Pellan::IBlock const> child;
  if (comp->GetChildBlock(child)) CheckAndFixHierarchicalConnections(comp, child);
}

// Works in two passes. The first pairs ports with pins of the same name and notes those pins as
// used; the second relabels the ports left over. In a single pass, a leftover port could take a
// pin that a later port matches by its own label.
void CompConverter::CheckAndFixHierarchicalConnections(const ContainerT<::Pellan::IComp const>& comp,
                                                       const ContainerT<::Pellan::IBlock const>& child) {
  InterfacePtr<IProjectData> project(kIProjectData);
  if (!project) return;
  BusContents* contents = project->GetBusContents();
  const std::map<std::string, std::string> table = contents != nullptr ? contents->GetMap()
                                                                       : std::map<std::string, std::string>{};
  std::vector<Index> used;
  std::vector<std::pair<ContainerT<::Pellan::IComp const>, std::string>> unmatched;
  ::Pellan::IteratorT<::Pellan::IComp const> ports;
  (void)child->GetIterComps(ports, {::Pellan::eCompTypePort});
  for (; ports.IsValid(); ++ports) {
    std::string label;
    (void)ports->GetLabel(label);
    bool matched = false;
    ::Pellan::IteratorT<::Pellan::IPin const> pins;
    (void)comp->GetIterPins(pins);
    for (; pins.IsValid(); ++pins) {
      std::string name;
      (void)pins->GetName(name);
      if (!EqualNoCase(name, label)) continue;
      Index index;
      (void)pins->GetIndex(index);
      used.push_back(index);
      matched = true;
      break;
    }
    if (!matched) unmatched.emplace_back(ports.GetContainer(), label);
  }
  for (const auto& [port, label] : unmatched) {
    // The table is searched both ways. With an entry "DATA" holding "D0,D1", a port labelled
    // "DATA" is tried as "D0,D1", and a port labelled "D0,D1" as "DATA". A hit on the bus name
    // ends the search even if no pin fits; a hit on the contents goes on to later entries until
    // one fits.
    for (const auto& [busName, busContents] : table) {
      if (EqualNoCase(busName, label)) {
        TryMatchPort(port, comp, busContents, used);
        break;
      }
      if (EqualNoCase(busContents, label) && TryMatchPort(port, comp, busName, used)) break;
    }
  }
}

// Only the port is changed; the parent's pins are just read. The port gets the label as spelled in
// name, which may differ in case from the pin's own name.
bool CompConverter::TryMatchPort(const ContainerT<::Pellan::IComp const>& port,
                                 const ContainerT<::Pellan::IComp const>& parent, const std::string& name,
                                 const std::vector<Index>& usedPins) {
  ::Pellan::IteratorT<::Pellan::IPin const> pins;
  (void)parent->GetIterPins(pins);
  for (; pins.IsValid(); ++pins) {
    std::string pinName;
    (void)pins->GetName(pinName);
    if (!EqualNoCase(pinName, name)) continue;
    Index index;
    (void)pins->GetIndex(index);
    if (std::find(usedPins.begin(), usedPins.end(), index) != usedPins.end()) continue;
    MutableContainerT<::Pellan::IComp> locked;
    // A port that cannot be locked is not an error: the loop moves on, and false is returned if no
    // further free pin of that name brings a lock.
    if (!LockerT<::Pellan::IComp>::Lock(port, locked)) continue;
    (void)locked->SetLabel(name);
    (void)LockerT<::Pellan::IComp>::UnLock(locked);
    return true;
  }
  return false;
}

}  // namespace Qrl

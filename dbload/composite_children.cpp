// The child block of a composite symbol's definition: linked to an existing
// database block named after the symbol, or built from the symbol's sheet
// files; then ports of the child block whose labels match no pin of the
// component are relabelled through the host's bus contents.
#include "dbload/composite_children.h"

#include "dbload/component_converter.h"
#include "dbload/db_access.h"
#include "model/core/block.h"
#include "model/core/host_interfaces.h"
#include "runtime/ascii.h"

#include <algorithm>

namespace Qrl {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::LockerT;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;

namespace {

CompConverterOptions& Options() {
  static CompConverterOptions options;
  return options;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToUpper(a[i]) != ascii::ToUpper(b[i])) return false;
  return true;
}

}  // namespace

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

std::string CompConverter::GetCompositeBlockName(block* b) {
  const std::string name = b->GetName() != nullptr ? b->GetName() : "";
  const char* library = b->GetLibrary();
  if (library != nullptr && *library != '\0') return "(" + std::string(library) + ")_" + name;
  return name;
}

bool CompConverter::AddBlock(block* symbol, Index& index) {
  const std::string name = GetCompositeBlockName(symbol);
  MutableContainerT<::Pellan::IBlock> added;
  scope_.Lock();
  const ::Pellan::Result r = scope_.Locked()->AddBlock(added, name, false);
  scope_.UnLock();
  if (!r) return false;
  const ::Pellan::Result typed = added->SetType({::Pellan::eBlockTypeSheets, ::Pellan::eBlockTypeSchematic});
  (void)added->GetIndex(index);
  return typed.IsSuccess();
}

void CompConverter::ChildBlockStep(block* symbol, const CompTypes& types, bool existed) {
  const CompConverterOptions options = Options();
  const bool local = symbol->GetIsLocalSymbol();
  ContainerT<::Pellan::IBlock const> child;
  if (!types.Contains(::Pellan::eCompTypeHierarchical) || !options.LinkChildBlock ||
      (options.LinkChildBlockSkipsLocal && local)) {
    if (existed && comp_->GetChildBlock(child)) (void)comp_->DetachChildBlock();
    return;
  }
  if (!comp_->GetChildBlock(child)) {
    // Search: a block named after the symbol, or "(partition)_symbol".
    std::string symbolName;
    (void)comp_->GetName(symbolName);
    const size_t dot = symbolName.rfind('.');
    if (dot != std::string::npos) symbolName.resize(dot);
    std::string partition;
    (void)comp_->GetPartitionName(partition);
    const std::string qualified = "(" + partition + ")_" + symbolName;
    ::Pellan::IteratorT<::Pellan::IBlock const> blocks;
    ThrowIfFailed(scope_.Snapshot()->GetIterBlocks(blocks));
    bool linked = false;
    for (; blocks.IsValid(); ++blocks) {
      const std::string name = Qrl::Pellan::GetBlockName(blocks.GetContainer());
      if (EqualNoCase(name, symbolName) || (!partition.empty() && EqualNoCase(name, qualified))) {
        ThrowIfFailed(comp_->SetChildBlock(Qrl::Pellan::LockBlock(blocks.GetContainer())));
        linked = true;
        break;
      }
    }
    if (!linked && options.ImportChildSheets && !(options.ImportChildSheetsSkipsLocal && local))
      ImportChildSheets(symbol);
  }
  if (comp_->GetChildBlock(child)) {
    ::Pellan::BitContainerT<::Pellan::EBlockType> blockTypes;
    (void)child->GetType(blockTypes);
    if (blockTypes.Contains(::Pellan::eBlockTypeSchematic))
      symbol->SetCompositeType(blockTypes.Contains(::Pellan::eBlockTypeSheets) ? block::CT_SCHEMATIC : block::CT_ICT);
    Index index;
    (void)child->GetIndex(index);
    symbol->SetChildBlockIndex(index);
  }
}

void CompConverter::ImportChildSheets(block*) {
  // Building a child block from sheet files is not done here yet: the symbol
  // is written without a child block.
}

void CompConverter::CheckAndFixHierarchicalConnections(const ContainerT<::Pellan::IComp const>& comp) {
  ContainerT<::Pellan::IBlock const> child;
  if (comp->GetChildBlock(child)) CheckAndFixHierarchicalConnections(comp, child);
}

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
    for (const auto& [busName, busContents] : table) {
      if (EqualNoCase(busName, label)) {
        TryMatchPort(port, comp, busContents, used);
        break;
      }
      if (EqualNoCase(busContents, label) && TryMatchPort(port, comp, busName, used)) break;
    }
  }
}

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
    if (!LockerT<::Pellan::IComp>::Lock(port, locked)) continue;
    (void)locked->SetLabel(name);
    (void)LockerT<::Pellan::IComp>::UnLock(locked);
    return true;
  }
  return false;
}

}  // namespace Qrl

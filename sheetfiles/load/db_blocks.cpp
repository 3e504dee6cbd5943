// Database sheets as loaded blocks, and what the database loader asks of
// sheet files through its seams.
#include "sheetfiles/load/db_blocks.h"

#include <memory>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/contents_filter.h"
#include "sheetfiles/checker/pass_through.h"
#include "sheetfiles/load/block_loader.h"

namespace {

// What the database loader asks of sheet files: its sheet build, new
// blocks, child sheets read from files and the pass-through pins of loaded
// symbols.
const bool g_seamSet = [] {
  Qrl::Pellan::GetLoadSeams().buildSheet = [](const Qrl::Pellan::LoadSeams::Snapshot& snapshot,
                                              const Qrl::Pellan::LoadSeams::Path& path, const std::string& name,
                                              const std::string& sheet, bool readOnly) -> block* {
    return qjBlockLoadPELLAN(snapshot, path, name.c_str(), sheet.c_str(), readOnly);
  };
  Qrl::Pellan::GetLoadSeams().newBlock = [](int kind, const char* library, const char* name, int sheet) -> block* {
    return new_block(nullptr, kind, library, name, sheet);
  };
  Qrl::Pellan::GetLoadSeams().loadSheetFile = [](const char* library, const char* name, int sheet,
                                                 bool& unreadable) -> block* {
    int status = Q_LOAD_OK;
    block* b = qjBlockLoad(KIND_SCHEMATIC, library, name, sheet, Q_LOAD_EMPTY, &status);
    unreadable = status == Q_LOAD_UNREADABLE;
    return b;
  };
  Qrl::Pellan::GetLoadSeams().markPassThroughPins = [](block* symbol) { q_set_passthru_pins(nullptr, symbol, 0); };
  return true;
}();

}  // namespace

block* qjBlockLoadPELLAN(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                         const ::Pellan::ContainerT<::Pellan::IPath const>& path, const char* name,
                         const char* sheet, bool readOnly) {
  using Qrl::Pellan::DataModel::PellanBlock;
  const std::string blockName = name != nullptr ? name : "";
  const std::string sheetText = sheet != nullptr ? sheet : "";
  const Qrl::Pellan::LoadSeams& seams = Qrl::Pellan::GetLoadSeams();
  if (!snapshot.IsValid()) return nullptr;
  try {
    // One read: the sheet group made for a new sheet is this process's write.
    return Qrl::Pellan::InOneRead<block*>(
        snapshot,
        [&]() -> block* {
          ::Pellan::ListT<::Pellan::Index> hierarchy;
          if (Qrl::Pellan::DataModel::HierarchyOf(path, hierarchy)) {
            if (block* loaded = Qrl::Pellan::DataModel::FindLoadedSheet(snapshot, blockName, sheetText, hierarchy))
              return q_copy_block(loaded);
          }
          if (!seams.buildPellanBlock) return nullptr;
          auto filter = std::make_unique<Qrl::InterfacePtr<Qrl::IContentsFilter>>(Qrl::kIContentsFilter);
          block* b = seams.buildPellanBlock(snapshot, path, Qrl::Pellan::FindBlockByName(snapshot, blockName),
                                            sheetText, filter->get(), readOnly);
          // The block keeps the filter while it lives (one of another
          // builder gives it back at once).
          if (auto* built = dynamic_cast<PellanBlock*>(b)) built->KeepContentsFilter(std::move(filter));
          return Qrl::Pellan::EnterLoadedSheet(b);
        },
        Qrl::Pellan::DiscardLoadedBlock);
  } catch (const ::Pellan::Result&) {
    return nullptr;
  }
}

block* qjBlockLoadPELLAN(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, const char* name,
                         const char* sheet, const ::Pellan::ListT<::Pellan::Index>& hierarchy, bool readOnly) {
  const std::string blockName = name != nullptr ? name : "";
  ::Pellan::ContainerT<::Pellan::IPath const> path;
  try {
    const ::Pellan::ContainerT<::Pellan::IBlock const> dbBlock = Qrl::Pellan::FindBlockByName(snapshot, blockName);
    if (!dbBlock.IsValid()) return nullptr;
    path = Qrl::Pellan::DataModel::PellanBlock::HierarchyPath(snapshot, hierarchy, dbBlock, blockName);
  } catch (const ::Pellan::Result&) {
    return nullptr;
  }
  return qjBlockLoadPELLAN(snapshot, path, name, sheet, readOnly);
}

int load_default_sheet(::Pellan::ContainerT<::Pellan::ISnapshot const>, const Qrl::IPartitionPathSolver*, block*) {
  return 1;
}

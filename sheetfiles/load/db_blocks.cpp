// Database sheets as loaded blocks, and the loaded-block look-up the
// database loader asks through its seam.
#include "sheetfiles/load/db_blocks.h"

#include <list>
#include <memory>

#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "model/core/block.h"
#include "model/core/contents_filter.h"
#include "model/core/globals.h"
#include "model/core/sheet_name.h"
#include "sheetfiles/checker/pass_through.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/block_loader_internal.h"

namespace {

// A contents filter kept for as long as its block lives; the block pointer
// is cleared by the model when the block ends.
struct KeptFilter {
  explicit KeptFilter(block* b) : owner(b), filter(Qrl::kIContentsFilter) {
    Qrl::Model::TrackBlockPointer(&owner);
  }
  KeptFilter(const KeptFilter&) = delete;
  KeptFilter& operator=(const KeptFilter&) = delete;
  ~KeptFilter() { Qrl::Model::UntrackBlockPointer(&owner); }

  block* owner;
  Qrl::InterfacePtr<Qrl::IContentsFilter> filter;
};

std::list<std::unique_ptr<KeptFilter>>& KeptFilters() {
  static auto* kept = new std::list<std::unique_ptr<KeptFilter>>();  // never destroyed
  return *kept;
}

// Filters whose blocks have ended are given back.
void ReleaseEndedFilters() {
  KeptFilters().remove_if([](const std::unique_ptr<KeptFilter>& k) { return k->owner == nullptr; });
}

// What the database loader asks of sheet files: its sheet build, its
// loaded-block look-up (a block of the kind, name and sheet text with no
// library and the empty path), new blocks, child sheets read from files and
// the pass-through pins of loaded symbols.
const bool g_seamSet = [] {
  Qrl::Pellan::GetLoadSeams().buildSheet = [](const Qrl::Pellan::LoadSeams::Snapshot& snapshot,
                                              const Qrl::Pellan::LoadSeams::Path& path, const std::string& name,
                                              const std::string& sheet, bool readOnly) -> block* {
    return qjBlockLoadPELLAN(snapshot, path, name.c_str(), sheet.c_str(), readOnly);
  };
  Qrl::Pellan::GetLoadSeams().findInMemory = [](int kind, const std::string& name,
                                                const std::string& sheet) -> block* {
    return qjFindLoadedBlock(kind, "", "", name.c_str(), Qrl::SheetName(sheet.c_str()));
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
  const std::string blockName = name != nullptr ? name : "";
  const std::string sheetText = sheet != nullptr ? sheet : "";
  if (block* loaded = qjFindLoadedBlock(KIND_SCHEMATIC, "", "", blockName.c_str(), Qrl::SheetName(sheetText.c_str())))
    return loaded;
  ReleaseEndedFilters();
  const Qrl::Pellan::LoadSeams& seams = Qrl::Pellan::GetLoadSeams();
  if (!seams.buildPellanBlock || !snapshot.IsValid()) return nullptr;
  auto kept = std::make_unique<KeptFilter>(nullptr);
  block* b = nullptr;
  try {
    // One read: the sheet group made for a new sheet is this process's write.
    b = Qrl::Pellan::InOneRead<block*>(
        snapshot,
        [&] {
          return seams.buildPellanBlock(snapshot, path, Qrl::Pellan::FindBlockByName(snapshot, blockName), sheetText,
                                        kept->filter.get(), readOnly);
        },
        Qrl::Pellan::DiscardLoadedBlock);
  } catch (const ::Pellan::Result&) {
    return nullptr;
  }
  if (b == nullptr) return nullptr;
  kept->owner = b;
  KeptFilters().push_back(std::move(kept));
  return b;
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

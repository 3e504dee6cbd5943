// A schematic sheet opened from one sheet of a design-database block. It keeps
// the handles it came from, holds its view's write lock while it is writable
// (read-only when another client holds the view, or the sheet is marked so),
// and answers the database questions of `block` (lock owner, sheet group,
// view and path Indexes, sheet id, attribute ids).
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl {
class IContentsFilter;
}

namespace Qrl::Pellan::DataModel {

class CSheetBlockImpl;

class LINTARA_API PellanBlock : public block {
 public:
  using Snapshot = ::Pellan::ContainerT<::Pellan::ISnapshot const>;
  using Path = ::Pellan::ContainerT<::Pellan::IPath const>;
  using DbBlock = ::Pellan::ContainerT<::Pellan::IBlock const>;

  // ---- Construction ----
  // Opens the sheet of a block by name, creating the block (sheet types, a
  // default configuration) when the snapshot has none: a new block entered
  // in the loaded sheet list, or null when the existing block is no sheet
  // block. Database failures are thrown; a failed creation is rolled back.
  static PellanBlock* OpenSchematicBlock(const Snapshot& snapshot, const ::Pellan::ListT<::Pellan::Index>& hierarchy,
                                         const std::string& name, const std::string& sheet, bool readOnly);
  // The path of a sheet below the instances of `hierarchy` (the first an
  // instance of the top block); with none, the path of a top-level block
  // itself, else none. Failures are thrown.
  static Path HierarchyPath(const Snapshot& snapshot, const ::Pellan::ListT<::Pellan::Index>& hierarchy,
                            const DbBlock& dbBlock, const std::string& name);
  // Loads the sheet at once (its group made when missing); database
  // failures of the load are thrown.
  PellanBlock(const Snapshot& snapshot, const Path& path, const DbBlock& dbBlock, const std::string& sheet,
              Qrl::IContentsFilter* filter, bool readOnly);
  ~PellanBlock() override;

  // ---- Loading ----
  // Empties nothing: fills the block from the sheet (objects, extents,
  // read-only state, update queue).
  void LoadSheet(const std::string& sheet, Qrl::IContentsFilter* filter, bool forceReadOnly);
  // The sheet's objects (sheet_loader.cpp).
  void LoadModel(Qrl::IContentsFilter* filter);

  // ---- Getters ----
  Path GetPath() const;
  Snapshot GetSnapshot() const;
  // The database block at the top of the sheet's hierarchy path.
  DbBlock GetPathRootBlock() const;
  CSheetBlockImpl& Impl() noexcept { return *impl_; }
  const CSheetBlockImpl& Impl() const noexcept { return *impl_; }

  // ---- Overrides of block ----
  bool Reload(bool readOnly) override;
  void GetLockInfo(std::string& user, std::string& host) override;
  ::Pellan::Index GetSheetGroupIndex() override;
  ::Pellan::Index GetQrlViewIndex() override;
  int GetNumPinInstanceConnections(const block* symbol, const pin* p) const override;
  text::Id GetLastAttrId() override;
  int GetSheetId() const override;
  bool GetHierPathIndices(std::list<::Pellan::Index>& indexes) override;
  ::Pellan::Index GetPathIndex() override;
  void setReadOnly(bool readOnly) override;

 private:
  std::unique_ptr<CSheetBlockImpl> impl_;
  mutable int sheetId_ = -1;  // read on first use
};

// ---- Block operations of the loaders ----
// Attributes without id (-1) get the block's next attribute id, in list order.
LINTARA_API void AssignAttributeIds(block* b);
// Extents from the objects' boxes (an empty block gets INT_MAX, INT_MAX,
// INT_MIN, INT_MIN).
LINTARA_API void ComputeBlockExtents(block* b);
// The non-empty pieces of a comma list, appended.
LINTARA_API void SplitCommaList(std::vector<std::string>& out, const std::string& text);
// The non-empty pieces of a comma list as decimal 64-bit Indexes, appended.
LINTARA_API void ParseIndexList(std::vector<::Pellan::Index>& out, const std::string& text);

}  // namespace Qrl::Pellan::DataModel

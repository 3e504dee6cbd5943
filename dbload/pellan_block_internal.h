// The database side of a PellanBlock: the handles of its sheet (snapshot,
// path, block, sheet group, view and the view's write lock) and the
// corrections found while loading.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"

class block;
class object;

namespace Qrl::Pellan::DataModel {

class CBlockBaseImpl {
 public:
  using Snapshot = ::Pellan::ContainerT<::Pellan::ISnapshot const>;
  using Path = ::Pellan::ContainerT<::Pellan::IPath const>;
  using DbBlock = ::Pellan::ContainerT<::Pellan::IBlock const>;
  using Group = ::Pellan::ContainerT<::Pellan::IGroup const>;
  using View = ::Pellan::ContainerT<::Pellan::IBlockViewQrl const>;

  // Finds or creates the sheet group and its view; failures there leave
  // both handles empty (the load then decides).
  CBlockBaseImpl(const Snapshot& snapshot, const Path& path, const DbBlock& dbBlock, const std::string& sheet);
  CBlockBaseImpl(const CBlockBaseImpl&) = delete;
  CBlockBaseImpl& operator=(const CBlockBaseImpl&) = delete;
  virtual ~CBlockBaseImpl();

  virtual void AddObject(block* b, object* o) = 0;

  // The block's sheet group named `sheet`, created with its view (sheet size
  // and extents from the settings) and a new sheet id when missing; thrown.
  Group FindOrCreateSheetGroup(const std::string& sheet);
  // One attempt at the view's write lock; a refusal is swallowed.
  void TryLockView() noexcept;
  // The label record of a component or bus; a record of visibility -1 is
  // answered as a failure (no label).
  ::Pellan::Result FindCompLabel(const ::Pellan::ContainerT<::Pellan::IComp const>& comp,
                                 ::Pellan::LabelDataQrl& data) const;
  ::Pellan::Result FindBusLabel(const ::Pellan::ContainerT<::Pellan::IBus const>& bus,
                                ::Pellan::LabelDataQrl& data) const;

  const View& GetView() const noexcept { return viewLock_.GetView(); }
  BlockViewLock& GetViewLock() noexcept { return viewLock_; }

  std::vector<std::unique_ptr<Qrl::IUpdateAction>> pending;  // corrections of the load
  Path path;
  Snapshot snapshot;
  DbBlock dbBlock;
  Group group;

 private:
  BlockViewLock viewLock_;
};

class CSheetBlockImpl final : public CBlockBaseImpl {
 public:
  // Unless read-only, tries once to lock the view.
  CSheetBlockImpl(const Snapshot& snapshot, const Path& path, const DbBlock& dbBlock, const std::string& sheet,
                  bool readOnly);
  ~CSheetBlockImpl() override;

  // Appends at the end of the object list, nothing else.
  void AddObject(block* b, object* o) override;
};

}  // namespace Qrl::Pellan::DataModel

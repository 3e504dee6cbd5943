// The jobs a sheet store makes for what left the sheet (components, rippers,
// graphical nets, buses, view graphics, definitions no longer used, removed
// labels and attribute texts), for symbol blocks whose name changed and for
// the sheet's own name, size and extents. A maker of its own turns removal
// keys, renamed symbols and the sheet-store request into these jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "dbstore/index_visitor.h"
#include "dbstore/store_jobs.h"
#include "dbstore/update_queue.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class text;

namespace Qrl::Pellan {

// Buses a component removal touches, each with the Index of the view its
// record is read and written through (empty: the stored sheet's own view).
using BusViewMap = std::map<::Pellan::Index, ::Pellan::Index>;

// The view of the sheet a bus is drawn on: the bus's one sheet group's view
// of the context's block; an empty handle when the bus has no group or
// several. Failures thrown.
LINTARA_API ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> OpenBusView(
    const BlockContext& context, const ::Pellan::ContainerT<::Pellan::IBus const>& bus);

// Removes a component: its pins' joints are detached from the graphical
// nets and buses that touch them, then the component goes ("already gone"
// is no failure).
class LINTARA_API RemoveCompJob final : public BlockJob {
 public:
  RemoveCompJob(const BlockContext& context, ::Pellan::Index comp) : BlockJob(context), comp_(comp) {}
  ~RemoveCompJob() override;
  // The component, its graphical nets and the views of buses drawn on other sheets.
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

  // Adds the pins of the component to the pin set, the graphical nets whose
  // joints touch one of them to qrlNets and the touching buses to buses. A
  // bus this sheet's view has no record of is read through its own sheet's
  // view, which it is then written through too.
  void ScanPins(IndexSet& qrlNets, BusViewMap& buses);
  const IndexSet& GetPinSet() const noexcept { return pins_; }

 private:
  ::Pellan::Index comp_;
  IndexSet pins_;
};

// Removes a ripper component; the sheet's net groups become stale.
class LINTARA_API RemoveRipperJob final : public BlockJob {
 public:
  RemoveRipperJob(const BlockContext& context, ::Pellan::Index ripper) : BlockJob(context), ripper_(ripper) {}
  ~RemoveRipperJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  ::Pellan::Index ripper_;
};

// Removes a graphical net. The only graphical net of its database net locks
// nothing (the whole net goes); one of several locks the net and the pins on
// the removed graphical net.
class LINTARA_API RemoveNetJob final : public BlockJob {
 public:
  RemoveNetJob(const BlockContext& context, ::Pellan::Index qrlNet) : BlockJob(context), qrlNet_(qrlNet) {}
  ~RemoveNetJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  ::Pellan::Index qrlNet_;
};

// Removes a bus with its signal graphical nets; locks the bus, the signal
// graphical nets and their database nets.
class LINTARA_API RemoveBusJob final : public BlockJob {
 public:
  RemoveBusJob(const BlockContext& context, ::Pellan::Index bus) : BlockJob(context), bus_(bus) {}
  ~RemoveBusJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  ::Pellan::Index bus_;
};

// Removes a line, box, arc, circle or text of the sheet's view.
class LINTARA_API RemoveViewObjectJob final : public BlockJob {
 public:
  RemoveViewObjectJob(const BlockContext& context, ::Pellan::Index object)
      : BlockJob(context), object_(object) {}
  ~RemoveViewObjectJob() override;
  void CollectLocks(IndexSet*) override {}
  void Execute() override;

 private:
  ::Pellan::Index object_;
};

// Removes a component definition once no component of the snapshot uses it
// (runs after the flattening, so the removed components are gone).
class LINTARA_API RemoveCompDefinitionJob final : public BlockJob {
 public:
  RemoveCompDefinitionJob(const BlockContext& context, ::Pellan::Index definition)
      : BlockJob(context), definition_(definition) {}
  ~RemoveCompDefinitionJob() override;
  void CollectLocks(IndexSet*) override {}
  void Execute() override;

 private:
  ::Pellan::Index definition_;
};

// Removes the database label of a component or bus whose label text was
// deleted (an empty label record); other owners keep theirs.
class LINTARA_API LabelEditJob final : public IndexVisitor, public BlockJob {
 public:
  LabelEditJob(const BlockContext& context, ::Pellan::Index owner) : BlockJob(context), owner_(owner) {}
  ~LabelEditJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override { Visit(owner_); }

  void VisitComp(::Pellan::Index index) override;
  void VisitBus(::Pellan::Index index) override;

 private:
  ::Pellan::Index owner_;
};

// Takes the entry of a removed attribute text out of its owner's attribute
// list (the sheet group's when the text had no owner).
class LINTARA_API AttributeEditJob final : public BlockJob {
 public:
  AttributeEditJob(const BlockContext& context, const text* removed, std::string name, int32_t id,
                   ::Pellan::Index owner)
      : BlockJob(context), removed_(removed), name_(std::move(name)), id_(id), owner_(owner) {}
  ~AttributeEditJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

  const ::Pellan::Index& GetOwner() const noexcept { return owner_; }

 private:
  const text* removed_;  // not owned; may be gone, never read
  std::string name_;
  int32_t id_;
  ::Pellan::Index owner_;
};

// Renames the component definition of a symbol block whose name changed to
// "name.sheet" (name and view name), its child block to the name alone, and
// clears the block's name-changed flag.
class LINTARA_API RenameBlockJob final : public BlockJob {
 public:
  RenameBlockJob(const BlockContext& context, block* symbol) : BlockJob(context), symbol_(symbol) {}
  ~RenameBlockJob() override;
  // The definition and its child block.
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  block* symbol_;
};

// A view's record with the sheet's size and extents as a store writes them
// (the rest of `data` kept).
LINTARA_API ::Pellan::BlockDataQrl SheetRecord(const block* sheet, ::Pellan::BlockDataQrl data = {});

// Writes the sheet's name onto its group and its size and extents into its
// view's record, and marks the group with the writing resolution.
class LINTARA_API SheetStoreJob final : public BlockJob {
 public:
  SheetStoreJob(const BlockContext& context, block* sheet, ::Pellan::MutableContainerT<::Pellan::IGroup>* lockedGroup)
      : BlockJob(context), sheet_(sheet), lockedGroup_(lockedGroup) {}
  ~SheetStoreJob() override;
  void CollectLocks(IndexSet*) override {}
  void Execute() override;

 private:
  block* sheet_;
  ::Pellan::MutableContainerT<::Pellan::IGroup>* lockedGroup_;  // the queue's, locked by the store
};

// What the removal jobs leave to the net and bus store: the database side of
// removing a graphical net and the net side of removing a bus. Unset, the
// plain removal of this file runs (pins disconnected, graphical nets and
// nets left without one removed).
struct LINTARA_API RemovalSeams {
  std::function<void(const BlockContext&, const ::Pellan::Index& qrlNet)> removeNet;
  std::function<void(const BlockContext&, const ::Pellan::Index& bus)> removeBus;
};
LINTARA_API RemovalSeams& GetRemovalSeams();

// The jobs of one removal key: an attribute or label edit, or the removal of
// the object its Index names (a definition's in the second list). Other
// Index types give no job.
LINTARA_API void MakeRemovalJobs(SheetStoreVisitor& visitor, const RemovalKey& key);

}  // namespace Qrl::Pellan

// The sheet model loader (PellanBlock::LoadModel): one load of the objects of
// a database sheet into its block, with the tables that live for that load.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbload/load_diagnostics.h"
#include "dbload/load_texts.h"
#include "dbload/pellan_block.h"
#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"

class bus;
class component;
struct connection;
class net;
class ripper;
struct joint;

namespace Qrl::Pellan::DataModel {

class CSheetBlockImpl;

// Removes a component (a ripper that cannot be attached) at the next store.
class RemoveCompAction final : public Qrl::IUpdateAction {
 public:
  RemoveCompAction(::Pellan::ContainerT<::Pellan::IBlock const> dbBlock, const ::Pellan::Index& comp);
  ~RemoveCompAction() override;
  // Locks the block and removes the component; failures are thrown.
  void Run() override;
  const ::Pellan::Index& GetComp() const noexcept { return comp_; }

 private:
  ::Pellan::ContainerT<::Pellan::IBlock const> dbBlock_;
  ::Pellan::Index comp_;
};

using UIDManagerRef = const ::Pellan::IUIDManager&;

// One model load. Failures of the throwing database calls leave Run as the
// thrown result; the objects built until then stay in the block.
class SheetModelLoad {
 public:
  SheetModelLoad(PellanBlock* b, Qrl::IContentsFilter* filter);
  SheetModelLoad(const SheetModelLoad&) = delete;
  SheetModelLoad& operator=(const SheetModelLoad&) = delete;

  void Run();

  // Each builds one object (null: none) and adds it to the block.
  component* LoadComponentInstance(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);
  void LoadNet(const ::Pellan::ContainerT<::Pellan::INet const>& n);
  net* LoadNetSegments(const ::Pellan::ContainerT<::Pellan::INetQrl const>& drawn, NetLabelList& labels);
  // `name` names the net or bus in messages.
  void BuildJointsAndSegments(net* n, const ::Pellan::ListSegmentsQrl& list, unsigned busFlag,
                              const std::string& name);
  void LoadBus(const ::Pellan::ContainerT<::Pellan::IBus const>& u);
  ripper* LoadRipper(const ::Pellan::ContainerT<::Pellan::IComp const>& comp);

 private:
  struct RipperJoint {
    net* n = nullptr;
    joint* j = nullptr;
  };

  UIDManagerRef Manager();
  SheetHandles Handles() const;
  std::string ExternalsText() const;
  // The shared symbol block of a definition under this load's externals
  // text; null when the definition gives none.
  block* SymbolBlock(const ::Pellan::Index& definition);
  bool InSheet(const ::Pellan::Index& index, bool multiSheet);
  // The Index names a bus of this block on this sheet.
  bool IsBusOfThisSheet(const ::Pellan::Index& index);
  void Add(object* o, int32_t id);
  // Lists the view's graphical nets once, by their nets' Indexes.
  void ReadDrawings();

  PellanBlock* block_;
  CSheetBlockImpl& impl_;
  Qrl::IContentsFilter* filter_;
  ErrorCounter errors_;
  ::Pellan::IUIDManager manager_;
  bool managerRead_ = false;
  bool multiSheet_ = false;
  std::string externals_;
  std::string file_;  // DatabaseFileOf the sheet's snapshot, read once
  // Pins and rippers are this load's alone: the block does not keep them.
  std::unordered_map<uint64_t, std::pair<connection*, component*>> pins_;  // pin Index -> loaded pin
  std::vector<::Pellan::Index> deferredRippers_;                          // ripper components, loaded last
  std::map<uint64_t, RipperJoint> ripperJoints_;         // ripper component Index -> its joint
  std::unordered_map<uint64_t, bus*> buses_;             // bus Index -> loaded bus
  std::map<std::pair<uint64_t, std::string>, block*> symbols_;  // (definition, externals) -> symbol
  std::vector<::Pellan::Index> members_;  // of the sheet group, sorted, read on first use
  bool membersRead_ = false;
  bool haveMembers_ = false;
  // The view's graphical nets as (net Index, graphical net Index), sorted by
  // net, each net's in listing order; read on first use. Indexes, not
  // handles: a handle per drawing of a large sheet costs megabytes.
  std::vector<std::pair<uint64_t, ::Pellan::Index>> drawings_;
  bool drawingsRead_ = false;
};

}  // namespace Qrl::Pellan::DataModel

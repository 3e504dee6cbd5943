// The store jobs of placed components and rippers: a component becomes a
// database instance of its symbol's definition (the symbol is converted
// first when it has none), with placement, label, pins and forward-to-board
// flag; a stored one is updated and net and bus joints left on pins its
// symbol lost are emptied. A ripper becomes an instance labelled "ripper"
// carrying its signal map and bus. New components get a second-list job that
// writes their attribute lists (attribute_sync.h).
//
// The jobs register their own maker (components and rippers passes).
#pragma once

#include <map>
#include <string>

#include "dbstore/store_jobs.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class component;
class ripper;

namespace Qrl::Pellan {

// The placement record of a component or ripper: position in database units,
// orientation, scale and object id.
LINTARA_API ::Pellan::CompDataQrl MakePlacementData(const component* c);

// Writes one of the library's own attributes (mangled name) as the
// component's own value, only when the stored text differs or is missing;
// failures thrown.
LINTARA_API void WriteOwnCompAttribute(const ::Pellan::MutableContainerT<::Pellan::IComp>& comp,
                                       const std::string& plainName, const std::string& value);

// The text of a ripper's signal map: key and value of each entry in
// ascending key order, all joined with ",".
LINTARA_API std::string FormatSignalMap(const std::map<int, int>& map);

// The definition of a ripper's symbol ("name.sheet"), invalid when none is
// found; a definition without its graphic view counts as none, so the
// conversion adds the view to it.
LINTARA_API ::Pellan::ContainerT<::Pellan::IComp const> FindRipperDefinition(
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot, const std::string& name);

class LINTARA_API CompStoreJob final : public BlockJob {
 public:
  CompStoreJob(const BlockContext& context, component* c) : BlockJob(context), comp_(c) {}
  ~CompStoreJob() override;
  // The component's Index; for a new one its symbol's definition Index.
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  // `name`: the component's name (its label in the database).
  void AddNew(const std::string& name);
  void UpdateStored(const std::string& name);
  // The definition of the symbol, converting the symbol when it has none.
  ::Pellan::ContainerT<::Pellan::IComp const> SymbolDefinition();
  void ClearVanishedPinJoints(const IndexSet& netsBefore, const IndexSet& vanished);

  component* comp_;
};

class LINTARA_API RipperStoreJob final : public BlockJob {
 public:
  RipperStoreJob(const BlockContext& context, ripper* r) : BlockJob(context), ripper_(r) {}
  ~RipperStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  std::string DefinitionName() const;

  ripper* ripper_;
};

}  // namespace Qrl::Pellan

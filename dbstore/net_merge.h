// Database nets that follow the drawn connectivity: several database nets
// joined by a stored net become one (the survivor keeps every pin
// connection, bus and attribute), a database net whose graphical nets no
// longer belong together by name or joined-net list is split, and a database
// net is named after its graphical nets.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "dbstore/net_group.h"
#include "dbstore/net_store.h"
#include "dbstore/store_jobs.h"
#include "model/buses/bus_signals.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

// What the net job records in a group before it is searched: the stored
// graphical net's main name, its collected names and the graphical nets it
// reaches through rippers.
class LINTARA_API NetGroupMemberUpdater {
 public:
  explicit NetGroupMemberUpdater(NetGroupMembers members) : members_(std::move(members)) {}
  virtual ~NetGroupMemberUpdater();
  virtual void Apply(NetGroup& group) const;

 protected:
  NetGroupMemberUpdater() = default;

 private:
  NetGroupMembers members_;
};

// Records nothing (a graphical net was removed).
class LINTARA_API NoMemberUpdate final : public NetGroupMemberUpdater {
 public:
  NoMemberUpdate() = default;
  void Apply(NetGroup&) const override {}
};

// The entry of `net` stays linked only with the graphical nets of `reach`
// that the group holds, and is linked with all of them.
LINTARA_API void UpdateEntryLinks(NetGroup& group, const std::vector<::Pellan::Index>& reach,
                                  const ::Pellan::Index& net);
// The entry of `net` gets the main name and the names as its joined names.
LINTARA_API void UpdateEntryNames(NetGroup& group, const ::Pellan::Index& net, const std::string& mainName,
                                  const NameSet& names);

// Refreshes (or builds) the group of the database net's graphical nets,
// applies the updater, rebuilds the name graph and splits the net where its
// graphical nets fell apart. Answers the first database net split off, or
// an empty Index. Failures thrown.
LINTARA_API ::Pellan::Index UpdateNetGroup(const BlockContext& context, const ::Pellan::Index& net,
                                           const NetGroupMemberUpdater& updater, const ::Pellan::Index& qrlNet);
// Splits the pieces off the net one after the other: first the piece of
// `start` (or of the net's first graphical net), then the piece of the first
// graphical net left, until one piece is left. Only the net's own graphical
// nets are ever moved. Answers the first new net, or an empty Index.
LINTARA_API ::Pellan::Index SplitNet(const BlockContext& context, const ::Pellan::Index& net, NetGroup& group,
                                     const ::Pellan::Index& start);
// Moves the graphical nets (of `net`) with their pins and bus memberships to
// a new database net and answers its Index.
LINTARA_API ::Pellan::Index SplitOffComponent(const BlockContext& context, const ::Pellan::Index& net,
                                              const IndexSet& component, NetGroup& group);
// Merges the nets into the one chosen to survive and answers it. The
// others' graphical nets, pin connections (at their positions), buses and
// attributes go to the survivor; they are removed and erased from `erase`.
LINTARA_API ::Pellan::Index MergeNets(const BlockContext& context, const IndexSet& nets, IndexSet& erase);

// Appends the name of a database net with the graphical nets `qrlNets`
// (without `own`) and the label of `own`: the names of nets reaching a
// global-signal pin when there are any (or `own` reaches one), else all
// names; generated "$" names only when there is no other; in signal-name
// order, separated by ",".
LINTARA_API void NameNet(CachedBlock& cached, const IndexSet& qrlNets, const std::string* label,
                         const ::Pellan::Index& own, std::string& out);
// Renames the database net after its graphical nets (label written only when
// it changes); answers their count (0: nothing changed).
LINTARA_API int RenameNetFromViews(const BlockContext& context, const ::Pellan::MutableContainerT<::Pellan::INet>& net);

}  // namespace Qrl::Pellan

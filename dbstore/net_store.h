// The store of a sheet's nets: a net becomes a graphical net (its joints,
// segments, label and the names and graphical nets it is joined with through
// rippers) of one database net, which carries the name, the pin connections
// and the global flag. The routines below are shared with the net grouping,
// the bus store and the removal jobs; all of them throw the database's
// failures unless their comment says otherwise.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbstore/store_jobs.h"
#include "model/buses/bus_signals.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class bus;
class net;
class text;

namespace Qrl::Pellan {

class CachedBlock;

// Net names, ordered and compared as signal names.
using NameSet = std::set<std::string, SignalNameLessThan>;
using IndexList = std::vector<::Pellan::Index>;

// What a stored net tells the name grouping of its database net: the
// graphical net, its main label name, the names it reaches and the other
// graphical nets it reaches through rippers. An empty graphical net records
// nothing (a graphical net was removed).
struct LINTARA_API NetGroupMembers {
  ::Pellan::Index qrlNet;
  std::string mainName;
  NameSet names;
  IndexList reach;
};

// The calls the net store makes into the naming, splitting and merging of
// database nets and into the bus store. Each starts with a plain stand-in
// (no grouping, no merge, the label as the name, no propagation) that the
// owning module replaces from its own initialiser.
struct LINTARA_API NetStoreSeams {
  // Regroups the database net's graphical nets after the stored one changed
  // and splits the net when they fell apart; the Index of the first net
  // split off, or empty.
  std::function<::Pellan::Index(const BlockContext&, const ::Pellan::Index& dbNet, const NetGroupMembers&)>
      updateNetGroup;
  // Merges the database nets into one and answers the survivor; Indexes of
  // removed nets are erased from `others`.
  std::function<::Pellan::Index(const BlockContext&, const IndexSet& dbNets, IndexSet& others)> mergeNets;
  // Appends the name of a database net shown by the graphical nets (the
  // label, when given, for the graphical net `self`).
  std::function<void(const BlockContext&, const IndexSet& qrlNets, const std::string* label,
                     const ::Pellan::Index& self, std::string& out)>
      nameNet;
  // Renames the database net from its graphical nets; answers their count.
  std::function<int(const BlockContext&, const ::Pellan::MutableContainerT<::Pellan::INet>&)> renameNetFromViews;
  // Carries the database net onto the bus signals its graphical nets rip.
  std::function<void(const BlockContext&, const IndexSet& qrlNets, const ::Pellan::Index& dbNet)>
      propagateNetToRippedSignals;
};
LINTARA_API NetStoreSeams& GetNetStoreSeams();

// ---- The job ----

// Writes one in-memory net (not a bus) of the sheet: its graphical net, the
// database net it belongs to (joined, merged or new), that net's name, pins,
// global flag and buses, and the joined-net links of the graphical nets it
// reaches. A new net gets its graphical net's Index through the journal.
class LINTARA_API NetStoreJob final : public BlockJob {
 public:
  NetStoreJob(const BlockContext& context, net* n) : BlockJob(context), net_(n) {}
  ~NetStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;

 private:
  net* net_;
};

// ---- Reach through rippers and buses ----

// The graphical nets and names the net reaches through the rippers at its
// joints, plus the names merged into its label after "|".
LINTARA_API void CollectRipperReach(net* n, IndexSet& reach, NameSet& names);
// One step of that walk: bus signal s, each bus walked once.
LINTARA_API void TraverseBusSignal(bus* b, int signal, IndexSet& reach, NameSet& names,
                                   std::set<const bus*>& visited);
// The database nets joined with the net: those of the bus signals its
// rippers carry and those of the block named like any of the names (the
// net's main label name is added to them).
LINTARA_API void CollectJoinedNets(const BlockContext& context, net* n, IndexSet& joined, NameSet& names);
// The database net a bus signal record names: a graphical net's net, any
// other Index itself.
LINTARA_API ::Pellan::Index JoinedNetIndexOfSignal(const BlockContext& context, const ::Pellan::Index& record);

// ---- Records ----

// Style, object id, joints (pin Indexes, ripper Indexes) and segments (in
// reverse chain order), label and name of the net's record.
LINTARA_API void BuildNetData(net* n, ::Pellan::NetDataQrl& data);
LINTARA_API void SetJoinedData(const std::string& name, const IndexList& nets, const NameSet& names,
                               ::Pellan::NetDataQrl& data);
LINTARA_API void SetJoinedData(const std::string& name, const IndexList& nets,
                               const ::Pellan::ListT<::Pellan::String>& names, ::Pellan::NetDataQrl& data);
// The name and joined lists computed from the net alone.
LINTARA_API void FillJoinedData(net* n, ::Pellan::NetDataQrl& data);

// ---- Pins ----

// The pins the record's joints touch, each followed by the first pin of its
// name when it is not that pin; pins that no longer exist are skipped.
LINTARA_API void CollectNetPins(const BlockContext& context, const ::Pellan::NetDataQrl& data, IndexList& pins);
// The first pin of the pin's name on its component when the pin is not
// itself the first; otherwise (or for an invalid handle) empty.
LINTARA_API ::Pellan::Index FindFirstPinOfName(const ::Pellan::ContainerT<::Pellan::IPin const>& pin);
// Each pin at a new last slot of its own; one the holder does not keep.
LINTARA_API void ConnectPins(const ::Pellan::MutableContainerT<::Pellan::INet>& net, const IndexList& pins);
// Pins already gone or not connected to the net are skipped.
LINTARA_API void DisconnectPins(const BlockContext& context, const ::Pellan::MutableContainerT<::Pellan::INet>& net,
                                const IndexList& pins);
// Keeps the connections of pins in both lists, disconnects old pins that
// still exist, connects the new ones the net does not hold yet.
LINTARA_API void ReconnectPins(const BlockContext& context, const ::Pellan::MutableContainerT<::Pellan::INet>& net,
                               IndexList newPins, const IndexList& oldPins);

// ---- The database net ----

// Global exactly when one of its graphical nets has a global-signal pin;
// written only on a change.
LINTARA_API void UpdateNetGlobalFlag(const BlockContext& context,
                                     const ::Pellan::MutableContainerT<::Pellan::INet>& net);
LINTARA_API void SetNetLabelIfChanged(const ::Pellan::MutableContainerT<::Pellan::INet>& net,
                                      const std::string& label);
// Appends the attributes among the texts (own values, mangled names, level
// `type`) to `list` and writes the list as the net's attributes.
LINTARA_API void WriteNetAttributes(const ::Pellan::MutableContainerT<::Pellan::INet>& net, const text* first,
                                    ::Pellan::EAttributeType type, ::Pellan::ListAttribute& list);
// The display records of the net's attributes in the view; failures ignored.
LINTARA_API void WriteNetAttributeDisplays(const ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>& view,
                                           const ::Pellan::MutableContainerT<::Pellan::INet>& dbNet, const net* n);

// ---- Joined-net links (kept symmetric) ----

// Links the graphical nets newly reached to `self`, unlinks those no longer
// reached.
LINTARA_API void UpdateJoinedLinks(const BlockContext& context, const IndexSet& reach,
                                   const ::Pellan::ListT<::Pellan::Index>& old, const ::Pellan::Index& self);
LINTARA_API void AddJoinedNet(const BlockContext& context, const ::Pellan::Index& qrlNet, const ::Pellan::Index& other);
LINTARA_API void RemoveJoinedNet(const BlockContext& context, const ::Pellan::Index& qrlNet,
                                 const ::Pellan::Index& other);
LINTARA_API void UnlinkFromJoinedNets(const BlockContext& context, const ::Pellan::NetDataQrl& data,
                                      const ::Pellan::Index& self);
LINTARA_API void UnlinkFromOtherViews(const BlockContext& context, const IndexSet& qrlNets,
                                      const ::Pellan::Index& self);

// ---- Buses and removals ----

LINTARA_API void AddNetToBus(const BlockContext& context, const ::Pellan::ContainerT<::Pellan::IBus const>& bus,
                             const ::Pellan::Index& dbNet);
// Nets that cannot be read are left out; the list's order is kept (each net
// once), the set's is its Indexes'.
LINTARA_API void ReplaceBusNets(const BlockContext& context, const ::Pellan::MutableContainerT<::Pellan::IBus>& bus,
                                const IndexList& dbNets);
LINTARA_API void ReplaceBusNets(const BlockContext& context, const ::Pellan::MutableContainerT<::Pellan::IBus>& bus,
                                const IndexSet& dbNets);
// Removes the database nets that have no graphical net left.
LINTARA_API void RemoveNetsWithoutViews(const BlockContext& context, const IndexSet& dbNets);

// The net side of removing a graphical net: its links dropped, and either
// its database net removed with it (the only graphical net) or the pins it
// alone reached disconnected and the net renamed, its global flag and net
// group brought up to date. Pins already gone are skipped.
LINTARA_API void RemoveGraphicalNet(const BlockContext& context, const ::Pellan::Index& qrlNet);
// Removes a bus with its signal graphical nets: their database nets lose the
// bus's pins, are renamed, and go when no graphical net is left. Signal
// entries naming a graphical net that is gone are skipped.
LINTARA_API void RemoveBusWithSignals(const BlockContext& context, const ::Pellan::Index& bus);

}  // namespace Qrl::Pellan

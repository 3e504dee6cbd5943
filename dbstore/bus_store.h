// The bus store: a bus is written as one database bus with its geometry,
// one database net per member signal in use (each drawn in the sheet's view
// with the bus's geometry) and five attributes that record which net carries
// which member and under which names. The texts of those attributes are
// formatted here for the whole system.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "dbstore/net_store.h"
#include "dbstore/store_jobs.h"
#include "model/buses/bus_signals.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class bus;
class ripper;

namespace Qrl::Pellan {

class CachedBlock;

// Names ordered as signal names are compared (case ignored, index brackets
// as the project's bracket style says), each once.
using SignalNameSet = NameSet;

// ---- Attribute texts ----
// "___Signals": "position,Index" for every member whose record holds an
// Index, joined with commas; the Index printed signed.
LINTARA_API std::string FormatBusSignals(bus* b);
LINTARA_API std::string FormatSignalPairs(const std::vector<std::pair<int, ::Pellan::Index>>& signals);
// "___SignalNames": the member names joined with commas.
LINTARA_API std::string FormatSignalNames(const std::vector<std::string>& names);
// "___SignalAliasing": per member "$" count, then "$" name for each name.
LINTARA_API std::string FormatSignalAliasing(const std::vector<SignalNameSet>& groups);
// Reads "___SignalAliasing" group by group; a damaged text gives the groups
// read before the damage.
LINTARA_API std::vector<std::vector<std::string>> ParseSignalAliasing(const std::string& text);
// "___SignalMap" of a ripper: "net signal,bus signal" pairs in ascending
// net-signal order.
LINTARA_API std::string FormatSignalMap(const ripper* r);
// "___Bus" of a ripper: the bus's Index printed unsigned.
LINTARA_API std::string FormatRipperBus(const ::Pellan::Index& bus);

// ---- Bus attributes in the database ----
// A locked handle of the bus; failures thrown.
LINTARA_API ::Pellan::MutableContainerT<::Pellan::IBus> LockBus(const ::Pellan::ContainerT<::Pellan::IBus const>& bus);
// Writes the library attribute (under its mangled name) unless it already
// holds the value; a failed read counts as a differing value. Failures of
// the write thrown; answers whether it wrote.
LINTARA_API bool SetBusAttributeIfChanged(const ::Pellan::MutableContainerT<::Pellan::IBus>& bus,
                                          const std::string& name, const std::string& value);
// "___Signals" from the pairs and "___SignalNames" from the names.
LINTARA_API void WriteBusSignalAttributes(const ::Pellan::MutableContainerT<::Pellan::IBus>& bus,
                                          const std::vector<std::pair<int, ::Pellan::Index>>& signals,
                                          const std::vector<std::string>& names);
LINTARA_API void WriteSignalAliasing(const ::Pellan::MutableContainerT<::Pellan::IBus>& bus,
                                     const std::vector<SignalNameSet>& groups);


// ---- The job ----

// Writes one in-memory bus of the sheet: the database bus with its geometry
// and label, one database net per member signal in use (each drawn in the
// sheet's view with the bus geometry and the signal's names), the pins on
// the bus connected to those nets in signal order, and the five attributes.
// The bus's signal records and a new bus's Index change through the journal.
class LINTARA_API BusStoreJob final : public BlockJob {
 public:
  BusStoreJob(const BlockContext& context, bus* b) : BlockJob(context), bus_(b) {}
  ~BusStoreJob() override;
  void CollectLocks(IndexSet* locks) override;
  void Execute() override;
  bus* GetBus() const noexcept { return bus_; }

 private:
  bus* bus_;
};

// ---- Routines of the job (shared with the net store) ----

// The database record of the bus: style, object id, joints (pin and ripper
// Indexes) and segments in reverse chain order.
LINTARA_API void BuildBusData(bus* b, ::Pellan::BusDataQrl& data);
// One name group per member signal: the names of every bus signal it
// reaches through rippers and buses.
LINTARA_API void CollectSignalAliases(bus* b, std::vector<SignalNameSet>& groups);
// Whether the signal reaches a component pin or a plain net; each bus once.
LINTARA_API bool IsSignalUsed(bus* b, int signal, std::set<const bus*>& visited);
// The pins of the record's joints, each followed by its first-of-name
// partner (once); pins that no longer exist are skipped.
LINTARA_API void CollectBusPins(const BlockContext& context, const ::Pellan::BusDataQrl& data, IndexList& pins);
// The record of a signal's graphical net: the bus's geometry, the signal's
// name and aliases, no joined nets, object id -1.
LINTARA_API ::Pellan::NetDataQrl BuildSignalNetData(const ::Pellan::BusDataQrl& data, const std::string& name,
                                                    const SignalNameSet& aliases);
// Draws the net in the view as a signal of the bus; answers the new
// graphical net and refreshes the net's global flag.
LINTARA_API ::Pellan::Index CreateSignalNetView(const BlockContext& context, const ::Pellan::Index& net,
                                                const ::Pellan::BusDataQrl& data, const std::string& name,
                                                const SignalNameSet& aliases,
                                                const ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>& view);
// Removes a signal's graphical net from the sheet's view; its net is
// renamed, its global flag refreshed and it joins `touched`.
LINTARA_API void RemoveSignalNetView(const BlockContext& context, const ::Pellan::Index& qrlNet, IndexSet& touched);
// After a net was stored: the bus signals its graphical nets rip that have
// no net yet get a graphical net of it, across rippers onto further buses.
// Only writable database sheets of the context's snapshot are visited, and
// a database bus signal gets one graphical net even when several loaded
// sheets show the bus: every copy's record learns it.
LINTARA_API void PropagateNetToRippedSignals(const BlockContext& context, const IndexSet& qrlNets,
                                             const ::Pellan::Index& net);
// Disconnects the pins from the net at every position they hold it;
// the (pin, position) pairs go to `out`.
LINTARA_API void DisconnectPinsFromNet(const BlockContext& context,
                                       const ::Pellan::MutableContainerT<::Pellan::INet>& net, const IndexList& pins,
                                       std::set<std::pair<::Pellan::Index, int>>& out);

}  // namespace Qrl::Pellan

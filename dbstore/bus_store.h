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
using SignalNameSet = std::set<std::string, SignalNameLessThan>;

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

}  // namespace Qrl::Pellan

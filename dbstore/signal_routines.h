// Small routines the net and bus jobs share: a bus's recorded signal list,
// a pin's connections to one net, the member names of an array component,
// and the comparison of graphical-net records.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class component;

namespace Qrl::Pellan {

// One recorded bus signal: its number and the Index of the graphical net
// carrying it.
struct SignalEntry {
  int32_t signal = 0;
  ::Pellan::Index net;
  bool operator==(const SignalEntry&) const = default;
};
using SignalList = std::list<SignalEntry>;

// Parses a "___Signals" text (number,Index,number,Index,...) and appends its
// pairs. Empty pieces are skipped; an unpaired last number is dropped.
LINTARA_API void ParseSignalList(const std::string& text, SignalList& out);
// Appends the pairs recorded on the bus; a bus without the attribute (under
// either name) throws the read's failure.
LINTARA_API void ReadSignalList(const ::Pellan::ContainerT<::Pellan::IBus const>& bus, SignalList& out);

// The positions (holes counted) at which the net fills a slot of the pin.
// Failures thrown.
LINTARA_API void ListNetPositionsOnPin(const ::Pellan::ContainerT<::Pellan::IPin const>& pin,
                                       const ::Pellan::ContainerT<::Pellan::INet const>& net,
                                       std::vector<int>& positions);
// Empties every slot of the locked pin that holds the net. Failures thrown.
LINTARA_API void DisconnectNetFromPin(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                                      const ::Pellan::ContainerT<::Pellan::INet const>& net);

// Appends base + "__" + i for i in 0..count-1 and answers count (nothing and
// 0 for count <= 0).
LINTARA_API int MakeArrayMemberNames(const std::string& base, int count, std::list<std::string>& names);
LINTARA_API int MakeArrayMemberNames(const std::string& base, const std::string& count,
                                     std::list<std::string>& names);
// The component's label as base and its "Array Component" value as count.
LINTARA_API int MakeArrayMemberNames(const component* c, std::list<std::string>& names);

// Field-by-field equality of two graphical-net records.
LINTARA_API bool NetDataEqual(const ::Pellan::NetDataQrl& first, const ::Pellan::NetDataQrl& second);
LINTARA_API bool NetDataDiffer(const ::Pellan::NetDataQrl& first, const ::Pellan::NetDataQrl& second);

}  // namespace Qrl::Pellan

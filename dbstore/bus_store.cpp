// Bus signal attributes: their texts and how they are written.
#include "dbstore/bus_store.h"

#include "dbload/db_access.h"
#include "model/buses/bus.h"
#include "model/rippers/ripper.h"

namespace Qrl::Pellan {

using ::Pellan::Index;
using ::Pellan::MutableContainerT;

namespace {
const char* const kSignals = "___Signals";
const char* const kSignalNames = "___SignalNames";
const char* const kSignalAliasing = "___SignalAliasing";

void AppendPair(std::string& text, int64_t a, int64_t b) {
  if (!text.empty()) text += ',';
  text += std::to_string(a);
  text += ',';
  text += std::to_string(b);
}
}  // namespace

// ---- Attribute texts ----

std::string FormatBusSignals(bus* b) {
  std::string text;
  const int n = b->NumSignals();
  for (int i = 0; i < n; ++i) {
    const Index& index = b->GetPellanSignal(i).GetIndex();
    if (!index.IsEmpty()) AppendPair(text, i, static_cast<int64_t>(index.ToUInt64()));
  }
  return text;
}

std::string FormatSignalPairs(const std::vector<std::pair<int, Index>>& signals) {
  std::string text;
  for (const auto& [position, index] : signals) AppendPair(text, position, static_cast<int64_t>(index.ToUInt64()));
  return text;
}

std::string FormatSignalNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

std::string FormatSignalAliasing(const std::vector<SignalNameSet>& groups) {
  std::string text;
  for (const SignalNameSet& group : groups) {
    text += '$';
    text += std::to_string(group.size());
    for (const std::string& name : group) {
      text += '$';
      text += name;
    }
  }
  return text;
}

std::vector<std::vector<std::string>> ParseSignalAliasing(const std::string& text) {
  std::vector<std::vector<std::string>> groups;
  size_t at = 0;
  while (at < text.size() && text[at] == '$') {
    ++at;
    uint64_t count = 0;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count <= text.size()) {
      count = count * 10 + uint64_t(text[at] - '0');
      ++at;
    }
    if (at == digits) break;
    std::vector<std::string> group;
    bool whole = true;
    for (uint64_t i = 0; i < count; ++i) {
      if (at >= text.size() || text[at] != '$') {
        whole = false;
        break;
      }
      const size_t end = std::min(text.find('$', at + 1), text.size());
      group.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
    if (!whole) break;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string FormatSignalMap(const ripper* r) {
  std::string text;
  for (const auto& [netSignal, busSignal] : r->GetSignalMap()) AppendPair(text, netSignal, busSignal);
  return text;
}

std::string FormatRipperBus(const Index& bus) { return std::to_string(bus.ToUInt64()); }

// ---- Bus attributes in the database ----

MutableContainerT<::Pellan::IBus> LockBus(const ::Pellan::ContainerT<::Pellan::IBus const>& bus) {
  MutableContainerT<::Pellan::IBus> locked;
  ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IBus>::Lock(bus, locked));
  return locked;
}

bool SetBusAttributeIfChanged(const MutableContainerT<::Pellan::IBus>& bus, const std::string& name,
                              const std::string& value) {
  const std::string mangled = MangledName(name);
  std::string stored;
  if (bus->GetAttribute(mangled, stored).IsSuccess() && stored == value) return false;
  ::Pellan::ThrowIfFailed(bus->SetAttribute(mangled, value));
  return true;
}

void WriteBusSignalAttributes(const MutableContainerT<::Pellan::IBus>& bus,
                              const std::vector<std::pair<int, Index>>& signals, const std::vector<std::string>& names) {
  SetBusAttributeIfChanged(bus, kSignals, FormatSignalPairs(signals));
  SetBusAttributeIfChanged(bus, kSignalNames, FormatSignalNames(names));
}

void WriteSignalAliasing(const MutableContainerT<::Pellan::IBus>& bus, const std::vector<SignalNameSet>& groups) {
  SetBusAttributeIfChanged(bus, kSignalAliasing, FormatSignalAliasing(groups));
}

}  // namespace Qrl::Pellan

// Signal lists, pin connections and array names for the store jobs.
#include "dbstore/signal_routines.h"

#include <cstdlib>

#include "dbload/db_access.h"
#include "dbstore/store_support.h"
#include "model/nets/component.h"

namespace Qrl::Pellan {

// Numbers are collected first and paired afterwards, so an empty piece does not hold a place in a
// pair: "1,,2,3" gives 1, 2, 3, hence the one entry (1, Index 2), and 3 is dropped.
void ParseSignalList(const std::string& text, SignalList& out) {
  std::vector<int64_t> numbers;
  size_t start = 0;
  // With <= an empty text or one ending in a comma takes one more pass that finds an empty piece;
  // after the last piece start becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) numbers.push_back(ParseInt64(text.substr(start, comma - start)));
    start = comma + 1;
  }
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
    SignalEntry e;
    // Keeps the low 32 bits, so a signal recorded as 4294967295 comes back as -1.
    e.signal = static_cast<int32_t>(static_cast<uint32_t>(numbers[i]));
    e.net = ::Pellan::Index(static_cast<uint64_t>(numbers[i + 1]));
    out.push_back(e);
  }
}

void ReadSignalList(const ::Pellan::ContainerT<::Pellan::IBus const>& bus, SignalList& out) {
  std::string text;
  ReadBusAttribute(bus, "___Signals", text);
  ParseSignalList(text, out);
}

void ListNetPositionsOnPin(const ::Pellan::ContainerT<::Pellan::IPin const>& pin,
                           const ::Pellan::ContainerT<::Pellan::INet const>& net, std::vector<int>& positions) {
  const ::Pellan::Index wanted = GetNetIndex(net);
  ::Pellan::IteratorT<::Pellan::INet const> it;
  ::Pellan::ThrowIfFailed(pin->GetIterNetsConnected(it));
  for (int position = 0; it.IsValid(); ++it, ++position) {
    ::Pellan::ContainerT<::Pellan::INet const> n = it.GetContainer();
    if (!n.IsValid()) continue;  // a hole still takes a position
    ::Pellan::Index index;
    // A net whose Index cannot be read counts as no match but still takes its position; only a
    // failure to get the iterator is thrown.
    if (n->GetIndex(index).IsSuccess() && index == wanted) positions.push_back(position);
  }
}

// The positions are gathered before the first Disconnect, so the iterator never runs over a pin
// that is changing. Only their number matters: a net at positions 1 and 3 leads to two Disconnect
// calls.
void DisconnectNetFromPin(const ::Pellan::MutableContainerT<::Pellan::IPin>& pin,
                          const ::Pellan::ContainerT<::Pellan::INet const>& net) {
  std::vector<int> positions;
  ListNetPositionsOnPin(::Pellan::ContainerT<::Pellan::IPin const>(pin), net, positions);
  for (size_t i = 0; i < positions.size(); ++i) ::Pellan::ThrowIfFailed(pin->Disconnect(net));
}

int MakeArrayMemberNames(const std::string& base, int count, std::list<std::string>& names) {
  if (count <= 0) return 0;
  // For base "D" and count 3 this appends D__0, D__1 and D__2 behind whatever the list already
  // holds.
  for (int i = 0; i < count; ++i) names.push_back(base + "__" + std::to_string(i));
  return count;
}

int MakeArrayMemberNames(const std::string& base, const std::string& count, std::list<std::string>& names) {
  // atoi reads leading digits only: "4x" counts as 4, while a text without a leading number gives
  // 0 and so no names.
  return MakeArrayMemberNames(base, std::atoi(count.c_str()), names);
}

int MakeArrayMemberNames(const component* c, std::list<std::string>& names) {
  if (c == nullptr) return 0;
  std::string label;
  c->GetLabel(label);
  return MakeArrayMemberNames(label, GetArrayComponentCount(c), names);
}

bool NetDataEqual(const ::Pellan::NetDataQrl& first, const ::Pellan::NetDataQrl& second) { return first == second; }
bool NetDataDiffer(const ::Pellan::NetDataQrl& first, const ::Pellan::NetDataQrl& second) { return !(first == second); }

}  // namespace Qrl::Pellan

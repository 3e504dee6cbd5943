// Fuzzes the readers of a bus's recorded signal texts, as the design
// database hands them over: the signal list ("___Signals", number,Index
// pairs) and the signal aliasing groups ("___SignalAliasing"). The first
// byte chooses the reader. Pairs come one per two non-empty pieces and are
// appended after what the list held; aliasing groups never outnumber the
// text's bytes and their names hold no "$".
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "dbstore/global_aliases.h"
#include "dbstore/signal_routines.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void SignalList(const std::string& text) {
  size_t pieces = 0, start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) ++pieces;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  Qrl::Pellan::SignalList list{{7, Pellan::Index()}};
  Qrl::Pellan::ParseSignalList(text, list);
  Check(list.size() == 1 + pieces / 2);
  Check(list.front().signal == 7);
}

void Aliasing(const std::string& text) {
  std::list<Qrl::Pellan::SignalNameSet> groups;
  Qrl::Pellan::ParseSignalAliasing(text, groups);
  Check(groups.size() <= text.size());
  for (const auto& group : groups)
    for (const std::string& name : group) Check(name.find('$') == std::string::npos && name.size() <= text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    Aliasing(text);
  else
    SignalList(text);
  return 0;
}

// Fuzzes the sheet reader: the first byte picks a symbol (odd) or a schematic
// (even) block, the rest is the file. Every instance gets one fixed symbol.
// Whatever the bytes, the block that comes back must hold together: every net
// with joints and segments, every segment between joints of its own net (a
// net with joints of its own for every segment), every pin connection
// entry on a pin joint of its net, every pin joint claimed and linked back to
// its instance; and it must be released cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "runtime/kzstr.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"
#include "sheet_setup.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "sheet_reader: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

void CheckConnectivity(const block* b) {
  std::unordered_map<const joint*, const net*> owner;
  for (const object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_NET && o->GetType() != OBJ_WIRE) continue;
    const auto* n = static_cast<const net*>(o);
    Check(n->GetNumJoints() >= 1 && n->GetNumSegments() >= 1);
    for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) owner[j] = n;
    for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      Check(owner.count(s->first) == 1 && owner[s->first] == n);
      Check(owner.count(s->second) == 1 && owner[s->second] == n);
    }
  }
  std::unordered_set<const joint*> claimed;
  for (const object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    const auto* c = static_cast<const component*>(o);
    Check(c->GetSymbol() != nullptr);
    for (const connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
        if (m->j == nullptr) continue;
        Check(m->n != nullptr && owner.count(m->j) == 1 && owner[m->j] == m->n);
        Check(m->j->IsConnected() && m->j->GetComponent() == c && m->j->GetConnection() == r);
        claimed.insert(m->j);
      }
    }
  }
  for (const auto& [j, n] : owner) Check(!j->IsConnected() || claimed.count(j) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_sheet::GateSymbol* source = [] {
    q_quiet = 1;
    auto* s = new fuzz_sheet::GateSymbol();  // kept for the run
    Qrl::Core::q_set_data_source(s);
    return s;
  }();
  (void)source;
  const int kind = size > 0 && (data[0] & 1) != 0 ? KIND_SYMBOL : KIND_SCHEMATIC;
  std::string text = size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
  block* b = fuzz_sheet::ReadText(kind, "fuzz", text);
  if (kind == KIND_SCHEMATIC) CheckConnectivity(b);
  Check(b->GetDataVersion() == Qrl::SheetFiles::kCurrentVersion || b->GetObjects().empty());
  q_free_block(b);
  return 0;
}

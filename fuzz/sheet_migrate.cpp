// Fuzzes the migration of 2005 sheets: the input is a schematic sheet read
// (and so migrated) with three symbols answered by the first letter of their
// name: "r" a ripper symbol (bus pin BUS, net pin SIG with BIT=1), "g" a
// global-signal symbol, any other a two-pin part. Whatever the bytes, the
// migrated block must hold together: every segment between joints of its own
// net, bus segments only in buses, every text on a listed owner that chains
// it, every pin connection entry on a pin joint of its net that links back,
// no ripper symbol left as a component; and it must be released cleanly.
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
#include "model/rippers/ripper_functions.h"
#include "runtime/kzstr.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"
#include "sheet_setup.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "sheet_migrate: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

class Symbols : public Qrl::Core::IDataSource {
 public:
  Symbols()
      : ripper_(fuzz_sheet::ReadText(KIND_SYMBOL, "rip",
                         "V 53\nY 1\nD 0 0 10 10\nZ 10\ni 2\nU 0 20 10 0 1 0 SYMTYPE=RIPPER\n"
                         "U 0 30 10 0 1 0 WHICHRIPPED=BUS\nP 1 0 0 0 2 0 2 0\nL 0 0 8 0 1 0 1 0 BUS\n"
                         "P 2 10 10 8 10 0 2 0\nL 10 10 8 0 1 0 1 0 SIG\nA 10 10 8 0 1 0 BIT=1\nE\n")),
        global_(fuzz_sheet::ReadText(KIND_SYMBOL, "gsn",
                         "V 53\nY 4\nD 0 0 10 10\nZ 10\ni 1\nU 0 20 10 0 1 0 SIGNAL=VCC\n"
                         "P 1 0 0 0 5 0 0 0\nE\n")),
        part_(fuzz_sheet::ReadText(KIND_SYMBOL, "part",
                       "V 53\nY 1\nD 0 0 20 20\nZ 10\ni 2\nP 1 0 10 5 10 0 2 0\nL 0 10 8 0 1 0 1 0 A\n"
                       "P 2 20 10 15 10 0 3 0\nE\n")) {}
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    const char first = name != nullptr ? name[0] : '\0';
    return q_copy_block(first == 'r' ? ripper_ : first == 'g' ? global_ : part_);
  }

 private:
  block* ripper_;
  block* global_;
  block* part_;
};

void CheckMigrated(const block* b) {
  std::unordered_set<const object*> listed(b->GetObjects().begin(), b->GetObjects().end());
  std::unordered_map<const joint*, const net*> owner;
  for (const object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_NET && o->GetType() != OBJ_WIRE) continue;
    const auto* n = static_cast<const net*>(o);
    for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) owner[j] = n;
    for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
      Check(owner.count(s->first) == 1 && owner[s->first] == n);
      Check(owner.count(s->second) == 1 && owner[s->second] == n);
      if (o->GetType() == OBJ_NET) Check((s->busByte != 0) == n->IsBus());
    }
  }
  std::unordered_set<const joint*> claimed;
  for (const object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_ATTRIBUTE || o->GetType() == OBJ_LABEL) {
      const auto* t = static_cast<const text*>(o);
      if (t->GetOwner() != nullptr) Check(listed.count(t->GetOwner()) == 1 && t->GetOwner()->IsContained(t));
    }
    if (o->GetType() != OBJ_COMPONENT) continue;
    const auto* c = static_cast<const component*>(o);
    Check(c->IsRipper() || qIsBlockRipperAttrFound(c->GetSymbol()) == 0);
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
  static const Symbols* source = [] {
    q_quiet = 1;
    auto* s = new Symbols();  // kept for the run
    Qrl::Core::q_set_data_source(s);
    Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, [](block* b) { b->Migrate2005To2007(); });
    return s;
  }();
  (void)source;
  block* b = fuzz_sheet::ReadText(KIND_SCHEMATIC, "fuzz", std::string(reinterpret_cast<const char*>(data), size));
  CheckMigrated(b);
  q_free_block(b);
  return 0;
}

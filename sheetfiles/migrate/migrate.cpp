// The 2005 migration as a whole: the order of its steps, the steps that walk
// the block once (bus-net names, attribute ids, global nets, label warnings)
// and its installation as the reader's migration step.
#include "sheetfiles/migrate/migrate.h"

#include <cctype>
#include <cstring>
#include <string>

#include "model/buses/bus.h"
#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/objects_by_type.h"
#include "model/names/block_names.h"
#include "model/names/global_signals.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "runtime/jx.h"
#include "settings/string_convert.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/migrate/migrate_internal.h"

namespace Qrl::SheetFiles::Migration {

namespace {

constexpr int kMsgBusLabelOnNet = 2268;  // "Symbol" or "Schematic", block name, label text

// Ids of new joints and segments come from the current block: the migrated
// block is current for the run, the caller's block afterwards.
class CurrentBlock {
 public:
  explicit CurrentBlock(block* b) : saved_(q_get_block()) { q_set_block(b); }
  ~CurrentBlock() { q_set_block(saved_); }
  CurrentBlock(const CurrentBlock&) = delete;
  CurrentBlock& operator=(const CurrentBlock&) = delete;

 private:
  block* saved_;
};

}  // namespace

std::string BlockText(const block* b) {
  std::string text = b->GetName() != nullptr ? b->GetName() : "";
  text += '.';
  text += static_cast<const char*>(b->GetSheetName());
  return text;
}

namespace {
ObjectsByType& Gathered() {
  static auto* objects = new ObjectsByType();  // process-wide, never destroyed
  return *objects;
}
}  // namespace

const std::vector<object*>& ObjectsOf(const block* b, int type) { return Gathered().Of(b->GetObjects(), type); }
const std::vector<object*>& NetsAndWiresOf(const block* b) { return Gathered().NetsAndWires(b->GetObjects()); }
void ForgetObjects() { Gathered().Clear(); }

void MigrateAttrIds(block* b) {
  for (object* o : ObjectsOf(b, OBJ_ATTRIBUTE)) static_cast<text*>(o)->SetTextId(b->GetLastAttrId());
}

void MigrateGlobalNets(block* b) {
  // Only labels change here: the gathered nets stay as they are.
  for (object* o : ObjectsOf(b, OBJ_NET)) {
    auto* n = static_cast<net*>(o);
    for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
      if (j->IsConnected() && j->GetComponent() != nullptr) InheritGlobalNetMigration(n, j->GetConnection(), "", false);
    }
  }
}

void MigrateLabelWarnings(block* b) {
  Qrl::InterfacePtr<Qrl::IDCErrorReport> report(Qrl::kIDCErrorReport);
  const char* kind = b->GetKind() == KIND_SYMBOL ? "Symbol" : "Schematic";
  const std::string name =
      qjBuildBlockName(b->GetLibrary(), b->GetName(), static_cast<const char*>(b->GetSheetName()));
  for (object* o : NetsAndWiresOf(b)) {
    for (text* t = static_cast<net*>(o)->GetFirstText(); t != nullptr; t = t->GetNext()) {
      const segment* s = t->GetSegment();
      if (t->GetType() != OBJ_LABEL || s == nullptr || s->busByte != 0) continue;
      const std::string& label = t->GetString();
      if (q_bus_width(label.c_str()) < 2) continue;
      qjReadMsg(kMsgBusLabelOnNet, 3, kind, name.c_str(), label.c_str());
      if (report) {
        const char* message = jxMsgBuild(kMsgBusLabelOnNet, kind, name.c_str(), label.c_str());
        const size_t length = message != nullptr ? std::strlen(message) : 0;
        report->ReportWarning("Warning: " + std::string(length > 3 ? message + 3 : ""));
      }
    }
  }
}

}  // namespace Qrl::SheetFiles::Migration

using namespace Qrl::SheetFiles::Migration;

void block::Migrate2005To2007() {
  CurrentBlock current(this);
  struct Forget {
    ~Forget() { ForgetObjects(); }
  } forget;
  BusNameMap names;
  const bool busNets = MigrateBusNetNames(this, names);
  MigrateAttrIds(this);
  if (busNets) MigrateBusNets(this, names);
  RestoreWrittenRippers(this);
  MigrateRippers(this);
  MigrateGlobalNets(this);
  MigrateLabelWarnings(this);
}

int qjBitSignalIndex(const char* bit, bus* b) {
  if (bit == nullptr || b == nullptr) return -1;
  const size_t length = std::strlen(bit);
  bool digits = length > 0;
  for (size_t i = 0; i < length && digits; ++i) digits = std::isdigit(static_cast<unsigned char>(bit[i])) != 0;
  if (!digits) return b->FindSignal(bit);
  const int index = String2Int(bit);
  return index >= 0 && index < b->NumSignals() ? index : -1;
}

connection* qjFindNetConnection(block* b, net* n) {
  if (b == nullptr) return nullptr;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    for (connection* k = static_cast<component*>(o)->GetConnections(); k != nullptr; k = k->next) {
      for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
        if (m->n != nullptr && (m->n == n || b->IsContained(m->n))) return k;
      }
    }
  }
  return nullptr;
}

namespace {

// Every read block is migrated: installed when the library is loaded.
[[maybe_unused]] const bool g_migrationInstalled = [] {
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, [](block* b) { b->Migrate2005To2007(); });
  return true;
}();

}  // namespace

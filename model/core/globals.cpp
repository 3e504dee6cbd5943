// Process-wide objects of the model, built when the library is loaded in the
// order of the start-up table (block-kind table, trace sink, the three sheet
// names, object display table), and the start-up of the legacy interface.
// Objects that are never destroyed (trace sink, host holder, pointer
// registry) are deliberately leaked rather than destroyed in an unsafe order.
#include "model/core/globals_internal.h"

#include <algorithm>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/storage_hooks.h"
#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/names/global_signals.h"
#include "model/nets/component.h"
#include "model/nets/pin.h"
#include "model/texts/legacy_keywords.h"
#include "model/texts/legacy_settings.h"
#include "runtime/kzstr.h"

// ---- Load-time objects, in table order ----

dtype q_dtypes[6] = {};

namespace {
TraceSink* g_trace_sink = new TraceSink();  // never destroyed
const Qrl::SheetName g_generated_sheet(1);
const Qrl::SheetName g_default_sheet(1);
const Qrl::SheetName g_no_sheet;
}  // namespace

Qrl::object_info yg_q_objects[11];

// ---- Start values ----

block* cur_block = nullptr;
int q_bad_data = 0;
char* q_path = nullptr;
block* q_fub_block = nullptr;
point* q_two_pts = nullptr;
int q_rippers_enabled = 1;
int q_debug = 0;
int32_t q_current_data_version = 0;
int q_lintara_version = 0;
int q_quiet = 0;
int q_legacy_ini_loaded = 0;
// Empty until q_lintara_init fills them, so creating or freeing objects through these tables needs
// that call first.
q_alloc_fn q_alloc_fns[11] = {};
q_free_fn q_free_fns[11] = {};

namespace {

// Borrowed from whoever registers it; nothing here deletes it.
Qrl::Model::IStorageServices* g_storage = nullptr;

std::vector<block**>& BlockPointers() {
  // Built on first use, so a load-time object in another source file can register a pointer before
  // this file's own objects exist.
  static auto* slots = new std::vector<block**>();  // deliberately leaked
  return *slots;
}

// The pointers the model itself keeps.
bool TrackOwnPointers() {
  // Only addresses are stored, so the pointers need not have their start values yet.
  Qrl::Model::TrackBlockPointer(&cur_block);
  Qrl::Model::TrackBlockPointer(&q_fub_block);
  Qrl::Model::TrackBlockPointer(&gl_blockptr);
  return true;
}
// The value itself carries nothing; its initializer makes the registration run at load time.
const bool g_own_pointers_tracked = TrackOwnPointers();

void FillKindTable() {
  static constexpr const char* kNames[6] = {"SCHEMATIC", "SYMBOL", "DOCUMENTATION", "WIRELIST", "PIN",
                                            "OCCURRENCE ATTRIBUTE"};
  // Kinds 1 and 4 share the directory SYM, and kind 5 has none, so code reading dir must expect
  // null.
  static constexpr const char* kDirs[6] = {"SCH", "SYM", "DOC", "WIR", "SYM", nullptr};
  for (int i = 0; i < 6; ++i) {
    // Only the two texts are set. The block lists stay as they are, so a repeated start does not
    // drop loaded blocks.
    q_dtypes[i].name = kNames[i];
    q_dtypes[i].dir = kDirs[i];
  }
}

void FillAllocationTables() {
  // The tables are indexed by object type. Each entry converts its allocator's result to object*,
  // so that callers can create any type through one signature.
  q_alloc_fns[OBJ_LINE] = [] { return static_cast<object*>(q_alloc_line()); };
  q_alloc_fns[OBJ_BOX] = [] { return static_cast<object*>(q_alloc_box()); };
  q_alloc_fns[OBJ_TEXT] = [] { return static_cast<object*>(q_alloc_text()); };
  q_alloc_fns[OBJ_CIRCLE] = [] { return static_cast<object*>(q_alloc_circle()); };
  q_alloc_fns[OBJ_ARC] = [] { return static_cast<object*>(q_alloc_arc()); };
  q_alloc_fns[OBJ_NET] = [] { return static_cast<object*>(q_alloc_net()); };
  q_alloc_fns[OBJ_ATTRIBUTE] = [] { return static_cast<object*>(q_alloc_attribute_def()); };
  q_alloc_fns[OBJ_COMPONENT] = [] { return static_cast<object*>(q_alloc_comp()); };
  q_alloc_fns[OBJ_LABEL] = [] { return static_cast<object*>(q_alloc_label()); };
  q_alloc_fns[OBJ_PIN] = [] { return static_cast<object*>(q_alloc_pin()); };
  q_alloc_fns[OBJ_WIRE] = [] { return static_cast<object*>(q_alloc_wire()); };
  for (int t : {OBJ_LINE, OBJ_BOX, OBJ_CIRCLE, OBJ_ARC}) q_free_fns[t] = q_free_generic;
  for (int t : {OBJ_TEXT, OBJ_ATTRIBUTE, OBJ_LABEL}) {
    // The cast turns the general pointer into the type the function takes; an object of another
    // class would arrive as null.
    q_free_fns[t] = [](object* o) { q_free_text(dynamic_cast<text*>(o)); };
  }
  for (int t : {OBJ_NET, OBJ_WIRE}) q_free_fns[t] = [](object* o) { q_free_net_data(dynamic_cast<net*>(o)); };
  q_free_fns[OBJ_COMPONENT] = [](object* o) { q_free_comp(dynamic_cast<component*>(o)); };
  q_free_fns[OBJ_PIN] = [](object* o) { q_free_pin(dynamic_cast<pin*>(o)); };
}

}  // namespace

int q_lintara_init(bool installHost) {
  if (installHost) InstallBuiltInApplicationHost();
  FillKindTable();
  FillAllocationTables();
  q_bad_data = 0;
  q_debug = 0;
  gl_blockptr = nullptr;
  // The path string is owned here, so one left from an earlier start is freed before the pointer
  // is cleared.
  qStringFree(q_path);
  q_path = nullptr;
  q_fub_block = nullptr;
  // Allocated once and kept, so a repeated start neither leaks the two points nor resets them.
  if (q_two_pts == nullptr) q_two_pts = q_alloc_points(2);
  q_rippers_enabled = 1;
  Qrl::Model::InstallGlobalSignalServices();
  q_legacy_ini_loaded = 0;
  // Every legacy setting starts empty and counts as given its default.
  Qrl::LegacyKeywords::Reset();
  qjMarkUnsetKeywords();
  q_current_data_version = kCurrentDataVersion;
  q_lintara_version = kLintaraVersion;
  // The configuration is read last, because the keyword reset above would wipe settings loaded
  // earlier. A result of 0 from q_load_config makes the whole start answer -1, though the tables
  // are already filled.
  return q_load_config() != 0 ? kLintaraVersion : -1;
}

block* q_get_block(void) { return cur_block; }

// Takes no reference: being current does not keep a block alive. ClearBlockPointers nulls
// cur_block when it is called for that block.
void q_set_block(block* b) { cur_block = b; }

namespace Qrl::Model {

const SheetName& GeneratedSymbolSheetName() { return g_generated_sheet; }
const SheetName& DefaultSheetName() { return g_default_sheet; }
const SheetName& NoSheetName() { return g_no_sheet; }

void TrackBlockPointer(block** slot) {
  if (slot == nullptr) return;
  std::vector<block**>& slots = BlockPointers();
  // A slot is entered once, however often it is tracked, so one UntrackBlockPointer is enough.
  if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
}

void UntrackBlockPointer(block** slot) {
  std::vector<block**>& slots = BlockPointers();
  // Untracking an unknown slot changes nothing. A slot must be untracked before its storage ends,
  // since ClearBlockPointers reads through each one.
  slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
}

void ClearBlockPointers(const block* b) {
  (void)g_own_pointers_tracked;
  // Matching slots are set to null but stay registered, so they are covered again when they later
  // hold another block.
  for (block** slot : BlockPointers()) {
    if (*slot == b) *slot = nullptr;
  }
}

IStorageServices::~IStorageServices() = default;
// Replaces the pointer without deleting the former services, unlike SetTraceSink. Null withdraws
// them, so users must test what GetStorageServices returns.
void SetStorageServices(IStorageServices* services) { g_storage = services; }
IStorageServices* GetStorageServices() { return g_storage; }

}  // namespace Qrl::Model

TraceSink::~TraceSink() = default;
// The base sink discards its text, which lets callers trace without checking whether a real sink
// is set.
void TraceSink::Trace(const char*) {}

TraceSink* GetTraceSink() { return g_trace_sink; }

void SetTraceSink(TraceSink* sink) {
  // Without this test, setting the current sink again would delete it and then keep the dead
  // pointer.
  if (sink == g_trace_sink) return;
  // The model owns the sink it is given and deletes it on replacement, so it must come from new
  // and the caller must not delete it.
  delete g_trace_sink;
  // Null installs a fresh discarding sink, so GetTraceSink does not return null afterwards.
  g_trace_sink = sink != nullptr ? sink : new TraceSink();
}

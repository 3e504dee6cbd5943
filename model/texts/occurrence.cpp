// Occurrence records and state. Records come from kzMemAlloc with their tags,
// their texts from q_alloc_string; the state lives for the whole process.
#include "model/texts/occurrence.h"

#include <cstring>
#include <utility>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/texts/string_mode.h"
#include "runtime/ascii.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"

namespace {

// Holds the process-wide occurrence state, answers whether a schematic is loaded, and allocates
// and releases occurrence records. Names and library aliases are compared ignoring case through
// this helper, which accepts two texts only if both end together. Allocation depends on
// qjHatModeOn, while release does not, so records made before the mode was switched off can still
// be freed. Releasing a set first offers its entries to the installed hooks and frees them here
// only if the hooks decline.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii::ToLower(*a) != ascii::ToLower(*b)) return false;
  }
  return *a == *b;
}

// Only the pointer is kept, so the installed object must outlive its use here; null means no
// hooks.
Qrl::Model::IOccurrenceHooks* g_hooks = nullptr;

int LoadedSheet(const char* name, const char* alias, bool skipFirstSheet) {
  if (name == nullptr) return 0;
  for (block* b : q_dtypes[KIND_SCHEMATIC].blocks) {
    if (b == nullptr || b->GetName() == nullptr) continue;
    // With the skip on, a design loaded as sheets 1 and 2 is still found through sheet 2, but one
    // loaded as sheet 1 alone is not.
    if (skipFirstSheet && std::as_const(b->GetSheetName()).__Number() == 1) continue;
    if (EqualIgnoringCase(b->GetName(), name) && qjCompareAlias(b->GetLibrary(), alias) == 0) return 1;
  }
  return 0;
}

}  // namespace

OccurrenceState& qjHatState() {
  static OccurrenceState* state = [] {
    auto* s = new OccurrenceState();  // deliberately leaked
    // The address of the field is registered, so the state must stay where it is; it is built
    // once, on the first call.
    Qrl::Model::TrackBlockPointer(&s->currentTopBlock);
    return s;
  }();
  return *state;
}

namespace Qrl::Model {

IOccurrenceHooks::~IOccurrenceHooks() = default;
HatCtxt* IOccurrenceHooks::AllocCurrentContext() { return qjHatFindCurrentContext(); }
void SetOccurrenceHooks(IOccurrenceHooks* hooks) { g_hooks = hooks; }
IOccurrenceHooks* GetOccurrenceHooks() { return g_hooks; }

}  // namespace Qrl::Model

int qjHatModeOn(void) {
  return Qrl::iAppConfigurationUtils::Instance().GetMode("HATS") == 1 && qjHatState().project == 1 ? 1 : 0;
}

int qjCompareAlias(const char* a, const char* b) {
  if (a == nullptr && b == nullptr) return 0;
  // A null alias equals an empty one: null against "" gives 0, null against "lib" gives 1.
  if (a == nullptr) return *b == '\0' ? 0 : 1;
  if (b == nullptr) return *a == '\0' ? 0 : 1;
  return EqualIgnoringCase(a, b) ? 0 : 1;
}

int qjLoadedSheetExists(const char* name, const char* alias) { return LoadedSheet(name, alias, false); }

int qjLoadedOtherSheetExists(const char* name, const char* alias) { return LoadedSheet(name, alias, true); }

void qjHatFreeWhichHats(WhichHats** link, const char* /*name*/) {
  if (link == nullptr || *link == nullptr) return;
  WhichHats* set = *link;
  *link = set->next;
  // Sharing means the same list pointer, not equal contents. Freeing a list another set still
  // points to would leave that set dangling.
  bool shared = false;
  for (WhichHats* other = qjHatState().sets; other != nullptr; other = other->next) {
    if (other != set && other->entries == set->entries) shared = true;
  }
  Qrl::Model::IOccurrenceHooks* hooks = Qrl::Model::GetOccurrenceHooks();
  // The hooks are not asked about a shared list. When they return true they have released the
  // entries, and the loop must not touch them.
  if (!shared && (hooks == nullptr || !hooks->FreeEntries(set->entries))) {
    for (WhichHatsEntry* e = set->entries; e != nullptr;) {
      // The link is read before the entry is freed.
      WhichHatsEntry* next = e->next;
      qStringFree(e->name);
      qStringFree(e->alias);
      kzMemFree(e);
      e = next;
    }
  }
  qStringFree(set->name);
  kzMemFree(set);
}

HatString* qjHatAllocStringItem(void) {
  // Callers must be ready for null here even when memory is plentiful.
  if (qjHatModeOn() == 0) return nullptr;
  return static_cast<HatString*>(kzMemCalloc(1, sizeof(HatString), "qjHatStrings"));
}

HopInfo* qjHopAllocInfoItem(void) {
  if (qjHatModeOn() == 0) return nullptr;
  return static_cast<HopInfo*>(kzMemCalloc(1, sizeof(HopInfo), "qjHopInfo"));
}

void qjHopFreeInfoList(HopInfo** head) {
  if (head == nullptr) return;
  for (HopInfo* item = *head; item != nullptr;) {
    // The item's context is only referred to and is not freed with it.
    HopInfo* next = item->next;
    qStringFree(item->name);
    qStringFree(item->path);
    qStringFree(item->value);
    kzMemFree(item);
    item = next;
  }
  *head = nullptr;
}

int32_t qjGetOatTime(const char*) { return -1; }

// Block-side queries of the occurrence state: the HATS test of texts, the
// current occurrence context, referenced sheets and occurrence-file times.
//
// Invariants:
// - The occurrence state belongs to the occurrence code; this module reads it
//   and writes only the cached context, the file times of the loaded sets and
//   (on reload) the list of sets through qjHatFreeWhichHats.
// - Walks over the loaded sheets work on a copy of the kind's list, so that a
//   hook that loads or frees blocks cannot invalidate them.
#include <cstring>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode_internal.h"
#include "runtime/ascii.h"
#include "settings/app_configuration_utils.h"

namespace {

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

// ASCII case-blind order of two texts (null reads as empty).
int CompareNoCase(const char* a, const char* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    const int ca = static_cast<unsigned char>(ascii::ToLower(*a));
    const int cb = static_cast<unsigned char>(ascii::ToLower(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

std::vector<block*> LoadedSchematics() {
  const auto& list = q_dtypes[KIND_SCHEMATIC].blocks;
  return std::vector<block*>(list.begin(), list.end());
}

// A context of the current occurrence path with the current top name; the
// block test is the caller's.
bool MatchesCurrentPath(const HatCtxt& c, const OccurrenceState& state) {
  const char* path = OrEmpty(c.path);
  return std::strlen(path) == std::strlen(state.currentPath) && CompareNoCase(path, state.currentPath) == 0 &&
         CompareNoCase(c.topName, state.currentTopName) == 0;
}

// The state when the current context can be looked up: HATS on, a top block
// and a path set; null otherwise.
OccurrenceState* LookupState() {
  OccurrenceState& state = qjHatState();
  if (!qjHatModeOn() || state.currentTopBlock == nullptr || state.currentPath == nullptr) return nullptr;
  return &state;
}

bool IsSchematic(const block* b) { return b != nullptr && b->GetKind() == KIND_SCHEMATIC; }

}  // namespace

int qjHatHasAnyOats(const text* t) { return t != nullptr && qjHatModeOn() && t->GetOccurrenceItems() != nullptr; }

const char* qjHatFindCurrentContextTopName(void) {
  const char* top = qjHatState().currentTopName;
  return qjHatModeOn() && top != nullptr && *top != '\0' ? top : nullptr;
}

HatCtxt* qjHatFindCurrentContext(void) {
  OccurrenceState* state = LookupState();
  if (state == nullptr) return nullptr;
  if (state->cacheContext != 0 && state->cachedContext != nullptr) return state->cachedContext;
  block* top = state->currentTopBlock;
  for (HatCtxt* c = top->FileWords().contexts; c != nullptr; c = c->next) {
    if (c->blk == top && MatchesCurrentPath(*c, *state)) return c;
  }
  return nullptr;
}

HatCtxt* qjHatFindMatchingCurrentContext(void) {
  OccurrenceState* state = LookupState();
  if (state == nullptr) return nullptr;
  if (state->cacheContext != 0 && state->cachedContext != nullptr) return state->cachedContext;
  const char* topName = state->currentTopBlock->GetName();
  for (block* b : LoadedSchematics()) {
    for (HatCtxt* c = b->FileWords().contexts; c != nullptr; c = c->next) {
      if (c->blk != nullptr && CompareNoCase(c->blk->GetName(), topName) == 0 && MatchesCurrentPath(*c, *state)) {
        return c;
      }
    }
  }
  return nullptr;
}

void qjHatSetCurrentPath(HatCtxt* context) { qjHatState().cachedContext = context; }

void qjMarkTopOfContextList(block*) {}

int qjHatBlockHasHats(const block* b, const char* path) {
  if (b == nullptr || path == nullptr) return 0;
  for (const HatCtxt* c = b->FileWords().contexts; c != nullptr; c = c->next) {
    if (c->path != nullptr && std::strcmp(c->path, path) == 0) return 1;
  }
  return 0;
}

int qjHatBlockReferenced(const block* b) {
  if (!qjHatModeOn() || !IsSchematic(b)) return 0;
  for (const WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    for (const WhichHatsEntry* e = set->entries; e != nullptr; e = e->next) {
      const int order = CompareNoCase(e->name, b->GetName());
      if (order > 0) break;  // entries are sorted by name
      if (order == 0 && qjCompareAlias(e->alias, b->GetLibrary()) == 0 && qjLoadedSheetExists(e->name, e->alias)) {
        return 1;
      }
    }
  }
  return 0;
}

int qjHatTopBlockReferenced(const block*) {
  (void)qjHatModeOn();
  return 0;
}

int qjConstraintTopBlockReferenced(const block*) {
  (void)Qrl::iAppConfigurationUtils::Instance().GetMode("CONSTRAINT");
  return 0;
}

int qjSchematicBlock(const block* b) { return IsSchematic(b) ? 1 : 0; }

int qjBlockOatsFileOutOfSync(const block* b) {
  if (!qjHatModeOn() || !IsSchematic(b)) return 0;
  const char* name = qjHatState().currentTopName;
  if (name == nullptr || *name == '\0') {
    const auto& sheets = q_dtypes[KIND_SCHEMATIC].blocks;
    name = sheets.empty() ? nullptr : sheets.front()->GetName();
  }
  if (name == nullptr || *name == '\0') return 0;
  const int32_t fileTime = qjGetOatTime(name);
  for (const WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    if (set->name != nullptr && std::strcmp(set->name, name) == 0) return fileTime != -1 && set->time < fileTime;
  }
  return fileTime != -1 ? 1 : 0;
}

void qjBlockOatsFileSetTimes(const block* b) {
  if (!qjHatModeOn() || !IsSchematic(b)) return;
  for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) set->time = qjGetOatTime(set->name);
}

void qjHatReloadAllHashes(void) {
  if (!qjHatModeOn()) return;
  OccurrenceState& state = qjHatState();
  while (state.sets != nullptr) qjHatFreeWhichHats(&state.sets, state.sets->name);
  Qrl::Model::IOccurrenceHooks* hooks = Qrl::Model::GetOccurrenceHooks();
  if (hooks == nullptr) return;
  for (block* b : LoadedSchematics()) hooks->SetTheHats(b);
}

const char* qjHatCurrentContextTopName(void) {
  const HatCtxt* c = qjHatFindCurrentContext();
  return c != nullptr ? OrEmpty(c->topName) : "";
}

int qjHatCurrentContextValid(void) { return q_get_block() == nullptr || qjHatFindCurrentContext() != nullptr ? 1 : 0; }

void qjHatReleaseSheetReferences(void) {
  for (block* b : LoadedSchematics()) {
    if (b->FileWords().occurrenceRef == 0) continue;
    b->FileWords().occurrenceRef = 0;
    q_free_ref(b);
  }
}

int32_t qjBlockGetOatStatus(void) {
  const block* b = q_get_block();
  return b != nullptr ? b->FileWords().occurrenceStatus : 0;
}

void qjBlockSetOatStatus(int32_t status) {
  block* b = q_get_block();
  if (b != nullptr) b->FileWords().occurrenceStatus = status;
}

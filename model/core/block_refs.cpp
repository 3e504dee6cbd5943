// Reference counting and the end of blocks. A block ends only in
// q_free_block: occurrence sets used by it alone are released, applied
// occurrence values undone, the host told, then the block destroyed (its
// destructor clears every remaining non-owning pointer to it).
#include "model/core/block_refs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/storage_hooks.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/texts/occurrence.h"
#include "runtime/ascii.h"
#include "runtime/kzstr.h"

namespace {

// A null name equals only another null name.
bool EqualIgnoringCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (ascii::ToLower(*a) != ascii::ToLower(*b)) return false;
  }
  // At least one string has ended here. They are equal only if both have: "ab" against "ABC"
  // compares '\0' with 'C' and fails.
  return *a == *b;
}

// Guards each index into q_dtypes, which has six entries.
bool ValidKind(int kind) { return kind >= 0 && kind < 6; }

// Releases the loaded occurrence-attribute sets that only this sheet used.
void ReleaseSetsOfLastSheet(block* b) {
  if (qjHatModeOn() == 0 || b->GetKind() != KIND_SCHEMATIC) return;
  OccurrenceState& state = qjHatState();
  const char* primary = nullptr;
  if (Qrl::Model::IStorageServices* storage = Qrl::Model::GetStorageServices()) primary = storage->PrimaryName();
  if (primary == nullptr) primary = "";
  std::vector<const WhichHatsEntry*> released;
  // Walks by the address of the link, so that a set can be taken out anywhere in the list. A set
  // is released only when none of the tests below finds a reason to keep it.
  WhichHats** link = &state.sets;
  while (*link != nullptr) {
    WhichHats* set = *link;
    bool keep = false;
    if (!EqualIgnoringCase(set->name, b->GetName()) && qjLoadedSheetExists(set->name, primary) != 0) {
      keep = true;
    } else if (b->GetSheetId() != 1) {
      keep = true;
    } else if (qjLoadedOtherSheetExists(set->name, primary) != 0) {
      keep = true;
    } else if (state.currentTopName != nullptr) {
      // Sets can share one entries list. A list already in released may be gone, so it is not
      // walked a second time and the set goes too.
      keep = true;
    } else if (std::find(released.begin(), released.end(), set->entries) == released.end()) {
      for (const WhichHatsEntry* e = set->entries; e != nullptr && !keep; e = e->next) {
        // The ending block does not count as a user of the set: the entry with its own name and
        // library is skipped, and only another loaded sheet keeps the set.
        const bool self = EqualIgnoringCase(e->name, b->GetName()) && qjCompareAlias(e->alias, b->GetLibrary()) == 0;
        if (!self && qjLoadedSheetExists(e->name, e->alias) != 0) keep = true;
      }
    }
    if (keep) {
      link = &set->next;
    } else {
      // The entries pointer is noted first, since set must not be read after the next call. link
      // is not advanced: the loop relies on that call putting the following set in its place.
      released.push_back(set->entries);
      qjHatFreeWhichHats(link, set->name);
    }
  }
}

// The end of a block whose count reached 0.
int EndBlock(block* b) {
  // This and the hooks below need the block intact, so they run before it leaves the kind list and
  // is deleted.
  ReleaseSetsOfLastSheet(b);
  if (Qrl::Model::IOccurrenceHooks* hooks = Qrl::Model::GetOccurrenceHooks()) {
    hooks->UnApplyTheHats(b);
    hooks->FreeWhichContexts(b);
  }
  OccurrenceState& state = qjHatState();
  // The current path strings belong to the top block's occurrence state, so they are freed
  // together with the pointer to it.
  if (state.currentTopBlock == b) {
    state.currentTopBlock = nullptr;
    qStringFree(state.currentPath);
    state.currentPath = nullptr;
    qStringFree(state.currentPathText);
    state.currentPathText = nullptr;
  }
  if (ValidKind(b->GetKind())) q_dtypes[b->GetKind()].blocks.remove(b);
  // The host hears of the end while the pointer is still valid; the delete must stay after this
  // call.
  if (IApplicationHost* host = GetApplicationHost()) host->OnBlockFreed(b);
  delete b;
  return 2;
}

// Nesting depth of lock_get_lab calls.
int g_lab_locks = 0;

}  // namespace

block* q_copy_block(block* b) {
  if (b != nullptr) b->SetRefCount(b->GetRefCount() + 1);
  return b;
}

block* q_free_ref(block* b) {
  if (b != nullptr && b->GetRefCount() != 0) b->SetRefCount(b->GetRefCount() - 1);
  return b;
}

int q_free_block(block* b) {
  if (b == nullptr) return 1;
  const int32_t n = b->GetRefCount() - 1;
  b->SetRefCount(n);
  // A count of 1 may be the loaded list's own reference. A listed block with one user starts at 2:
  // this call makes it 1, qjBlockRemoveFromDTBlockList unlists it and calls back, the count
  // becomes 0 and EndBlock answers 2. If the block is not listed, someone else holds the last
  // reference and it stays.
  if (n == 1) return qjBlockInKindList(b) != 0 ? qjBlockRemoveFromDTBlockList(b) : 1;
  if (n == 0) return EndBlock(b);
  return 1;
}

int qjBlockRemoveFromDTBlockList(block* b) {
  if (b == nullptr) return 1;
  // The entry must go before q_free_block runs; otherwise that call could find the block listed at
  // count 1 and come back here.
  if (ValidKind(b->GetKind())) q_dtypes[b->GetKind()].blocks.remove_first(b);
  return q_free_block(b);
}

int qjBlockInKindList(const block* b) {
  if (b == nullptr || !ValidKind(b->GetKind())) return 0;
  return q_dtypes[b->GetKind()].blocks.contains(b) ? 1 : 0;
}

int qjBlockAddToDTBlockList(block* b) {
  if (b == nullptr || !ValidKind(b->GetKind()) || qjBlockInKindList(b) != 0) return 0;
  // This is the reference the list holds. Refusing a second entry above keeps it at one reference
  // for one entry.
  q_copy_block(b);
  q_dtypes[b->GetKind()].blocks.push_front(b);
  return 1;
}

int qjBlockMakeFub(block* b) {
  if (b == nullptr) return 0;
  b->SetFlag(block::kFub, true);
  return 1;
}

int qjBlockMakeNonFub(block* b) {
  if (b == nullptr) return 0;
  b->SetFlag(block::kFub, false);
  return 1;
}

int qjBlockIsFub(const block* b) {
  return b != nullptr && b->GetKind() == KIND_SYMBOL && b->GetFlag(block::kFub) ? 1 : 0;
}

void qjBlockUpdateFubStatus(block* b) {
  if (b == nullptr || b->GetKind() != KIND_SYMBOL) return;
  // Cleared first, so a symbol without the attribute ends up not functional.
  b->SetFlag(block::kFub, false);
  const std::string wanted = "SYMTYPE";
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = dynamic_cast<text*>(o);
    if (t == nullptr) continue;
    const std::string& name = t->GetString();
    // The attribute look-up: same first character and equal ignoring case.
    if (name.empty() || name[0] != wanted[0] || !EqualIgnoringCase(name.c_str(), wanted.c_str())) continue;
    // The value is what follows the first '=' of the combined text; without one it is empty and
    // the flag stays off.
    const std::string combined = t->GetCombinedText(text::attOwn);
    const size_t eq = combined.find('=');
    std::string value = eq == std::string::npos ? std::string() : combined.substr(eq + 1);
    auto space = [](char c) { return ascii::IsSpace(static_cast<unsigned char>(c)); };
    while (!value.empty() && space(value.back())) value.pop_back();
    size_t start = 0;
    while (start < value.size() && space(value[start])) ++start;
    // Blanks around the value are ignored but case counts: "SYMTYPE= FUB " sets the flag,
    // "SYMTYPE=fub" does not. For an all-blank value start equals the size, which compare accepts.
    if (value.compare(start, std::string::npos, "FUB") == 0) b->SetFlag(block::kFub, true);
    // The first matching attribute decides; later ones are not read.
    return;
  }
}

int qjBlockUnLockOatFile(block*) { return qjHatModeOn(); }

text* q_get_block_attribute(const block* b, const char* name) {
  if (b == nullptr || name == nullptr) return nullptr;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = dynamic_cast<text*>(o);
    if (t != nullptr && t->GetString() == name) return t;
  }
  return nullptr;
}

void lock_get_lab(void) { ++g_lab_locks; }

void unlock_get_lab(void) {
  // An unlock without a lock is ignored, so the depth does not fall below 0.
  if (g_lab_locks == 0) return;
  if (--g_lab_locks != 0) return;
  // Only blocks in the loaded lists are reached; a block outside them keeps its cached labels.
  for (dtype& kind : q_dtypes) {
    for (block* b : kind.blocks) {
      for (object* o : b->GetObjects()) {
        if (o->GetType() == OBJ_NET) {
          if (auto* n = dynamic_cast<net*>(o)) n->SetCachedLabel(nullptr);
        } else if (o->GetType() == OBJ_COMPONENT) {
          if (auto* c = dynamic_cast<component*>(o)) c->SetCachedLabel(nullptr);
        }
      }
    }
  }
}

int get_lab_lock_count(void) { return g_lab_locks; }

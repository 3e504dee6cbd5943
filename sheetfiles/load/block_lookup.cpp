// Blocks in the loaded-block lists: making a new one, finding one by its
// identity, by its file id or by its database Index, releasing loaded
// symbols, and the free numbers for new splice and wire names.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attribute.h"
#include "model/texts/labels.h"
#include "runtime/ascii.h"
#include "runtime/kzstr.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/block_loader_internal.h"
#include "storage/library/fileid.h"

namespace {

bool ValidKind(int kind) { return kind >= 0 && kind < 6; }

const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

bool SameLibrary(const block* b, const char* library) {
  if (*library == '\0') return *OrEmpty(b->GetLibrary()) == '\0' || b->GetFlag(Q_BLOCK_LIBRARY_FROM_DIR);
  return kzStrCaseCmp(OrEmpty(b->GetLibrary()), library) == 0;
}

// Sheet names compare as their texts, letter case ignored.
bool SameSheet(const block* b, const Qrl::SheetName& wanted) {
  return kzStrCaseCmp(static_cast<const char*>(b->GetSheetName()), static_cast<const char*>(wanted)) == 0;
}

// A printf format with exactly one integer conversion (flags and a width
// allowed) and "%%" otherwise: anything else would read arguments that are
// not there, or could give the same text for every number.
bool OneIntegerConversion(const char* format) {
  if (format == nullptr) return false;
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '0' || *p == '#') ++p;
    int width = 0;
    while (ascii::IsDigit(static_cast<unsigned char>(*p))) {
      if (++width > 3) return false;
      ++p;
    }
    if (*p == '\0' || std::string("diuxXo").find(*p) == std::string::npos) return false;
    ++conversions;
  }
  return conversions == 1;
}

std::string Format(const char* format, int n) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int size = std::snprintf(nullptr, 0, format, n);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::snprintf(text.data(), text.size() + 1, format, n);
#pragma GCC diagnostic pop
  return text;
}

// The first n from 1 up whose text is not taken; the texts of two numbers
// always differ, so at most one more than the taken texts are tried.
template <class Taken>
int FirstFree(const char* format, Taken taken) {
  for (int n = 1; n > 0; ++n) {
    if (!taken(Format(format, n))) return n;
  }
  return -1;
}

}  // namespace

block* new_block(ozmiObject* file, int kind, const char* library, const char* name, int sheet) {
  if (!ValidKind(kind)) return nullptr;
  block* b = q_alloc_block(kind);
  if (b == nullptr) return nullptr;
  b->SetNameOwned(kzStringDup(OrEmpty(name)));
  b->SetSheetName(Qrl::SheetName(sheet));
  b->SetFileObject(file);
  if (library != nullptr && *library != '\0') {
    b->SetLibraryOwned(kzStringDup(library));
  } else if (file != nullptr) {
    const char* fromDir = qjpFileIDGetLibrary(file);
    b->SetLibraryOwned(kzStringDup(OrEmpty(fromDir)));
    if (fromDir != nullptr && *fromDir != '\0') b->SetFlag(Q_BLOCK_LIBRARY_FROM_DIR, true);
  } else {
    b->SetLibraryOwned(kzStringDup(""));
  }
  q_copy_block(b);
  q_dtypes[kind].blocks.push_back(b);
  return b;
}

block* qjFindLoadedBlock(int kind, const char* path, const char* library, const char* name,
                         const Qrl::SheetName& sheet) {
  if (!ValidKind(kind) || name == nullptr) return nullptr;
  path = OrEmpty(path);
  library = OrEmpty(library);
  return q_dtypes[kind].blocks.FindNamed(name, [&](const block* b) {
    return SameSheet(b, sheet) && SameLibrary(b, library) && std::strcmp(OrEmpty(b->FileWords().ownedText), path) == 0;
  });
}

block* find_block_in_memory(int kind, const char* path, const char* library, const char* name, int sheet) {
  return qjFindLoadedBlock(kind, path, library, name, Qrl::SheetName(sheet));
}

block* find_block_in_memory(int kind, const char* library, const char* name, int sheet) {
  return find_block_in_memory(kind, "", library, name, sheet);
}

block* find_block_in_memory(int kind, const ::Pellan::Index& index) {
  if (!ValidKind(kind)) return nullptr;
  for (block* b : q_dtypes[kind].blocks) {
    if (b->GetIndex() == index) return b;
  }
  return nullptr;
}

block* qjBlockFindByFile(int kind, ozmiObject* file) {
  if (!ValidKind(kind) || file == nullptr) return nullptr;
  for (block* b : q_dtypes[kind].blocks) {
    if (b->GetFileObject() == file) return b;
  }
  return nullptr;
}

namespace {

// References the loaded-block machinery holds on a listed symbol itself:
// the list's, and the one taken for the occurrence contexts when marked.
int32_t OwnReferences(const block* symbol) { return 1 + (symbol->FileWords().occurrenceRef != 0 ? 1 : 0); }

// A symbol that a component places, that the host (or another block) holds
// a reference on, wherever the holder lives (listed, taken out of the lists,
// or its own), or the current block: ending it would leave those pointers
// dangling.
bool InUse(const block* symbol) {
  return symbol->GetPlacements() > 0 || symbol->GetRefCount() > OwnReferences(symbol) || symbol == q_get_block();
}

// Ends a loaded symbol nobody else holds: the contexts' reference given
// back, then the list's, which frees it.
void EndSymbol(block* b) {
  if (b->FileWords().occurrenceRef != 0) {
    b->FileWords().occurrenceRef = 0;
    q_free_ref(b);
  }
  if (b->GetRefCount() < 1) b->SetRefCount(1);  // the list's, whatever was miscounted
  qjBlockRemoveFromDTBlockList(b);
}

}  // namespace

int qjFreeLoadedSymbols(void) {
  int ended = 0;
  // Ending a symbol gives up the references it holds, which may free others
  // from use: go round until nothing more ends.
  for (bool more = true; more;) {
    more = false;
    const std::vector<block*> symbols(q_dtypes[KIND_SYMBOL].blocks.begin(), q_dtypes[KIND_SYMBOL].blocks.end());
    for (block* b : symbols) {
      // A symbol ended with another is no longer listed (and not read).
      if (!q_dtypes[KIND_SYMBOL].blocks.contains(b) || InUse(b)) continue;
      EndSymbol(b);
      ++ended;
      more = true;
    }
  }
  return ended;
}

int qjFreeLoadedSymbol(const char* name, const char* library, int sheet) {
  block* b = qjFindLoadedBlock(KIND_SYMBOL, "", library, name, Qrl::SheetName(sheet));
  if (b == nullptr || InUse(b)) return 0;
  EndSymbol(b);
  return 1;
}

int q_find_next_splice_nr(block* b, const char* format) {
  if (b == nullptr || !OneIntegerConversion(format)) return -1;
  std::vector<text*> values;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* c = static_cast<component*>(o);
    if (q_is_comp_splice(c) == 0) continue;
    if (text* refdes = q_get_inst_attribute("REFDES", c, nullptr)) values.push_back(refdes);
  }
  return FirstFree(format, [&](const std::string& candidate) {
    for (text* t : values) {
      if (qjAttributeCompareValue(t, candidate.c_str()) == 0) return true;
    }
    return false;
  });
}

int q_find_next_wire_nr(block* b, const char* format) {
  if (b == nullptr || !OneIntegerConversion(format)) return -1;
  std::set<std::string> labels;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_LABEL) continue;
    if (auto* t = dynamic_cast<text*>(o)) labels.insert(t->GetString());
  }
  return FirstFree(format, [&](const std::string& candidate) { return labels.count(candidate) != 0; });
}

int load_default_sheet(block*) { return 1; }

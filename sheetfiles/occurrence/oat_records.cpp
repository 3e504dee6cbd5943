// Occurrence records: allocation, sorted lookup and release of sets, symbols,
// paths, sheets and items, instance-text splitting, and the contexts of
// blocks.
//
// Invariants:
// - Symbols of a set are in ascending case-blind name order, paths of a
//   symbol in ascending byte order; lookups stop at the first greater one.
// - Tables hash over signed byte values, so that walks (and so what is made
//   from them, and in which order) are the same on every platform.
// - Nothing is allocated while HATS mode is off.
#include "sheetfiles/occurrence/oat_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/texts/string_mode.h"
#include "runtime/ascii.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "sheetfiles/occurrence/oat_records_internal.h"

namespace Qrl::SheetFiles::Occurrence {

// Keeps occurrence data as a tree of linked records: sets by top name, then symbols, paths and
// sheets, with hash tables of items on paths and sheets. The allocators return a matching record
// or insert a new one, and give null for a null parent, so callers chain them from set to sheet
// and test only the end. Release runs the other way, children before their parent. The sets hang
// on the shared occurrence state, while contexts hang on the file words of their block. Instance
// texts such as "$1I2\$3N45" are split here into the path and sheet used to find a record.
bool EqualNoCase(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

// Null counts as an empty string. Bytes compare as unsigned after lower-casing, so those above 127
// sort after the ASCII ones.
int CompareNoCase(const char* a, const char* b) {
  a = a != nullptr ? a : "";
  b = b != nullptr ? b : "";
  for (;; ++a, ++b) {
    const int ca = static_cast<unsigned char>(ascii::ToLower(*a));
    const int cb = static_cast<unsigned char>(ascii::ToLower(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// "$1I2\$3N45" gives "$1I2" and "$3N45". Without a separator the first part is empty and the
// second is the whole text.
std::pair<std::string, std::string> SplitLast(std::string_view text) {
  const size_t at = text.rfind('\\');
  if (at == std::string_view::npos) return {std::string(), std::string(text)};
  return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '\r' || c == '\n'; }

// The views point into text, which must outlive them. Empty elements are dropped, so leading,
// trailing and doubled separators have no effect.
std::vector<std::string_view> Elements(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// "$3N45" gives 3, and a plain name such as "CLK" gives -1. The copy supplies the terminator that
// the parser needs.
int SheetOf(std::string_view element) {
  const std::string copy(element);
  int sheet = -1;
  return qjHatInameGetValues(copy.c_str(), &sheet, nullptr, nullptr) != 0 ? sheet : -1;
}

}  // namespace

// All elements but the last form the path, and the last one gives the sheet: "$1I2\$3N45" yields
// path "$1I2" and sheet 3.
Split NonPinInstance(std::string_view text) {
  Split out;
  const std::vector<std::string_view> elements = Elements(text);
  if (elements.empty()) return out;
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    if (i > 0) out.path += '\\';
    out.path += elements[i];
  }
  out.sheet = SheetOf(elements.back());
  return out;
}

// The pin's own instance is not part of its path, so before stays one instance behind running. For
// "$1I2\$3I4\A", the second instance sets before to "$1I2" and sheet to 3, then "A" ends the loop,
// and the path is "$1I2".
Split PinInstance(std::string_view text) {
  Split out;
  std::string running, before;
  for (std::string_view e : Elements(text)) {
    if (e.empty() || e[0] != '$') break;
    const std::string copy(e);
    int sheet = 1;
    char letter = 'I';
    if (qjHatInameGetValues(copy.c_str(), &sheet, &letter, nullptr) == 0) break;
    // The sheet is taken before the letter is tested, so a pin element that ends the loop still
    // sets it.
    out.sheet = sheet;
    const char l = ascii::ToUpper(letter);
    if (l == 'P') break;
    if (l != 'I') continue;
    before = running;
    if (!running.empty()) running += '\\';
    running += e;
  }
  out.path = before;
  return out;
}

WhichPaths* FindContextPath(const WhichHats* set, char letter, std::string_view text, int* sheet) {
  const Split split = ascii::ToUpper(letter) == 'P' ? PinInstance(text) : NonPinInstance(text);
  // The sheet is set even when no path is found, so a caller may hold a sheet number with a null
  // path.
  if (sheet != nullptr) *sheet = split.sheet;
  return qjHatFindPath(set, split.path.c_str());
}

}  // namespace Qrl::SheetFiles::Occurrence

using namespace Qrl::SheetFiles::Occurrence;

namespace {

constexpr int kPathBuckets = 113;
constexpr int kSheetBuckets = 257;

template <class T>
T* NewRecord(const char* tag) {
  // Records start zero-filled, so their links and lists are null until set.
  return static_cast<T*>(kzMemCalloc(1, sizeof(T), tag));
}

// The cast holds because qjHatAllocWhichSymbols refuses to add to a list that it did not start.
WhichSymbols* NextSymbol(const WhichSymbols* s) { return static_cast<WhichSymbols*>(s->next); }

// The symbol records made here: the model's set list may hold entry lists of
// other code, which are never taken for symbol records.
std::unordered_set<const WhichHatsEntry*>& OurSymbols() {
  static auto* symbols = new std::unordered_set<const WhichHatsEntry*>();  // never destroyed
  return *symbols;
}

void FreeTable(kzHashTable* table) { kzHashFree(table, qjHatFreeHashItem); }

}  // namespace

// Adds the bytes shifted by 0, 7, 14, 5, 12 and so on. "AB" gives 65 + (66 << 7) = 8513. The sum
// is unsigned, so overflow wraps in a defined way, and a byte above 127 enters as a negative
// number converted to 32 bits.
uint32_t qjHatKeyHash(const void* key) {
  if (key == nullptr) return 0;
  const char* s = static_cast<const char*>(key);
  uint32_t sum = 0;
  for (size_t i = 0; s[i] != '\0'; ++i) {
    const auto value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
    sum += value << ((7 * i) % 16);
  }
  return sum;
}

kzHashTable* qjHatNewTable(int buckets) {
  return kzHashCreate(buckets, qjHatKeyHash, kzHashStrCaseEqu, kzHashStrCopy, kzHashStrFree);
}

// Null means no set, an empty set or another code's list. The head alone is tested, since lists
// are not mixed.
WhichSymbols* qjHatSymbols(const WhichHats* set) {
  if (set == nullptr || set->entries == nullptr || OurSymbols().count(set->entries) == 0) return nullptr;
  return static_cast<WhichSymbols*>(set->entries);
}

int qjHatOwnsSymbols(const WhichHatsEntry* entries) { return entries != nullptr && OurSymbols().count(entries) != 0; }

WhichHats* qjHatAllocWhichHats(const char* top, WhichHats* model) {
  if (qjHatModeOn() == 0) return nullptr;
  OccurrenceState& state = qjHatState();
  for (WhichHats* set = state.sets; set != nullptr; set = set->next) {
    // An existing set is returned as it is, and model is then ignored.
    if (EqualNoCase(set->name, top)) return set;
  }
  auto* set = NewRecord<WhichHats>("qjWhichHats");
  set->name = kzStringDup(top != nullptr ? top : "");
  set->time = qjGetOatTime(top);
  // The entry list of the model is taken over by pointer, not copied.
  set->entries = model != nullptr ? model->entries : nullptr;
  set->next = state.sets;
  state.sets = set;
  return set;
}

WhichSymbols* qjHatAllocWhichSymbols(WhichHats* set, const char* name, const char* alias) {
  if (qjHatModeOn() == 0 || set == nullptr) return nullptr;
  if (set->entries != nullptr && qjHatOwnsSymbols(set->entries) == 0) return nullptr;  // another code's list
  WhichSymbols* after = nullptr;
  for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = NextSymbol(s)) {
    const int order = CompareNoCase(s->name, name);
    if (order > 0) break;
    // Symbols may share a name and differ in alias. The walk goes on through equal names, and a
    // new record lands after the last of them.
    if (order == 0 && qjCompareAlias(s->alias, alias) == 0) return s;
    after = s;
  }
  auto* s = NewRecord<WhichSymbols>("qjHatWhichSymbols");
  s->name = kzStringDup(name != nullptr ? name : "");
  s->alias = kzStringDup(alias);
  s->owner = set;
  s->ownerCount = -1;
  // Has to be registered, because qjHatSymbols and the check above recognise a list by looking up
  // its head here.
  OurSymbols().insert(s);
  if (after != nullptr) {
    s->next = after->next;
    after->next = s;
  } else {
    s->next = set->entries;
    set->entries = s;
  }
  return s;
}

// Null means the top design's path "", which sorts before all others. The strcmp order lets the
// walk stop at the first greater path, and a new record goes in right there.
WhichPaths* qjHatAllocWhichPaths(WhichSymbols* symbol, const char* path) {
  if (qjHatModeOn() == 0 || symbol == nullptr) return nullptr;
  path = path != nullptr ? path : "";
  WhichPaths* after = nullptr;
  for (WhichPaths* p = symbol->paths; p != nullptr; p = p->next) {
    const int order = std::strcmp(p->path, path);
    if (order == 0) return p;
    if (order > 0) break;
    after = p;
  }
  auto* p = NewRecord<WhichPaths>("qjHatWhichPaths");
  p->path = kzStringDup(path);
  p->owner = symbol;
  p->pathTable = qjHatNewTable(kPathBuckets);
  if (after != nullptr) {
    p->next = after->next;
    after->next = p;
  } else {
    p->next = symbol->paths;
    symbol->paths = p;
  }
  return p;
}

// Sheets are not sorted. A new one goes to the head, and a number occurs once in a path.
WhichSheets* qjHatAllocWhichSheets(WhichPaths* path, int sheet) {
  if (qjHatModeOn() == 0 || path == nullptr) return nullptr;
  for (WhichSheets* s = path->sheets; s != nullptr; s = s->next) {
    if (s->sheet == sheet) return s;
  }
  auto* s = NewRecord<WhichSheets>("qjHatWhichSheets");
  s->sheet = sheet;
  s->attributes = qjHatNewTable(kSheetBuckets);
  s->dates = qjHatNewTable(kSheetBuckets);
  s->owner = path;
  s->next = path->sheets;
  path->sheets = s;
  return s;
}

WhichHatHashItems* qjHatAllocHashItem(void) {
  if (qjHatModeOn() == 0) return nullptr;
  return NewRecord<WhichHatHashItems>("qjHatHashItems");
}

// Releases the item and its context cells but not its value string, which stays with the caller.
// qjHatFreeHashItem releases both.
void qjHatFreeHashItemPtrT(WhichHatHashItems* item) {
  if (item == nullptr) return;
  for (cell* c = item->contexts; c != nullptr;) {
    cell* next = c->next;
    q_release_cell(c);
    c = next;
  }
  kzMemFree(item);
}

void qjHatFreeHashItem(void* value) {
  auto* item = static_cast<WhichHatHashItems*>(value);
  if (item == nullptr) return;
  qStringFree(item->value);
  qjHatFreeHashItemPtrT(item);
}

// The value is copied, and the item starts with this one context. Null while HATS mode is off.
WhichHatHashItems* qjHatNewHashItem(const char* value, int32_t context) {
  WhichHatHashItems* item = qjHatAllocHashItem();
  if (item == nullptr) return nullptr;
  item->value = kzStringDup(value != nullptr ? value : "");
  qjHatAddContext(item, context);
  return item;
}

// Returns 1 when the number was added, 0 when it was already listed or there is no item.
int qjHatAddContext(WhichHatHashItems* item, int32_t context) {
  if (item == nullptr) return 0;
  for (cell* c = item->contexts; c != nullptr; c = c->next) {
    if (static_cast<int32_t>(reinterpret_cast<intptr_t>(c->value)) == context) return 0;
  }
  // The number itself is stored in the cell's pointer, so there is nothing behind it to free. New
  // cells go in front, so a walk meets the newest first.
  item->contexts = q_add_cell(reinterpret_cast<void*>(static_cast<intptr_t>(context)), item->contexts);
  return 1;
}

void qjHatFreeWhichSheets(WhichSheets** head) {
  if (head == nullptr) return;
  for (WhichSheets* s = *head; s != nullptr;) {
    // The link is read before the record is freed; the loops below do the same.
    WhichSheets* next = s->next;
    FreeTable(s->attributes);
    FreeTable(s->dates);
    kzMemFree(s);
    s = next;
  }
  *head = nullptr;
}

void qjHatFreeWhichPaths(WhichPaths** head) {
  if (head == nullptr) return;
  for (WhichPaths* p = *head; p != nullptr;) {
    WhichPaths* next = p->next;
    qjHatFreeWhichSheets(&p->sheets);
    FreeTable(p->pathTable);
    qStringFree(p->path);
    kzMemFree(p);
    p = next;
  }
  *head = nullptr;
}

void qjHatFreeWhichSymbols(WhichSymbols** head) {
  if (head == nullptr) return;
  for (WhichSymbols* s = *head; s != nullptr;) {
    WhichSymbols* next = NextSymbol(s);
    qjHatFreeWhichPaths(&s->paths);
    qStringFree(s->name);
    qStringFree(s->alias);
    // Without this, a later entry list of other code at the same address would be taken for a
    // symbol record.
    OurSymbols().erase(s);
    kzMemFree(s);
    s = next;
  }
  *head = nullptr;
}

// Frees the sets of that name, or all sets when the name is null.
void qjHatFreeWhichHatsNamed(const char* name) {
  WhichHats** link = &qjHatState().sets;
  while (*link != nullptr) {
    if (name == nullptr || EqualNoCase((*link)->name, name)) {
      // The link is not advanced, so the call has to take the set out of the list; *link then is
      // the next set to test.
      qjHatFreeWhichHats(link, (*link)->name);  // the symbols through the hook
    } else {
      link = &(*link)->next;
    }
  }
}

WhichHats* qjHatFindWhichHatsPtr(const block* b) {
  if (qjHatModeOn() == 0 || b == nullptr) return nullptr;
  for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    if (EqualNoCase(set->name, b->GetName())) return set;
  }
  return nullptr;
}

// Looks through the paths of all symbols in the set and returns the first match. It creates
// nothing, unlike the allocators.
WhichPaths* qjHatFindPath(const WhichHats* set, const char* path) {
  if (qjHatModeOn() == 0 || set == nullptr || path == nullptr) return nullptr;
  for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = NextSymbol(s)) {
    for (WhichPaths* p = s->paths; p != nullptr; p = p->next) {
      const int order = CompareNoCase(p->path, path);
      if (order > 0) break;
      if (order == 0) return p;
    }
  }
  return nullptr;
}

// More than a lookup: the set, symbol, path and sheet are created when they do not exist yet. A
// null from one step passes through the following ones.
WhichSheets* qjHatFindSheet(const HatCtxt* context) {
  if (qjHatModeOn() == 0 || context == nullptr || context->blk == nullptr) return nullptr;
  const block* b = context->blk;
  WhichHats* set = qjHatAllocWhichHats(context->topName, nullptr);
  WhichSymbols* symbol = qjHatAllocWhichSymbols(set, b->GetName(), b->GetLibrary());
  WhichPaths* path = qjHatAllocWhichPaths(symbol, context->path);
  return qjHatAllocWhichSheets(path, std::as_const(b->GetSheetName()).__Number());
}

int qjHatInameGetValues(const char* text, int* sheet, char* letter, uint32_t* number) {
  if (text == nullptr || text[0] != '$') return 0;
  // "%d%c%u" after the "$", bounded: sheet digits, one letter, digits.
  const char* p = text + 1;
  int s = 1;
  char l = 'I';
  uint32_t n = 0;
  bool haveSheet = false;
  int64_t value = 0;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  while (*p >= '0' && *p <= '9') {
    // Digits stop being added once the value has reached the int limit. Until then one more step
    // stays far within 64 bits, and the result is clamped below.
    if (value < INT32_MAX) value = value * 10 + (*p - '0');
    haveSheet = true;
    ++p;
  }
  if (haveSheet) {
    s = static_cast<int>(std::min<int64_t>(value, INT32_MAX)) * (negative ? -1 : 1);
    if (*p != '\0') {
      // Whatever follows the sheet digits is taken as the letter, and text after the number is
      // ignored: "$3N45X" reads like "$3N45".
      l = *p++;
      uint64_t v = 0;
      while (*p >= '0' && *p <= '9') {
        if (v <= UINT32_MAX) v = v * 10 + static_cast<uint64_t>(*p - '0');
        ++p;
      }
      n = static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX));
    }
  }
  if (sheet != nullptr) *sheet = s;
  if (letter != nullptr) *letter = l;
  if (number != nullptr) *number = n;
  return 1;
}

HatCtxt* qjHatAllocCurrentContext(void) {
  if (HatCtxt* found = qjHatFindCurrentContext()) return found;
  OccurrenceState& state = qjHatState();
  if (qjHatModeOn() == 0 || state.currentPath == nullptr || state.currentTopBlock == nullptr) return nullptr;
  auto* c = NewRecord<HatCtxt>("qjHatCtxt");
  c->blk = state.currentTopBlock;
  // The context has its own copies of both strings, which qjHatFreeWhichContexts releases.
  c->path = kzStringDup(state.currentPath);
  c->topName = kzStringDup(state.currentTopName != nullptr ? state.currentTopName : "");
  // Walking the links themselves makes an empty list no special case. The new context goes to the
  // end, so the list keeps the order of creation.
  HatCtxt** link = &state.currentTopBlock->FileWords().contexts;
  while (*link != nullptr) link = &(*link)->next;
  *link = c;
  qjMarkTopOfContextList(state.currentTopBlock);
  return c;
}

// Returns 1 for any schematic, even one without contexts, and 0 for other kinds.
int qjHatFreeWhichContexts(block* b) {
  if (b == nullptr || b->GetKind() != KIND_SCHEMATIC) return 0;
  for (HatCtxt* c = b->FileWords().contexts; c != nullptr;) {
    HatCtxt* next = c->next;
    // The state may still point to this context, so the pointer is cleared before the memory goes.
    if (qjHatState().cachedContext == c) qjHatState().cachedContext = nullptr;
    qStringFree(c->path);
    qStringFree(c->topName);
    kzMemFree(c);
    c = next;
  }
  b->FileWords().contexts = nullptr;
  // The components' occurrence date lists are released together with the contexts.
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_COMPONENT && static_cast<component*>(o)->GetOccurrenceDateItems() != nullptr) {
      qjHopFreeInfoList(&static_cast<component*>(o)->OccurrenceDateItems());
    }
  }
  return 1;
}

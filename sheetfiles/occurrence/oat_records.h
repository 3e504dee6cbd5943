// Occurrence-attribute records: per top design (WhichHats, the model's set
// record) the sorted symbols, their sorted instance paths, the sheets of a
// path with their hashed attribute and date items, and the splitting of the
// instance texts that address them. Everything answers its empty result while
// HATS mode is off.
#pragma once

#include <cstdint>

#include "model/texts/occurrence.h"
#include "runtime/export.h"

struct cell;
struct kzHashTable;
struct WhichPaths;
struct WhichSheets;

// One symbol under a top design (tag "qjHatWhichSymbols"); next, name and
// alias are the model's entry fields, so that the model walks these lists.
struct WhichSymbols : WhichHatsEntry {
  WhichPaths* paths;  // ascending byte order of the path text
  WhichHats* owner;
  int32_t ownerCount;  // highest instance number of the owner file, -1 unknown
};

// One hierarchical instance path under a symbol (tag "qjHatWhichPaths").
struct WhichPaths {
  WhichPaths* next;
  char* path;  // "" at the top level
  WhichSymbols* owner;
  WhichSheets* sheets;      // newest first
  kzHashTable* pathTable;   // 113 buckets: net items not yet bound to a sheet
};

// One sheet of a path (tag "qjHatWhichSheets").
struct WhichSheets {
  WhichSheets* next;
  int32_t sheet;            // the sheet number
  kzHashTable* attributes;  // 257 buckets
  kzHashTable* dates;       // 257 buckets
  WhichPaths* owner;
  int32_t applied;          // 1 once applied to a loaded block of the sheet
};

// The value of every table entry (tag "qjHatHashItems"): context numbers in
// cells (0: not bound to one object, else the object id) and the value.
struct WhichHatHashItems {
  cell* contexts;
  char* value;
};

LINTARA_C_BEGIN

// ---- Sets, symbols, paths and sheets: found or created ----
// The set of the top name (case ignored), else a new one at the head of the
// set list, taking over the symbols of the model set when given.
LINTARA_API WhichHats* qjHatAllocWhichHats(const char* top, WhichHats* model);
LINTARA_API WhichSymbols* qjHatAllocWhichSymbols(WhichHats* set, const char* name, const char* alias);
LINTARA_API WhichPaths* qjHatAllocWhichPaths(WhichSymbols* symbol, const char* path);
// Null for a null path record.
LINTARA_API WhichSheets* qjHatAllocWhichSheets(WhichPaths* path, int sheet);
// The symbols of a set (the model's entry list); null for an entry list this
// code did not make.
LINTARA_API WhichSymbols* qjHatSymbols(const WhichHats* set);
LINTARA_API int qjHatOwnsSymbols(const WhichHatsEntry* entries);

// ---- Items ----
LINTARA_API WhichHatHashItems* qjHatAllocHashItem(void);
// Frees the context cells and the item, not the value.
LINTARA_API void qjHatFreeHashItemPtrT(WhichHatHashItems* item);
// Frees value, cells and item: the value release of every table.
LINTARA_API void qjHatFreeHashItem(void* item);
// A new item holding a copy of the value and one context cell.
LINTARA_API WhichHatHashItems* qjHatNewHashItem(const char* value, int32_t context);
// Whether the item holds the context number; adds it when not (1 added).
LINTARA_API int qjHatAddContext(WhichHatHashItems* item, int32_t context);
// An occurrence table of that many buckets (keys compared ignoring case,
// hashed over their signed byte values).
LINTARA_API kzHashTable* qjHatNewTable(int buckets);
// The bucket hash of the tables: the sum of every byte as a signed value,
// shifted left by (7 x index) mod 16, in 32 bits.
LINTARA_API uint32_t qjHatKeyHash(const void* key);

// ---- Release ----
LINTARA_API void qjHatFreeWhichSheets(WhichSheets** head);
LINTARA_API void qjHatFreeWhichPaths(WhichPaths** head);
LINTARA_API void qjHatFreeWhichSymbols(WhichSymbols** head);
// Frees every set of the list whose name equals the name (case ignored),
// unlinking it from the set list; a null name frees them all.
LINTARA_API void qjHatFreeWhichHatsNamed(const char* name);

// ---- Finding ----
// The set named as the block (case ignored), or null.
LINTARA_API WhichHats* qjHatFindWhichHatsPtr(const block* b);
// The first path record equal to the path (case ignored) over every symbol.
LINTARA_API WhichPaths* qjHatFindPath(const WhichHats* set, const char* path);
// The sheet record of a context: set, symbol, path and sheet found or made.
LINTARA_API WhichSheets* qjHatFindSheet(const HatCtxt* context);

// ---- Instance texts ----
// "$<sheet><letter><number>": 1 with the parts stored where given (sheet 1
// and letter I by default), else 0 and nothing stored.
LINTARA_API int qjHatInameGetValues(const char* text, int* sheet, char* letter, uint32_t* number);
// The path of the sheet that holds a component or net (every element but the
// last) or a pin (the instance path before its last "$..I" element), in the
// result buffer, which holds at least as many characters as the text plus
// one; the work buffers are not needed and may be null. The sheet number of
// the last reference read (-1 without) goes to *sheet, 1 to *success, and the
// result buffer is answered; with HATS off *success is 0 and null answered.
LINTARA_API char* qjHatNonPinInstance(const char* text, int* sheet, char* result, char* work1, char* work2,
                                      int* success);
LINTARA_API char* qjHatPinInstance(const char* text, int* sheet, char* result, char* work1, char* work2,
                                   int* success);

// ---- Contexts of blocks ----
// The current context, or a new one of the current top block and path.
LINTARA_API HatCtxt* qjHatAllocCurrentContext(void);
// Frees the contexts of a schematic and the date lists of its components; 1,
// 0 for other kinds.
LINTARA_API int qjHatFreeWhichContexts(block* b);

LINTARA_C_END

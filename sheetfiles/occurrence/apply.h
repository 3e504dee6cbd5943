// Applying occurrence records to a loaded schematic and collecting its edited
// occurrence values back, with the attribute rules the programming interface
// and the checker share. Everything works in HATS mode on schematics only.
#pragma once

#include <cstdint>

#include "runtime/export.h"

class block;
class component;
class text;
class object;
struct HatCtxt;
struct HatString;
struct WhichHats;
struct WhichPaths;
struct WhichSheets;

// What the two item callbacks are given besides the item: the block, whether
// a sheet record (1) or a path-level table (0) is applied, and whether some
// attribute of the block is "$ARRAY".
struct HatApplyFrame {
  block* b;
  int32_t sheetLevel;
  int32_t arrays;
};

LINTARA_C_BEGIN

// ---- Applying ----
// Every matching sheet record not yet applied (all of them with reapply 0,
// after the block's contexts and occurrence lists are rebuilt from nothing);
// 1 when one was applied in this call.
LINTARA_API int qjHatApplyTheHats(block* b, int reapply);
// Makes the sheet records of the block's sheet applicable again; 1, 0 with
// HATS off or for another kind.
LINTARA_API int qjHatUnApplyTheHats(block* b);
// One sheet record, or with none the path-level table of the path; 1, 0 when
// nothing could be applied.
LINTARA_API int qjHatNoLevelChangeToHats(block* b, WhichPaths* path, WhichHats* set, WhichSheets* sheet);
// The table-walk callbacks (item, key, path text, frame); 1 to go on.
LINTARA_API int qjHatNoLevelFromHashToDesign(void* item, void* key, void* pathText, void* frame);
LINTARA_API int qjHopNoLevelFromHashToDesign(void* item, void* key, void* pathText, void* frame);
// Selects the element of an arrayed component that has the instance number;
// 1 when it exists.
LINTARA_API int q_oat_find_array(component* c, uint32_t number);
LINTARA_API int qjHatBlockHasArrays(block* b);
LINTARA_API int qjHatNetIdOnBlock(block* b, int32_t id);
LINTARA_API int qjHatNetAttrDuplicated(text* t);

// ---- Occurrence lists of texts ----
// A copy of the list in reverse order (values copied, contexts shared).
LINTARA_API HatString* qjHatCopyStringItems(const HatString* list);
// Frees the list with its values and clears the head.
LINTARA_API void qjHatFreeStringItems(HatString** head);
// Records the text's occurrence value as the item of the current context
// (made when missing) for the array element (0 none).
LINTARA_API void qjHatRecordOccurrence(text* t, int32_t element);

// ---- Collecting ----
LINTARA_API int qjHatCollectAttrs(block* b);
LINTARA_API int qjHatCollectPinAttr(HatCtxt* context, block* b, int32_t element, void* pin, component* c,
                                    const char* value);
LINTARA_API int qjHatCollectHops(block* b);
LINTARA_API int qjHatCollectAll(block* b);
LINTARA_API void qjHatMarkContexts(block* b);
LINTARA_API void qjHatPurgeContexts(block* b);
LINTARA_API void qjHatClearContextMarks(block* b);

// ---- Checks and small rules ----
LINTARA_API int qjHatCheckErrors(void);
LINTARA_API int qjHatOatsPreserve(block* b);
LINTARA_API int qjQLegalAttr(const char* value, object* o, void* sub);
LINTARA_API int qjAttrIsPlaceHolder(const text* t);
LINTARA_API int qjJovMAttr(void* ignored, const char* value, text* attribute);
LINTARA_API int qjJovMLabel(void* ignored, const char* value, text* label);
LINTARA_API int qjJovDAttr(text* attribute);

LINTARA_C_END

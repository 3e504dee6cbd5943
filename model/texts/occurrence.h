// Occurrence-attribute records and the process-wide occurrence state that the
// model reads (the occurrence code fills them): loaded sets, contexts,
// occurrence items of texts and date items of components.
#pragma once

#include <cstdint>

#include "runtime/export.h"

class block;
struct HatCtxt;

// An occurrence item of a text (tag "qjHatStrings"): the context it belongs
// to, the array element it applies to and its text (qStringFree).
struct HatString {
  HatString* next;
  HatCtxt* context;
  int32_t element;
  char* text;
};

// An occurrence context kept in its block's context list.
struct HatCtxt {
  HatCtxt* next;
  block* blk;
  char* path;     // qStringFree
  char* topName;  // qStringFree
};

// An occurrence date item of a component (tag "qjHopInfo"); texts qStringFree.
struct HopInfo {
  HopInfo* next;
  HatCtxt* context;
  char* name;
  char* path;
  char* value;
  int32_t outOfDate;
  int32_t word;
};

// One schematic using a loaded set: sheet name and library alias (qStringFree).
struct WhichHatsEntry {
  WhichHatsEntry* next;
  char* name;
  char* alias;
};

// A loaded occurrence-attribute set: design (top) name, file time and the
// sorted entries of the schematics that use it. Sets may share one entry list.
struct WhichHats {
  WhichHats* next;
  char* name;  // qStringFree
  int32_t time;
  WhichHatsEntry* entries;
};

// The process-wide occurrence state.
struct OccurrenceState {
  int32_t project = 1;            // HATS counts as on only while this is 1
  char* currentPath = nullptr;    // qStringFree
  char* currentPathText = nullptr;  // the text kept with the path (qStringFree)
  char* currentTopName = nullptr;   // qStringFree
  block* currentTopBlock = nullptr;  // cleared when that block is destroyed
  int32_t cacheContext = 0;
  HatCtxt* cachedContext = nullptr;
  WhichHats* sets = nullptr;
};

LINTARA_API OccurrenceState& qjHatState();

namespace Qrl::Model {

// What the model asks of the occurrence code: what it does for a block that
// ends, and the current context. The occurrence code installs it when the
// library is loaded (without it nothing was applied, so nothing is undone).
class LINTARA_API IOccurrenceHooks {
 public:
  virtual ~IOccurrenceHooks();
  // Removes the occurrence values applied to the block's texts.
  virtual void UnApplyTheHats(block* b) = 0;
  // Releases the occurrence contexts that refer to the block.
  virtual void FreeWhichContexts(block* b) = 0;
  // Loads the block's occurrence attributes (qjHatSetTheHats); whether it
  // loaded them. Without the occurrence code nothing is loaded.
  virtual int SetTheHats(block*) { return 0; }
  // Releases the entry list of a set that is freed (its records may be
  // larger than an entry); false leaves it to the model.
  virtual bool FreeEntries(WhichHatsEntry*) { return false; }
  // The current occurrence context, made from the current path when it is
  // missing (qjHatAllocCurrentContext); without the occurrence code the one
  // that exists (qjHatFindCurrentContext).
  virtual HatCtxt* AllocCurrentContext();
};

LINTARA_API void SetOccurrenceHooks(IOccurrenceHooks* hooks);
LINTARA_API IOccurrenceHooks* GetOccurrenceHooks();

}  // namespace Qrl::Model

LINTARA_C_BEGIN

// 1 when the mode HATS is 1 and the occurrence project flag is 1.
LINTARA_API int qjHatModeOn(void);
// 0 when both are null, equal ignoring case, or one null and the other empty.
LINTARA_API int qjCompareAlias(const char* a, const char* b);
// A loaded schematic of that name (ignoring case) whose library matches the
// alias; the second form skips sheet 1.
LINTARA_API int qjLoadedSheetExists(const char* name, const char* alias);
LINTARA_API int qjLoadedOtherSheetExists(const char* name, const char* alias);
// Takes the set *link points to out of the list and releases it with its
// name and entries (entries another listed set shares are kept).
LINTARA_API void qjHatFreeWhichHats(WhichHats** link, const char* name);
// A cleared occurrence item; null while HATS is off.
LINTARA_API HatString* qjHatAllocStringItem(void);
// A cleared date item; null while HATS is off.
LINTARA_API HopInfo* qjHopAllocInfoItem(void);
// Frees every date item with its texts and clears the head (whatever the
// mode, so that no item outlives its component).
LINTARA_API void qjHopFreeInfoList(HopInfo** head);
// The time of an occurrence-attribute file: always -1.
LINTARA_API int32_t qjGetOatTime(const char* name);

LINTARA_C_END

// Start-up of the storage manager and the operations that sit on it: the
// master definition file chosen and read, the root and database objects
// made, the environment applied; deleting objects and the copy and move
// conveniences over reference texts; the small word readers.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"
#include "storage/objects/wq_api.h"

// The version text start-up announces.
#define OZM_VERSION_TEXT "5.2.0"
// Bits of the option word.
#define ozmiOptPROJECT 0x1u      // set by the project start
#define ozmiOptVIEW_DIRS 0x20u   // views check their class folders on every add
#define ozmiOptNO_CACHE 0x40u    // no directory and megafile index caching

LINTARA_C_BEGIN

extern uint32_t ozmiOptions;
// The storage-manager policy override; start-up sets it to 0x101.
extern uint32_t ozmiPolicyOverride;
// Starts the debugger console when the debug mask asks for it; installed by
// the console code (null: none).
extern void (*ozmiDebugConsoleHook)(void);

// Starts the storage manager for a facility: 0; 70 when this facility has
// started it already; 1 when the application, file-system or generic
// database cannot be bound; else the status of ozmInit2.
int ozmInit(int facId, const char* facVersion, int appData);
// Reads the master file (kind 1 binary, 2 ascii) and makes the root and
// database objects of every master that lacks them. Returns the master read,
// or null with the status: 20 unreadable file or another kind; 12 a master
// without root met after start-up (it is freed); 51 no root object; 15 a
// database object that cannot be opened; 1 the system classes cannot be
// bound; 14 (with the master) when the caller already uses that master.
MasterTable* ozmInit2(const char* masterName, const char* fileName, int facId,
                      const char* facVersion, int appData, int fileKind, int* status);

// ---- Deleting, copying and moving ----
// Deletes a linked object, or what an unlinked record names (its file, or the
// files its wildcards match under its parent): 0, 13 nothing there, 7 parent
// not open for writing, 12, 20 not initialised, 23 a removal failed, or the
// removal's status. An unlinked record is freed.
int ozmDeleteObj(ozmiObject* obj);
int ozmDeleteRef(const char* reference);
int ozmCopyObjTo(ozmiObject* obj, ozmiObject* destination, const char* className,
                 const char* name, const char* modifier, int flags);
int ozmMoveObjTo(ozmiObject* obj, ozmiObject* destination, const char* className,
                 const char* name, const char* modifier);
int ozmCopyRefs(const char* source, const char* destination, int flags);
int ozmMoveRefs(const char* source, const char* destination);
// The information of the object a reference names; null when none resolves.
ozmObjInfo* ozmRefObjInfo(const char* reference);
// One field (ozmObjGetValue's selectors) of the object a reference names;
// 0 with 13 when it does not exist.
intptr_t ozmRefAttr(const char* reference, int selector, int* status);

// ---- Word readers (delimiters blank, tab, backspace, CR, LF, VT) ----
// Copies the next word into the buffer and returns the rest of the text;
// null for a missing text or buffer or when no word is left.
char* ozmiNextWord(const char* text, char* buffer, int size);
// Reads the next word as a decimal number: the rest of the text, or null
// (the number unchanged) for no word, a word that is no number, or a
// missing argument.
char* ozmiNextInt(const char* text, int* number);
// The first delimiter after the next word; null when the word ends the text.
char* ozmiWordEnd(const char* text);

LINTARA_C_END

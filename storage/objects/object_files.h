// The file interface of open objects: stream, descriptor and portable binary
// operations on the handle an open gave the object, the open-mode texts, the
// out-of-date test and the directory index of caching directories.
//
// Every operation first checks that the storage manager runs, that the
// record is a live object and that its handle is of the kind needed; when
// any check fails it does nothing and answers the failure value noted.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "storage/core/records.h"
#include "storage/locks/locks_os.h"

LINTARA_C_BEGIN

// ---- Streams (failure: null, -1 or 0 as noted) ----
FILE* ozmObjGetStream(ozmiObject* obj);              // null
int ozmObjFeof(ozmiObject* obj);                     // -1
int ozmObjFerror(ozmiObject* obj);                   // -1
int ozmObjFlush(ozmiObject* obj);                    // -1
int ozmObjPutc(int ch, ozmiObject* obj);             // -1
int ozmObjPuts(const char* text, ozmiObject* obj);   // -1
size_t ozmObjRead(void* buffer, size_t size, size_t count, ozmiObject* obj);         // 0
size_t ozmObjWrite(const void* data, size_t size, size_t count, ozmiObject* obj);    // 0
int ozmObjSeek(ozmiObject* obj, long offset, int origin);  // -1
long ozmObjTell(ozmiObject* obj);                          // -1
int ozmObjGetc(ozmiObject* obj);                           // 0; EOF at the end
int ozmObjUngetc(int ch, ozmiObject* obj);                 // -1
char* ozmObjGets(char* buffer, int size, ozmiObject* obj); // null
// A whole line of any length in the file layer's shared buffer; null.
char* ozmObjGetLine(ozmiObject* obj);
// Reads a token (skip characters passed over; it ends before a stop
// character, which is pushed back, or is that character alone) and answers
// the value of the first row, of the rows ended by a null keyword, that the
// token abbreviates (ozmKeywordMatch rules); 0 none, -1 at end of input.
int ozmObjGetKeyword(ozmiObject* obj, char* token, int tokenSize, const char* stop,
                     const char* skip, const zvKeyword* keywords);
// Formatted output with the system's own printf engine: 0, or -1.
int ozmObjPrintf(ozmiObject* obj, const char* format, ...);

// ---- Descriptors (failure -1) ----
long ozmObjFdRead(ozmiObject* obj, void* buffer, size_t size);
long ozmObjFdWrite(ozmiObject* obj, const void* data, size_t size);
long ozmObjFdSeek(ozmiObject* obj, long offset, int origin);

// ---- Portable binary files (failure 0) ----
int ozmObjBinRead(ozmiObject* obj, void* dest, int count, int type, int sign);
int ozmObjBinWrite(ozmiObject* obj, const void* data, int count, int size);

// The open handle of any kind (a descriptor as its number); null with 12 when
// the object has no open handle, or with the handle check's status.
void* ozmObjGetHandle(ozmiObject* obj, int* status);

// ---- Mode texts ----
// The mode word of an "ozmMode..." name, letter case ignored; 0 for others.
uint32_t ozmModeFromText(const char* text);

// ---- Out of date ----
// 1 when the object's file is missing or newer than the object; 0 else
// (also for an invalid object).
int ozmiObjOutOfDate(ozmiObject* obj);

// ---- Directory index ----
// Adds / removes the object's file name in its caching parent's directory
// cache: 12 invalid object or none without parent; 0 (also with caching off
// or a parent that does not cache).
int ozmiDirIndexAdd(ozmiObject* obj);
int ozmiDirIndexRemove(ozmiObject* obj);
// The same for the object a reference names: 12 before start-up, 42 an
// unresolvable reference.
int ozmDirIndexAddRef(const char* reference);
int ozmDirIndexRemoveRef(const char* reference);
// Switches the directory's index on (1) or off (anything else), dropping
// an existing one: 22 invalid object, 12 not a directory, 0.
int ozmSetDirCaching(ozmiObject* dir, int on);

LINTARA_C_END

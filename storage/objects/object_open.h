// Opening and closing objects: the open of a new or linked record with its
// file, directory or megafile member (retrying while the file is locked,
// but not for a lock whose holder is known dead; a file opened with the lock
// flag alone holds its lock without a stream; a failed open keeps the
// system's reason as the error number),
// reopening in another mode, closing files and objects; the mode
// conversions, modification times, file facts and the start-up bindings of
// the built-in file-system databases.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// Modes of this module beyond the mode word's named bits.
#define ozmModeKEEP_INDEX 0x10000u  // close: keep a megafile index; reference: detached copy
#define ozmModeKEEP 0x20000u        // open: store 0; reopen: the current mode
#define ozmModeKEEP_RECORD 0x40000u // open: no look-up; close: keep the record

// Open flags of a low-level descriptor in the storage layer's own numbering
// (the descriptor open maps them onto the system's).
#define ozmiOPEN_RDONLY 0x0
#define ozmiOPEN_WRONLY 0x1
#define ozmiOPEN_RDWR 0x2
#define ozmiOPEN_APPEND 0x8
#define ozmiOPEN_CREAT 0x100
#define ozmiOPEN_TRUNC 0x200
#define ozmiOPEN_EXCL 0x400
// Permission bits of a file created through a descriptor.
#define ozmiPERM_READ 0x100
#define ozmiPERM_WRITE 0x80

// Class-procedure events of the object life cycle.
enum { ozmEventOPENED = 3, ozmEventCLOSING = 6, ozmEventCLOSED = 7, ozmEventCLOSE_FAILED = 8 };

// The built-in databases bound at start-up.
typedef struct ozmiFsBinding {
  ozmiObject* fileSystemRoot;  // the object of database "FileSystem"
  ClassTable* classDirectory;  // ozmClassDIRECTORY
  ClassTable* classFile;       // ozmClassFILE
  ozmiObject* genericRoot;     // the object of database "Generic"
} ozmiFsBinding;

LINTARA_C_BEGIN

extern ozmiFsBinding ozmiFs;
// On: times come from the files when objects are opened; off: they are read
// when first asked for. Project start-up turns it on.
extern int ozmiFileTimes;

// ---- Open and close ----
// Opens a new record (ozmiNewObj, ozmOpenRef) or an object of the tree and
// returns the object to use: an equal object already open (status 53; a new
// duplicate record is freed), the equal one in the tree that was not open
// (the given record freed), or the given one. A failed open returns the
// record with its status: left new (the caller frees it), or linked not open
// with ozmModeCREATE_ERR in the mode or ozmFlagCREATE_ERR on the object.
ozmiObject* ozmOpenObj(ozmiObject* obj, uint32_t mode, int* status);
// Closes an open object (close mode; ozmModeKEEP: the new mode's bits 0x1000
// to 0x8000) keeping its record and opens it again with the new mode; 53 is
// answered as 0.
int ozmiReopenObj(ozmiObject* obj, uint32_t closeMode, uint32_t newMode);
// ozmOpenObj; an object already open is reopened in the mode (unless the mode
// is ozmModeKEEP), still answering 53 when that succeeds.
ozmiObject* ozmiOpenOrReopen(ozmiObject* obj, uint32_t mode, int* status);
// Closes the object's file and releases its lock: 19 when the lock cannot be
// released.
int ozmiCloseFile(ozmiObject* obj, uint32_t mode, int childrenClosed);
// Closes an object and its children (last first) and frees the records,
// unless ozmModeKEEP_RECORD keeps them; ozmModeFORCE ignores failures.
int ozmiCloseObj(ozmiObject* obj, uint32_t mode);

// ---- Mode conversions ----
// Descriptor flags and permission (ozmiOPEN_*, ozmiPERM_*) of a mode word.
void ozmiModeToOpenFlags(uint32_t mode, int* flags, int* permission);
// Stream mode text of a mode word into text (at least 4 bytes).
void ozmiModeToFopen(uint32_t mode, char* text);

// ---- Times and facts ----
// The object's modification time, read from its file when pending (1).
int32_t ozmiObjModTime(ozmiObject* obj);
// A fact about a file: selector 5 its physical type, 9 whether it has a lock
// file, 10 its time, 17 its size. 13 (and 0) for a missing file; 12 for
// another selector. "http:" paths answer 0 except for the size.
int32_t ozmiFileInfo(const char* path, int selector, int* status);

// ---- Start-up ----
// The database object of that name among the children of a master's root.
ozmiObject* ozmiDatabaseObject(ozmiObject* root, const char* name);
// Binds the database "FileSystem" (its object under the master's root and a
// schema holding ozmClassDIRECTORY and ozmClassFILE) / "Generic": 0 or 12.
int ozmiBindFileSystem(MasterTable* master);
int ozmiBindGeneric(MasterTable* master);
// Asks the path hook for the directory of every class of the view that has
// ozmFlagCREATE_VIEW_DIR: 0; 12 no such view or any directory refused.
int ozmiPrepareViewFolders(ozmiObject* viewOwner, ozmiObject* baseObject, const char* viewName);

// Writer of an object's meta data, installed by the meta-data code; null
// while there is none.
extern int (*ozmiWriteMetaHook)(ozmiObject* obj);

LINTARA_C_END

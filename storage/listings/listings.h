// Listing directories as objects: the files and subdirectories a class
// finds in a directory object become its children (marked ozmFlagPUSHED),
// driven by the filters set on the object; lists of references and of the
// class tree; record copies into a list.
//
// A listing is linear in the size of the directory: each entry is matched
// with its equal child through the parent's child index.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// Listing flags.
#define ozmListRECURSE 0x2u    // the children of the listed object too
#define ozmListCOPY_SELF 0x20u // ozmiCopyIntoList: the object itself, not only its children

LINTARA_C_BEGIN

// ---- Listing into objects ----
// Lists the entries of the directory object that the class finds (name and
// modifier patterns; "." entries, and for ozmFlagNUMMOD classes entries with
// a non-numeric extension, skipped) as children opened with the mode; with
// ozmModeKEEP a listed child keeps mode 3 when composite, else 0. The number
// listed (0 for anything but a directory object).
int ozmiListDirectory(ClassTable* cls, const char* namePattern, ozmiObject* dir, int version,
                      const char* modifierPattern, uint32_t mode, uint32_t flags);
// Lists by class into the object (nothing for pseudo classes or megafile
// objects); with ozmListRECURSE also into its children. The number listed.
int ozmiListByClass(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                    const char* modifierPattern, int version, uint32_t mode, uint32_t flags);
// Lists into the object by each of its filters (kinds 4 to 7); ozmModeKEEP
// leaves the object open for reading. The number listed; status the handle
// status, else 0.
int ozmiExpandObj(ozmiObject* obj, uint32_t mode, uint32_t option, int* status);

// The child directory dirName of the parent with the entries of the class
// (named in the FileSystem schema; none: every class) listed into it; count
// the number listed; option as ozmiListByClass's flags. Null with 12 no such
// directory, 49 an unknown class, or the handle status.
ozmiObject* ozmListDirectory(ozmiObject* parent, const char* dirName, const char* className,
                             const char* namePattern, const char* modifierPattern, int version,
                             int* count, uint32_t option, int* status);
// Lists the object the reference names under the list (the list's earlier
// listing closed first): 0; 12 not a list or the object does not exist; 49
// an unknown class; the reference's or the open's failure.
int ozmListRef(ozmiObject* list, const char* reference, const char* className,
               const char* namePattern, const char* modifierPattern, int version, int* count,
               uint32_t option);
// ozmListRef into a new list of the FileSystem database: the list, or null
// with the failure (20 before start-up) and no list left behind.
ozmiObject* ozmListRefNew(const char* listName, const char* reference, const char* className,
                          const char* namePattern, const char* modifierPattern, int version,
                          int* count, uint32_t option, int* status);
// A list of the Generic database holding the class (named in the schema)
// and, with ozmListRECURSE, the tree of its child classes that are not
// hidden, one ozmClassCLASS object each; a class already on the way down is
// not entered again. count: the objects made. Null with 20, 49 an unknown
// class, or 12.
ozmiObject* ozmListClassTree(const char* listName, SchemaTable* schema, const char* className,
                             int* count, uint32_t flags, int* status);

// Record copies into a list: with ozmListCOPY_SELF the object (its class
// allowed under the list's unless the force switch is on: 49), else with
// ozmListRECURSE each of its children; copies take their children along
// under ozmListRECURSE. 22 invalid records, 0, or the copy's failure.
int ozmiCopyIntoList(ozmiObject* obj, ozmiObject* list, uint32_t flags);

// The classes a filter lets through (kind 4: those of the filter object's
// children; 5: its class; 6 and 7: its class's child classes), each given
// to visit until it answers true, which is then answered.
typedef int (*ozmiFilterClassFn)(ClassTable* cls, void* arg);
int ozmiForEachFilterClass(const Filter* filter, ozmiFilterClassFn visit, void* arg);

LINTARA_C_END

// Object-list files: a tree of objects written in the definition language
// (the meta data of objects and the stored form of lists) and read back into
// objects under a parent.
//
// The reader takes its file as outside data: every text it keeps is bounded,
// the nesting it follows is bounded, and a form it cannot use is skipped.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "storage/core/records.h"

// Items of the writer's mask.
#define ozmListCLASS 0x100u
#define ozmListNAME 0x200u  // with the flag properties
#define ozmListMODIFIER 0x400u
#define ozmListVERSION 0x800u
#define ozmListTYPE 0x1000u
#define ozmListPHYS_TYPE 0x2000u
#define ozmListSTATE 0x4000u
#define ozmListMODE 0x8000u
#define ozmListPATH 0x10000u
#define ozmListCREATED 0x20000u
#define ozmListPROPERTIES 0x80000u
#define ozmListRELATIONS 0x100000u
#define ozmListCHILDREN 0x10000000u
#define ozmListSIBLINGS 0x20000000u
#define ozmListHEADER 0x40000000u
#define ozmListEND 0x80000000u
// The mask of meta data.
#define ozmListMETA 0xD00B2F00u

// Deepest nesting the reader follows (deeper object forms are skipped).
#define OZM_LIST_MAX_DEPTH 256

LINTARA_C_BEGIN

// Writes the object (and by the mask its children and following siblings)
// into the list file object, reopened to be rewritten: 0; 12 when the list
// file cannot be reopened or written; the handle status of an invalid object.
int ozmWriteObjectList(ozmiObject* listFile, ozmiObject* obj, const char* listName,
                       uint32_t mask);
// The same into an open stream (flushed): 0; 12 a write failed.
int ozmiWriteObjectListTo(FILE* stream, ozmiObject* obj, const char* listName, uint32_t mask);
// Writes the object's whole tree into a file of its own: 0; 15 the file
// cannot be opened; 1 more than 256 ancestors; the handle status.
int ozmWriteObjectTreeFile(const char* path, ozmiObject* obj, uint32_t mask);
// Reads the open list file's objects under the parent: 0; 12 invalid records,
// a parse error or a file that is no object list; 82 the list name does not
// match listName (a wildcard pattern, letter case ignored); 83 version. A
// read that fails midway keeps what it read.
int ozmReadObjectList(ozmiObject* parent, ozmiObject* listFile, const char* listName,
                      int* status);
// Reads a whole-tree file (as ozmWriteObjectTreeFile writes it: an entry for
// the master, named or not, holding the entry of a named database) into a
// new list of that database: the list (the caller closes it); null with 15
// the file cannot be opened, the header statuses of ozmReadObjectList, 1 a
// file without that shape, or the list's failure.
ozmiObject* ozmReadObjectListFile(const char* path, const char* listName, int* status);

// Objects read since the process started (the reader's counter).
int ozmiObjectsRead(void);

LINTARA_C_END

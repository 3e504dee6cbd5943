// Master definition files: the ascii reader (a definition-language file, with
// its externals), the binary reader and writer (the portable binary layout of
// counted lists), and the reader of the fixed-record 5.1.0 images.
//
// Every reader adds to the masters of storage/masters/masters.h (found or created by
// name) and records the definition files read, so a file is read at most once
// into a master. Messages go to standard output through ozmTrace, notes and
// headings only under the trace bits that name them. Nothing here raises.
#pragma once

#include <string>

#include "storage/core/records.h"
#include "storage/deflang/bnf.h"

// ---- Finding the files ----
// The path of a definition file: the name made full when it names a file,
// else found along FDIR, else in the installation level (ZRB_HOME), else in
// the installation data beside the library (the build's data folder when it
// runs from the build). False when none holds a regular file.
bool ozmiFindMasterFile(const char* name, std::string& path);

LINTARA_C_BEGIN

// ---- Ascii files ----
// The master defined by the file (found by ozmiFindMasterFile), or
// null. Status 0 all defined; 12 missing or unparsable file (null) or some
// definitions failed (master returned); 53 the file was already read into the
// master (returned unchanged).
MasterTable* ozmiReadAsciiMaster(const char* fileName, int facId, const char* facVersion,
                                 int appData, int* status);

// Definition steps over a parsed file: a table form of the context into the
// master. Each answers its failure count, or a negative result that ends it:
// -1 a required name or number missing (or a symbol not stored), -2 a record
// not created, -3 a database redefined with another schema.
int ozmiDefSymbols(bnfObjTable* t, bnfObject* table, MasterTable* master);
int ozmiDefClasses(bnfObjTable* t, bnfObject* table, MasterTable* master);
int ozmiDefClassFamilies(bnfObjTable* t, bnfObject* table, MasterTable* master);
int ozmiDefSchemas(bnfObjTable* t, bnfObject* table, MasterTable* master);
int ozmiDefStorMgrs(bnfObjTable* t, bnfObject* table, MasterTable* master);
int ozmiDefDatabases(bnfObjTable* t, bnfObject* table, MasterTable* master);
// One view form on the class: its failure count, -2 unknown ini class, -4
// unknown view class.
int ozmiDefView(bnfObjTable* t, bnfObject* view, ClassTable* cls, MasterTable* master);
// The property forms among the form's children into the list: failures.
int ozmiDefProperties(bnfObjTable* t, bnfObject* form, Property** head);
// The text of a stringValue item: a quoted string, or the value of the master
// symbol a stringRef names (null, with a warning, for an unknown symbol).
const char* ozmiDefStringValue(bnfObjTable* t, bnfObject* item, MasterTable* master);
// The bits the policy words of a form's children give.
uint32_t ozmiDefPolicies(bnfObjTable* t, bnfObject* form);
// The relative-path rule of a class from its relPath form (null: none).
int ozmiDefRelPath(bnfObjTable* t, bnfObject* relPath, ClassTable* cls);

// Literal keyword (BNFK_*) to value; 0 for any other word.
int ozmiDefPhysType(int keyword);
int ozmiDefObjType(int keyword);
int ozmiDefRelType(int keyword);
int ozmiDefRelOrd(int keyword);

// ---- Binary files ----
// The master of a binary file (found by ozmiFindMasterFile), or null with
// status 12. Status 0 for a new master, 14 for one that existed; a file that
// is no portable master file is read as a 5.1.0 image (status stays 12). A
// damaged file changes nothing.
MasterTable* ozmiReadBinaryMaster(const char* fileName, int facId, const char* facVersion,
                                  int appData, int* status);
// The master of a 5.1.0 image, or null.
MasterTable* ozmiReadLegacyMaster(const char* fileName, int facId, const char* facVersion,
                                  int appData);
// Class flags of a 5.1.0 image as today's words; the old bit 0x1 gives the
// relative-path rule PARENT (else 0) through relPath.
uint32_t ozmiLegacyFlags(uint32_t oldFlags, int32_t* relPath);
// Writes the master as a binary file: 0, or 1 when the file cannot be made or
// written (the target is then as it was).
int ozmiWriteBinaryMaster(MasterTable* master, const char* fileName);

LINTARA_C_END

#include "runtime/kzdufs.h"

LINTARA_C_BEGIN

// Field primitives of the binary file: 1 read or written, 0 at the end of the
// file, on a write failure or for a value that does not fit. Under debug bit
// 0x1 each is traced with its label, under 0x2 followed by the debug pause; a
// null label neither traces nor pauses. Strings are at most 255 characters
// (the buffer holds 256 bytes).
int ozmiBinReadEnum(kzDufsBID* f, const char* label, int32_t* value);
int ozmiBinReadInt(kzDufsBID* f, const char* label, int32_t* value);
int ozmiBinReadLong(kzDufsBID* f, const char* label, int32_t* value);
int ozmiBinReadULong(kzDufsBID* f, const char* label, uint32_t* value);
int ozmiBinReadString(kzDufsBID* f, const char* label, char buffer[256]);
// A new text (qStringFree) or null for an empty one; ok tells whether the
// field was there.
char* ozmiBinLoadString(kzDufsBID* f, const char* label, int* ok);
int ozmiBinWriteEnum(kzDufsBID* f, const char* label, int32_t value);
int ozmiBinWriteInt(kzDufsBID* f, const char* label, int32_t value);
int ozmiBinWriteLong(kzDufsBID* f, const char* label, int32_t value);
int ozmiBinWriteString(kzDufsBID* f, const char* label, const char* text);
// Prints " #" and reads one character of standard input: Q, q, X or x end
// the process with status 0; anything else (or the end of input) goes on.
void ozmiDebugPause(void);

LINTARA_C_END

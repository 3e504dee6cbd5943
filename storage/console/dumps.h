// Fixed-layout text dumps of the storage records, for the debug consoles and
// the trace output. Each writes to the given stream, or to standard output
// when it is null. Lines that show addresses are left out of the object
// information, search-path and object dumps while the debug word has NOPTR.
#pragma once

#include <stdio.h>

#include "storage/core/records.h"
#include "storage/locks/locks.h"
#include "storage/objects/wq_api.h"

// Debug-word bit that hides addresses in the dumps.
#define ozmDebugNOPTR 0x8
// Deepest indent of the one-line object form, in levels of two blanks.
#define OZM_DUMP_MAX_INDENT 32

LINTARA_C_BEGIN

void ozmDumpObjInfo(const ozmObjInfo* info, int flag, FILE* stream);
void ozmDumpLockInfo(const LockRecord* lock, FILE* stream);
void ozmDumpClassFlags(const ClassTable* cls, FILE* stream);
void ozmDumpObjFlags(const ozmiObject* obj, FILE* stream);
void ozmDumpOpenMode(const ozmiObject* obj, FILE* stream);
void ozmDumpSrchPaths(const SrchPath* first, FILE* stream);
void ozmDumpObjLine(const ozmiObject* obj, int depth, FILE* stream);
// The object and its subtree in the one-line form down to the maximum depth;
// answers the number of lines.
int ozmDumpHierarchy(const ozmiObject* obj, int depth, int maxDepth, FILE* stream);
void ozmDumpProps(const Property* props, FILE* stream);
void ozmDumpStorMgr(const StorMgrTable* storMgr, FILE* stream);
void ozmDumpClassList(const ClassList* list, FILE* stream);
void ozmDumpRelations(const Relation* relations, FILE* stream);
void ozmDumpSchema(const SchemaTable* schema, FILE* stream);
void ozmDumpDatabase(const DatabaseTable* database, FILE* stream);
void ozmDumpUsers(const UserInfo* users, FILE* stream);
void ozmDumpView(const View* view, FILE* stream);
void ozmDumpClass(const ClassTable* cls, FILE* stream);
void ozmDumpMaster(const MasterTable* master, FILE* stream);
void ozmDumpObjViews(const ozmiObject* obj, FILE* stream);
void ozmDumpObject(const ozmiObject* obj, FILE* stream);
void ozmDumpTree(const ozmiObject* obj, FILE* stream);
// From the object along its younger siblings: open objects (state OPEN or
// LOCKXFER) and their subtrees; answers the number dumped.
int ozmDumpOpenObjects(const ozmiObject* obj, FILE* stream);
void ozmDumpObjectTable(const MasterTable* master, FILE* stream);

LINTARA_C_END

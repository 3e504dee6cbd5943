// Fixed-layout text dumps of the storage records.
//
// The layouts are read by people and by scripts that grep them, so every
// label and its spacing stays as it is. Recursive dumps follow the object
// tree, which the object code keeps acyclic.
#include "storage/console/dumps.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "storage/core/flag_words.h"
#include "storage/core/globals.h"
#include "storage/core/versions.h"

namespace {

// Lets callers of the dumps pass null for standard output. Nested dumps receive the resolved
// stream or resolve it again, with the same result.
FILE* Out(FILE* stream) { return stream != nullptr ? stream : stdout; }
// Addresses differ from run to run. With this debug bit set, the lines guarded by it are left out,
// which makes two dumps easier to compare.
bool NoPtr() { return (ozmDebugMask & ozmDebugNOPTR) != 0; }
// Passing null to a %s conversion is undefined, so optional strings go through here and print as
// nothing.
const char* Text(const char* text) { return text != nullptr ? text : ""; }
// Widens to long because the layouts use %ld, whose argument must have exactly that type.
long Long(int32_t value) { return static_cast<long>(value); }
// Goes through int32_t first, so a word with its top bit set prints as negative whether long has
// 32 or 64 bits: 0xFFFFFFFF prints as -1, not 4294967295.
long Word(uint32_t value) { return static_cast<long>(static_cast<int32_t>(value)); }
// The %p conversion expects a void pointer, and arguments passed through an ellipsis are not
// converted to one by themselves.
const void* Ptr(const void* p) { return p; }

// The attribute lets the compiler check the arguments, from the third on, against the format in
// the second, as it does for printf. It needs this separate declaration.
void Say(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(FILE* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
}

const char* ClassName(const ClassTable* cls) { return cls != nullptr ? Text(cls->name) : ""; }

// The caller supplies the word for the null type because class dumps print "Null" and object dumps
// "ozmNULL". The number follows in each case, so an unknown type can still be identified.
void PhysType(FILE* out, int type, const char* nullName) {
  switch (type) {
    case ozmPhysTypeNULL: Say(out, "%s (%d)\n", nullName, type); break;
    case ozmPhysTypeDIR: Say(out, "Directory (%d)\n", type); break;
    case ozmPhysTypeFILE: Say(out, "File (%d)\n", type); break;
    case ozmPhysTypeMEGA: Say(out, "Mega (%d)\n", type); break;
    case ozmPhysTypePSEUDO: Say(out, "Pseudo (%d)\n", type); break;
    default: Say(out, "Unknown (%d)\n", type); break;
  }
}

// A state other than open or lock transfer reads as NOTOPEN, including values this code does not
// know.
const char* StateText(int state) {
  return state == ozmStateOPEN ? "OPEN" : state == ozmStateLOCKXFER ? "LOCKXFER" : "NOTOPEN";
}

// Tests the file record before the lock inside it. ozmDumpObject relies on both being non-null
// when it reads the lock.
bool HasLock(const ozmiObject* obj) {
  return obj->fileId != nullptr && obj->fileId->lock != nullptr;
}

// Null is written as a plain 0 because the text that %p gives for null depends on the C library.
void PointerLine(FILE* out, const char* label, const void* p) {
  if (p != nullptr) {
    Say(out, "%s%p\n", label, p);
  } else {
    Say(out, "%s0\n", label);
  }
}

}  // namespace

void ozmDumpObjInfo(const ozmObjInfo* info, int flag, FILE* stream) {
  FILE* out = Out(stream);
  // A zero flag suppresses the record even when one is passed, and gives the same text as a null
  // record.
  if (flag == 0 || info == nullptr) {
    Say(out, "\n  No Obj Info.\n");
    return;
  }
  Say(out, "\nObject Info: \n");
  // The whole format is chosen here, as neither text takes an argument.
  Say(out, info->exists ? "    Exists   : TRUE\n" : "    Exists   : FALSE\n");
  if (!NoPtr()) Say(out, "    Obj Id   : %p\n", Ptr(info->object));
  Say(out, "    Type     : %d\n", info->objType);
  Say(out, "    Locked   : %d\n", info->locked);
  Say(out, "    Mode     : %ld\n", Word(info->openMode));
  Say(out, "    MyLock   : %d\n", info->lockedByMe);
  Say(out, "    Created  : %s (%ld)\n", ozmTimeText(info->timeStamp), Long(info->timeStamp));
  Say(out, "    Phys Type: %d\n", info->physType);
  Say(out, "    Schema   : %p\n", Ptr(info->schema));
  Say(out, "    Class    : %p\n", Ptr(info->cls));
  Say(out, "    Obj Name : %s\n", info->name);
  Say(out, "    Obj Mod  : %s\n", info->modifier);
  Say(out, "    Obj Ver  : %d\n", info->version);
  Say(out, "    Phys Loc : %s\n", info->physPath);
  if (!NoPtr()) Say(out, "    Parent Id: %p\n", Ptr(info->parent));
}

void ozmDumpLockInfo(const LockRecord* lock, FILE* stream) {
  FILE* out = Out(stream);
  // An absent record prints its own line, while a record whose found field is zero is printed in
  // full with Locked shown as FALSE.
  if (lock == nullptr) {
    Say(out, "  No Lock Info.\n");
    return;
  }
  Say(out, "\n  Lock Info:\n");
  Say(out, lock->found ? "    Locked : TRUE\n" : "    Locked : FALSE\n");
  Say(out, "    State  : %s\n", StateText(lock->state));
  Say(out, "    Owner  : %s\n", lock->owner);
  Say(out, "    Created: (%ld) %s\n", Long(lock->created), ozmTimeText(lock->created));
  Say(out, "    ProcId  : %d\n", lock->procId);
  Say(out, "    FacId   : %d\n", lock->facId);
  Say(out, "    FacVer  : %s\n", lock->facVer);
  Say(out, "    WQVer   : %s\n", lock->wqVer);
  Say(out, "    Host    : %s\n", lock->hostId);
  Say(out, "    Path    : %s\n", lock->path);
  Say(out, "    Class   : %s\n", lock->className);
  Say(out, "    LockTest: %s (%d)\n", ozmLockTestText(lock->lockTest), lock->lockTest);
}

void ozmDumpClassFlags(const ClassTable* cls, FILE* stream) {
  // The flag text is passed as an argument, not as the format, so its characters print as they
  // are. No line end is added, which leaves the caller free to continue the line.
  if (cls != nullptr) Say(Out(stream), "%s", ozmClassFlagText(cls->flags));
}

void ozmDumpObjFlags(const ozmiObject* obj, FILE* stream) {
  if (obj != nullptr) Say(Out(stream), "%s", ozmObjFlagText(obj->flags));
}

void ozmDumpOpenMode(const ozmiObject* obj, FILE* stream) {
  if (obj != nullptr) Say(Out(stream), "%s", ozmModeText(obj->openMode));
}

void ozmDumpSrchPaths(const SrchPath* first, FILE* stream) {
  FILE* out = Out(stream);
  // Printed for an empty list too, so a view without search paths still ends with a blank line.
  Say(out, "\n");
  for (const SrchPath* p = first; p != nullptr; p = p->next) {
    Say(out, "      Obj Name :\"%s\"\n", Text(p->name));
    if (!NoPtr()) Say(out, "      Obj Id   :\"%p\"\n", Ptr(p->dirObj));
    Say(out, "      Path     :\"%s\"\n", Text(p->pathText));
    Say(out, "      Type     :\"%d\"\n", p->searchType);
    Say(out, "      Flags    :\"%ld\"\n", Word(p->flags));
    Say(out, "      Open Stat:\"%d\"\n\n", p->openStatus);
  }
}

void ozmDumpObjLine(const ozmiObject* obj, int depth, FILE* stream) {
  FILE* out = Out(stream);
  if (obj == nullptr) return;
  // Holds the indent between 0 and OZM_DUMP_MAX_INDENT levels, so a very deep object still starts
  // at a bounded column. Each level is two blanks: depth 3 gives 6.
  int levels = depth < 0 ? 0 : depth > OZM_DUMP_MAX_INDENT ? OZM_DUMP_MAX_INDENT : depth;
  Say(out, "%*s", levels * 2, "");
  Say(out, "%s: \"%s", ClassName(obj->cls), Text(obj->name));
  // Modifier and version appear only when set: name top, modifier sch and version 2 print as
  // "top.sch(2)", while version 0 and no modifier leave "top".
  if (obj->modifier != nullptr && obj->modifier[0] != '\0') Say(out, ".%s", obj->modifier);
  if (obj->version != 0) Say(out, "(%d)", obj->version);
  Say(out, "\"");
  // The open mode is printed for open objects alone; the other states leave it out.
  if (obj->state == ozmStateOPEN) {
    Say(out, " OPEN, %s, ", ozmModeText(obj->openMode));
  } else if (obj->state == ozmStateLOCKXFER) {
    Say(out, " LOCKXFER, ");
  } else {
    Say(out, " NOTOPEN, ");
  }
  // Read from the lock record, not from the state, so the two parts of the line are independent of
  // each other.
  Say(out, "%s", HasLock(obj) ? "LOCKED" : "UNLOCKED");
  Say(out, " (%s)\n", ozmObjFlagText(obj->flags));
}

int ozmDumpHierarchy(const ozmiObject* obj, int depth, int maxDepth, FILE* stream) {
  FILE* out = Out(stream);
  // The heading belongs to depth 0, so the recursive calls do not repeat it. It comes before the
  // null test: a null object prints the heading alone and returns 0.
  if (depth == 0) Say(out, "\nDatabase Hierarchy:\n");
  if (obj == nullptr || depth > maxDepth) return 0;
  ozmDumpObjLine(obj, depth, out);
  // Counts this object and adds what its children return: an object with two childless children
  // gives 3. With maxDepth 1, as the driver passes, the object and its direct children are
  // printed.
  int lines = 1;
  for (const ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger)
    lines += ozmDumpHierarchy(c, depth + 1, maxDepth, out);
  return lines;
}

void ozmDumpProps(const Property* props, FILE* stream) {
  // An empty list prints nothing, not even the column heading.
  if (props == nullptr) return;
  FILE* out = Out(stream);
  Say(out, "    Name                Value\n");
  for (const Property* p = props; p != nullptr; p = p->next)
    Say(out, "    %-20s%s\n", Text(p->name), Text(p->value));
}

void ozmDumpStorMgr(const StorMgrTable* storMgr, FILE* stream) {
  if (storMgr == nullptr) return;
  FILE* out = Out(stream);
  Say(out, "\n  Name      : %s\n", Text(storMgr->name));
  Say(out, "  Type      : %d\n", storMgr->kind);
  Say(out, "  Flags     : %ld\n", Word(storMgr->flags));
  Say(out, "  smPolicy  : %ld\n", Word(storMgr->policy));
  Say(out, "  Ver Depth : %d\n", storMgr->versionDepth);
  Say(out, "  Properties:\n");
  ozmDumpProps(storMgr->props, out);
}

void ozmDumpClassList(const ClassList* list, FILE* stream) {
  FILE* out = Out(stream);
  // The heading is printed for an empty or null list as well. The entries give just the class
  // name, so this never descends into a class record.
  Say(out, "    Policy Depth Class\n");
  for (const ClassList* e = list; e != nullptr; e = e->next)
    Say(out, "    %-6ld %-5d %s\n", Word(e->policy), e->versionDepth, ClassName(e->target));
}

void ozmDumpRelations(const Relation* relations, FILE* stream) {
  FILE* out = Out(stream);
  for (const Relation* r = relations; r != nullptr; r = r->next) {
    Say(out, "    Name      : %s\n", Text(r->name));
    Say(out, "    Type      : %d\n", r->relType);
    Say(out, "    Class Rels: \n");
    ozmDumpClassList(r->classes, out);
  }
}

void ozmDumpSchema(const SchemaTable* schema, FILE* stream) {
  if (schema == nullptr) return;
  FILE* out = Out(stream);
  Say(out, "\n  Name      : %s\n", Text(schema->name));
  Say(out, "  Flags     : %ld\n", Word(schema->flags));
  Say(out, "  Properties:\n");
  ozmDumpProps(schema->props, out);
  // Lists the classes by name, policy and depth. Their full records come from ozmDumpClass, which
  // ozmDumpMaster runs over its own class list.
  Say(out, "  Class Table:\n");
  ozmDumpClassList(schema->classes, out);
}

void ozmDumpDatabase(const DatabaseTable* database, FILE* stream) {
  if (database == nullptr) return;
  FILE* out = Out(stream);
  Say(out, "\n  Name      : %s\n", Text(database->name));
  Say(out, "  Flags     : %ld\n", Word(database->flags));
  Say(out, "  Lock Mode : %d\n", database->lockMode);
  Say(out, "  Sort Mode : %d\n", database->sortMode);
  Say(out, "  Schema    : %p\n", Ptr(database->schema));
  Say(out, "  Properties:\n");
  ozmDumpProps(database->props, out);
  Say(out, "  Object Id : %p\n", Ptr(database->dbObj));
  // Names the master instead of dumping it: ozmDumpMaster dumps its databases through this
  // function, so a full dump here would recurse without end.
  if (database->master != nullptr) {
    Say(out, "  Master    : %s\n", Text(database->master->name));
  } else {
    Say(out, "  Master    : \n");
  }
  if (database->storMgr != nullptr) {
    Say(out, "  Stor Mgr    : %s\n", Text(database->storMgr->name));
  } else {
    Say(out, "  Stor Mgr    : \n");
  }
}

void ozmDumpUsers(const UserInfo* users, FILE* stream) {
  FILE* out = Out(stream);
  for (const UserInfo* u = users; u != nullptr; u = u->next) {
    Say(out, "  User Id   : %s\n", Text(u->userId));
    Say(out, "  PID       : %d\n", u->pid);
    Say(out, "  Host Name : %s\n", Text(u->host));
    Say(out, "  Host Id   : %ld\n", Long(u->hostNumber));
    Say(out, "  Fac Id    : %d\n", u->facId);
    Say(out, "  Fac Ver   : %s\n", Text(u->facVersion));
  }
}

void ozmDumpView(const View* view, FILE* stream) {
  if (view == nullptr) return;
  FILE* out = Out(stream);
  Say(out, "     Name   : %s\n", Text(view->name));
  Say(out, "        Flags    : %ld\n", Word(view->flags));
  if (view->viewClass != nullptr) {
    Say(out, "        ViewClass: %s\n", Text(view->viewClass->name));
  } else {
    Say(out, "        ViewClass: \n");
  }
  if (view->iniClass == nullptr) {
    Say(out, "        iniClass : \n");
  } else if (view->iniClass->name == nullptr) {
    Say(out, "        IniClass : \n");
  } else {
    Say(out, "        IniClass : %s\n", view->iniClass->name);
  }
  Say(out, "        Classes : \n");
  ozmDumpClassList(view->classes, out);
  // The paths follow the classes of the same view and bring their own blank line, which separates
  // one view from the next.
  ozmDumpSrchPaths(view->srchPaths, out);
}

void ozmDumpClass(const ClassTable* cls, FILE* stream) {
  if (cls == nullptr) {
    Say(stdout, "Invalid class\n");
    return;
  }
  FILE* out = Out(stream);
  Say(out, "\nClass: %p\n", Ptr(cls));
  Say(out, "  Name          : \"%s\"\n", Text(cls->name));
  Say(out, "  Flags         : %ld\n", Word(cls->flags));
  Say(out, "  MaxNameLen    : %d\n", cls->maxNameLen);
  Say(out, "  LockTest      : %d\n", cls->lockTest);
  Say(out, "  Def Obj Name  : \"%s\"\n", Text(cls->defName));
  Say(out, "  Def Obj Subdir: \"%s\"\n", Text(cls->defSubdir));
  Say(out, "  Def Obj Mod   : \"%s\"\n", Text(cls->defModifier));
  Say(out, "  Object Type   : ");
  // This is the object type; the physical type below is a separate field with its own set of
  // values.
  switch (cls->objType) {
    case ozmTypeNULL: Say(out, "Null (%d)\n", cls->objType); break;
    case ozmTypeCOMPOSITE: Say(out, "Composite (%d)\n", cls->objType); break;
    case ozmTypePRIMITIVE: Say(out, "Primitive (%d)\n", cls->objType); break;
    default: Say(out, "Error in type.\n"); break;
  }
  Say(out, "  Def Phys Type  : ");
  PhysType(out, cls->physType, "Null");
  Say(out, "  Views: \n");
  // Views are dumped in full, with their class lists and search paths, in the order of the chain.
  for (const View* v = cls->views; v != nullptr; v = v->next) ozmDumpView(v, out);
  Say(out, "  Relations :\n");
  ozmDumpRelations(cls->relations, out);
  Say(out, "  Properties:\n");
  ozmDumpProps(cls->props, out);
  // Parents and children are given by name only. A parent lists its child and the child its
  // parent, so following these links with full dumps would not end.
  Say(out, "  Parents   :\n");
  ozmDumpClassList(cls->parents, out);
  Say(out, "  Children  :\n");
  ozmDumpClassList(cls->children, out);
}

void ozmDumpMaster(const MasterTable* master, FILE* stream) {
  FILE* out = Out(stream);
  // Comes before the null test, so a missing master still leaves a line that shows it was null.
  Say(out, "\nMaster    : %p\n", Ptr(master));
  if (master == nullptr) return;
  Say(out, "\nVersion   : %s\n", Text(master->version));
  Say(out, "Name      : %s\n", Text(master->name));
  Say(out, "Flags     : %ld\n", Word(master->flags));
  Say(out, "Users     : \n");
  Say(out, "Cntx      : %p\n", Ptr(master->rootObj));
  ozmDumpUsers(master->users, out);
  Say(out, "Properties:\n");
  ozmDumpProps(master->props, out);
  Say(out, "Stor Mgrs :\n");
  // Storage managers, databases, schemas and classes are each walked along the master's own chain.
  // Databases refer to their schema by address, which can be matched with other address lines but
  // not with the schema dump, which prints names.
  for (const StorMgrTable* s = master->firstStorMgr; s != nullptr; s = s->next)
    ozmDumpStorMgr(s, out);
  Say(out, "Databases :\n");
  for (const DatabaseTable* d = master->firstDatabase; d != nullptr; d = d->next)
    ozmDumpDatabase(d, out);
  Say(out, "Schemas   :\n");
  for (const SchemaTable* s = master->firstSchema; s != nullptr; s = s->next)
    ozmDumpSchema(s, out);
  Say(out, "Classes   :\n");
  for (const ClassTable* c = master->firstClass; c != nullptr; c = c->next) ozmDumpClass(c, out);
}

void ozmDumpObjViews(const ozmiObject* obj, FILE* stream) {
  if (obj == nullptr) return;
  FILE* out = Out(stream);
  for (const View* v = obj->views; v != nullptr; v = v->next) {
    // Has no line end, so the mark stands on the same line as the view's name, which ozmDumpView
    // prints next.
    if (v == obj->curView) Say(out, "      (Current)");
    ozmDumpView(v, out);
  }
}

void ozmDumpObject(const ozmiObject* obj, FILE* stream) {
  if (obj == nullptr) return;
  FILE* out = Out(stream);
  // With addresses turned off, the heading stays but the address and the OID line are left out, as
  // are the links to parent, children and siblings further down.
  if (NoPtr()) {
    Say(out, "\nObject: \n");
  } else {
    Say(out, "\nObject: %p\n", Ptr(obj));
    Say(out, "  OID           : %p\n", Ptr(obj));
  }
  Say(out, "  Name          : \"%s\"\n", Text(obj->name));
  Say(out, "  Class         : %s (%p)\n", ClassName(obj->cls), Ptr(obj->cls));
  Say(out, "  Modifier      : \"%s\"\n", Text(obj->modifier));
  Say(out, "  Version       : %d\n", obj->version);
  Say(out, "  Phys loc      : \"%s\"\n", Text(obj->physPath));
  Say(out, "  Orig. loc     : \"%s\"\n", Text(obj->origPath));
  Say(out, "  Phys Type     : ");
  PhysType(out, obj->physType, "ozmNULL");
  Say(out, "  State         : %s\n", StateText(obj->state));
  Say(out, "  Mode          : %s\n", ozmModeText(obj->openMode));
  // An object without a file record is treated as closed, so it takes the same path as a record of
  // that kind.
  switch (obj->fileId != nullptr ? obj->fileId->kind : ozmFileCLOSED) {
    case ozmFileDESCRIPTOR: Say(out, "  L1 File       : Open\n"); break;
    case ozmFileSTREAM: Say(out, "  L2 File       : Open\n"); break;
    case ozmFileDUFS: Say(out, "  kzDufsB File  : Open\n"); break;
    default: Say(out, "  File Pointer  : Closed\n"); break;
  }
  // The check covers both the file record and its lock, which the cast and the reads below depend
  // on.
  if (HasLock(obj)) {
    const LockObj* lock = static_cast<const LockObj*>(obj->fileId->lock);
    Say(out, "  Locked        : YES\n");
    Say(out, "    File          : \"%s\"", Text(lock->path));
    // Tells whether the lock file's stream is still held open, which is separate from the object's
    // own file shown above.
    Say(out, lock->stream != nullptr ? "   File State    : Open\n" : "   File State    : Closed\n");
  } else {
    Say(out, "  Locked        : NO\n");
  }
  // Null links print as 0, so an only child shows 0 for both siblings.
  if (!NoPtr()) {
    PointerLine(out, "  Parent Id     : ", obj->parent);
    PointerLine(out, "  First Child Id: ", obj->firstChild);
    PointerLine(out, "  Last Child Id : ", obj->lastChild);
    PointerLine(out, "  Older   Sib Id: ", obj->older);
    PointerLine(out, "  Younger Sib Id: ", obj->younger);
  }
  // The search paths are printed as part of the views, so an object without views reports that it
  // has none.
  if (obj->views != nullptr) {
    ozmDumpObjViews(obj, out);
  } else {
    Say(out, "  Search Path   : NONE\n");
  }
  // Reports presence alone; the contents are not read here.
  Say(out, obj->userData != nullptr ? "  User Data     : YES\n" : "  User Data     : NO\n");
  Say(out, "  Object Flags  :%s\n", ozmObjFlagText(obj->flags));
}

void ozmDumpTree(const ozmiObject* obj, FILE* stream) {
  if (obj == nullptr) return;
  ozmDumpObject(obj, stream);
  // Each object is written before its children, and the children from first to youngest. The
  // starting object's own siblings are not visited.
  for (const ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger) ozmDumpTree(c, stream);
}

int ozmDumpOpenObjects(const ozmiObject* obj, FILE* stream) {
  int count = 0;
  for (const ozmiObject* o = obj; o != nullptr; o = o->younger) {
    // Skips the object together with all below it, since the recursion comes later in the loop: an
    // open child of a closed object is neither printed nor counted.
    if (o->state != ozmStateOPEN && o->state != ozmStateLOCKXFER) continue;
    ozmDumpObject(o, stream);
    ++count;
    // The recursion goes down one level, and the loop in the called function covers the siblings
    // there. An open object with two open, childless children adds 3 in all.
    count += ozmDumpOpenObjects(o->firstChild, stream);
  }
  return count;
}

void ozmDumpObjectTable(const MasterTable* master, FILE* stream) {
  Say(Out(stream), "\n/************ Object Table Contents **************************/\n");
  // Starts at the master's root object, so the closed-object rule applies from the top: if the
  // root is not open, its children are not listed. The heading is printed even without a master.
  if (master != nullptr) ozmDumpOpenObjects(master->rootObj, stream);
}

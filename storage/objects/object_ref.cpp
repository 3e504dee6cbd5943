// Resolving references term by term.
//
// The first term is bound to a database object; every later term is looked
// up among the children of the object before it, or, where that object
// lists its files through views, in the directories of those views. The last
// term that is not found gets the path its class's rule gives, and its
// existence is tested there.
#include "storage/objects/object_ref.h"

#include <cstring>
#include <string>

#include "runtime/kzstr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/listings/dir_cache.h"
#include "storage/masters/classes.h"
#include "storage/megafiles/megafile.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/refs.h"

int ozmiDirCaching = 1;

namespace {

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool HasWildcard(const char* text) { return text != nullptr && std::strpbrk(text, "*?") != nullptr; }

std::string FileName(const char* name, const char* modifier) {
  std::string file = name != nullptr ? name : "";
  if (modifier != nullptr && *modifier != '\0') file += std::string(".") + modifier;
  return file;
}

bool Exists(const std::string& path, int physType) {
  return !path.empty() && ozmPathIsKind(path.c_str(), physType) != 0;
}

// A file path the runtime cannot use: it neither tests nor opens one longer
// than ZV_PATH_LONGEST, so such an object is refused, not missing.
bool TooLong(const std::string& path) { return path.size() > ZV_PATH_LONGEST; }

std::string Absolute(const std::string& path) {
  char full[ZV_PATH_MAX];
  if (path.empty() || zvPathFull(path.c_str(), full) != ZV_OK) return path;
  return full;
}

// The path of the last term's object by its class's rule; 0 when it exists,
// 80 when the path is too long to use (kept whole in the reference).
int LastTermPath(Resref* ref, RefTerm* term, ozmiObject* parent) {
  const ClassTable* cls = term->cls;
  if (cls->relPath == 0) return ozmStFAILURE;
  const int type = cls->physType;
  if (ref->path != nullptr && *ref->path != '\0') {
    if (TooLong(ref->path)) return ozmStNAME_TOO_LONG;
    return Exists(ref->path, type) ? 0 : ozmStFAILURE;
  }
  char* name = kzStringDup(term->name);
  char* modifier = kzStringDup(ref->modifier);
  ozmiApplyClassDefaults(&name, parent != nullptr ? parent->name : nullptr, cls, &modifier);
  const std::string file = FileName(name, modifier);
  qStringFree(name);
  qStringFree(modifier);
  const int rule = cls->relPath;
  const bool fileClass = type == ozmPhysTypeFILE;
  std::string path;
  char found[ZV_PATH_MAX];
  bool decided = false;
  if ((rule & ozmRelPathGETINI) && fileClass) {
    if (zvFdirFindFile(file.c_str(), found) != 0) return ozmStFAILURE;
    path = found;
    decided = true;
  }
  if (!decided && (rule & ozmRelPathCWD)) {
    const std::string here = ".\\" + file;
    if (Exists(here, type)) {
      path = here;
      decided = true;
    }
  }
  if (!decided && (rule & ozmRelPathFDIR) && fileClass &&
      zvFdirFind(file.c_str(), ZV_KIND_FILE, found) == 0) {
    ozmi::SetText(&ref->path, found);
    return ozmStSUCCESS;
  }
  if (!decided && (rule & ozmRelPathPARENT) && parent != nullptr) {
    const char* joined = ozmJoinPath(parent->physPath, cls->defSubdir, file.c_str(), nullptr, 0);
    path = joined != nullptr ? joined : "";
    if (TooLong(path)) {
      ozmi::SetText(&ref->path, path.c_str());
      return ozmStNAME_TOO_LONG;
    }
    if ((parent->flags & ozmFlagCACHE_DIR) && ozmiDirCaching) {
      ozmi::SetText(&ref->path, Absolute(path).c_str());
      return ozmiDirCacheHas(parent, cls, file.c_str()) ? ozmStSUCCESS : ozmStFAILURE;
    }
    decided = true;
  }
  if (!decided && (rule & ozmRelPathGRANDPARENT) && parent != nullptr &&
      IsObject(parent->parent)) {
    const char* joined =
        ozmJoinPath(parent->parent->physPath, cls->defSubdir, file.c_str(), nullptr, 0);
    path = joined != nullptr ? joined : "";
    decided = true;
  }
  if (!decided && (rule & (ozmRelPathABSOLUTE | ozmRelPathABSMETA))) {
    const char* joined = ozmJoinPath(nullptr, cls->defSubdir, file.c_str(), nullptr, 0);
    path = joined != nullptr ? joined : "";
  }
  path = Absolute(path);
  ozmi::SetText(&ref->path, path.c_str());
  if (TooLong(path)) return ozmStNAME_TOO_LONG;
  return Exists(path, type) ? ozmStSUCCESS : ozmStFAILURE;
}

// What the storage manager of a bound class knows of the object: asked
// through a passing record. A manager that takes the object itself as its id
// gets the record made for the reference instead (ref->smObjId stays null).
void AskManager(Resref* ref, RefTerm* term, ozmiObject* parent) {
  if (ozmiSmPolicy(parent->database, term->cls) == 0) return;
  int st = ozmStSUCCESS;
  ozmiObject* probe =
      ozmiNewObj(parent, term->cls, term->name, ref->modifier, ref->version, ref->path, -1, &st);
  if (probe == nullptr) return;
  if (ozmiHasSm(probe) && ozmiSmObjInfo(probe) == ozmStSUCCESS && ozmiSmObjInfoRec.exists == 1) {
    ref->flags |= ozmFlagSMEXISTS;
    ref->smObjId = ozmiSmObjInfoRec.smObjId != probe ? ozmiSmObjInfoRec.smObjId : nullptr;
    ref->smVersion = ozmiSmObjInfoRec.timeStamp;
  }
  ozmiFreeObj(probe);
}

// Looks the term up under the parent object: 80 when the last term is not
// there and its path is too long, else 0.
int ResolveTerm(Resref* ref, RefTerm* term, ozmiObject* parent) {
  const bool last = term->next == nullptr;
  const char* path = last && ref->path != nullptr ? ref->path : "*";
  const char* modifier = last ? (ref->modifier != nullptr ? ref->modifier : nullptr) : "*";
  const int version = last ? ref->version : 0;
  int st = ozmStFAILURE;
  ozmiObject* found =
      ozmFindObj(ozmFindCHILDREN, parent, term->cls, path, term->name, modifier, version, &st);
  if (found != nullptr) {
    term->obj = found;
    // Existence is the last term's: a found directory on the way says
    // nothing about the file below it.
    if (last) ref->flags |= ozmFlagWQEXISTS;
    return ozmStSUCCESS;
  }
  if (!last) return ozmStSUCCESS;
  int status = ozmStSUCCESS;
  if (parent->physType == ozmPhysTypeMEGA) {
    char library[ZV_PATH_MAX];
    const int32_t offset =
        ozmiLocateMember(parent, term->cls, term->name, ref->modifier, ref->version, library);
    if (offset >= 0) {
      ref->physType = ozmPhysTypeMEGA;
      ref->memberOffset = offset;
      ozmi::SetText(&ref->path, library);
      ref->flags |= ozmFlagWQEXISTS;
    }
  } else if ((status = LastTermPath(ref, term, parent)) == ozmStSUCCESS) {
    ref->flags |= ozmFlagWQEXISTS;
  }
  if (status == ozmStNAME_TOO_LONG) return status;
  AskManager(ref, term, parent);
  return ozmStSUCCESS;
}

bool NameMatches(const SrchPath* sp, const char* name) {
  if (name == nullptr) return false;
  if (ozmStrCaseCmp(sp->name, name) == 0) return true;
  for (const char* alias : sp->aliases)
    if (alias != nullptr && ozmStrCaseCmp(alias, name) == 0) return true;
  return false;
}

// The directories of the owner's views that hold the class and are named
// like the term, in view order.
template <class Visit>
bool ForViewDirectories(ozmiObject* owner, const ClassTable* cls, const char* name, Visit visit) {
  if (!IsObject(owner)) return false;
  for (View* v = owner->views; v != nullptr; v = v->next) {
    if (!ozmiClassListHas(v->classes, cls)) continue;
    for (SrchPath* sp = v->srchPaths; sp != nullptr; sp = sp->next)
      if (IsObject(sp->dirObj) && NameMatches(sp, name) && visit(sp->dirObj)) return true;
  }
  return false;
}

// 0, 7 no writable directory for a new object, or 80 when the object is
// nowhere and a path it was looked for at is too long (that path is then
// the reference's).
int ResolveTerms(Resref* ref, uint32_t mode) {
  std::string refused;
  const auto resolve = [&](RefTerm* t, ozmiObject* parent) {
    if (ResolveTerm(ref, t, parent) == ozmStNAME_TOO_LONG && refused.empty()) refused = ref->path;
  };
  for (RefTerm* t = ref->first->next; t != nullptr; t = t->next) {
    RefTerm* p = t->prev;
    const bool last = t->next == nullptr;
    if (t->name == nullptr && !(t->cls->flags & ozmFlagIGNORE_DEFAULT)) {
      if (IsObject(p->obj)) {
        t->obj = ozmFindCurObj(p->obj, t->cls);
        if (t->obj != nullptr) ozmi::SetText(&t->name, t->obj->name);
      }
      if (last) ref->flags |= ozmFlagWQEXISTS;
      if (t->obj == nullptr) return ozmStSUCCESS;
      continue;
    }
    if (IsObject(p->obj)) {
      if (p->obj->views == nullptr || last) resolve(t, p->obj);
    } else if (p->prev != nullptr) {
      // Found through the views of the object before the predecessor.
      ozmiObject* owner = p->prev->obj;
      if (last && (mode & ozmModeCREATE) && (mode & ozmModeEXCL) != ozmModeEXCL) {
        const bool placed = ForViewDirectories(owner, t->cls, p->name, [&](ozmiObject* dir) {
          if (!(dir->openMode & ozmModeWRITE)) return false;
          p->obj = dir;
          return true;
        });
        if (!placed) return ozmStNO_ACCESS;
        int st = ozmStSUCCESS;
        const char* path = ozmObjPhysPath(p->obj, t->cls, t->name, ref->modifier, 0, &st);
        ozmi::SetText(&ref->path, path);
        resolve(t, p->obj);
      } else {
        ForViewDirectories(owner, t->cls, p->name, [&](ozmiObject* dir) {
          if (dir->state != ozmStateOPEN) return false;
          p->obj = dir;
          const uint32_t before = ref->flags;
          resolve(t, dir);
          return t->obj != nullptr || (last && ref->flags != before);
        });
      }
    }
    // A term not found ends the walk, unless it is to be found through the
    // views of the object before it.
    if (t->obj == nullptr && !(IsObject(p->obj) && p->obj->views != nullptr)) break;
  }
  if (refused.empty() || ref->last->obj != nullptr || (ref->flags & ozmFlagEXISTS) != 0)
    return ozmStSUCCESS;
  ozmi::SetText(&ref->path, refused.c_str());
  return ozmStNAME_TOO_LONG;
}

// The database object the first term stands for.
ozmiObject* BindFirstTerm(Resref* ref, ozmiObject* context) {
  if (ref->first->obj != nullptr) return ref->first->obj;
  for (ozmiObject* o = context; IsObject(o); o = o->parent) {
    if (o->cls == ozmiGlobals.classMasterDb) break;
    if (o->cls == ozmiGlobals.classDatabase) return o;
  }
  DatabaseTable* db = ref->database;
  if (db == nullptr) return nullptr;
  if (IsObject(db->dbObj)) return db->dbObj;
  MasterTable* master = db->master != nullptr ? db->master : ref->master;
  return master != nullptr ? ozmiDatabaseObject(master->rootObj, db->name) : nullptr;
}

bool NamesOneObject(const Resref* ref) {
  const RefTerm* t = ref->last;
  return !HasWildcard(t->name) && !HasWildcard(ref->modifier) && ref->version != -1 &&
         t->cls != ozmiGlobals.classWild;
}

// ozmOpenRef; with status 80 the path refused goes to *refused when given.
ozmiObject* OpenRef(ozmiObject* context, const char* reference, uint32_t mode, int* status,
                    std::string* refused) {
  if (ozmiGlobals.mainMaster == nullptr) {
    *status = ozmStINIT;
    return nullptr;
  }
  Resref* ref = ozmiParseRef(reference, status);
  if (ref == nullptr) {
    *status = ozmStBAD_REF;
    return nullptr;
  }
  ozmiObject* result = nullptr;
  ozmiObject* root = BindFirstTerm(ref, context);
  *status = ozmStBAD_REF;
  if (root != nullptr) {
    ref->first->obj = root;
    ozmi::SetText(&ref->first->name, root->name);
    const int resolved = ref->first->next != nullptr ? ResolveTerms(ref, mode) : ozmStSUCCESS;
    RefTerm* last = ref->last;
    RefTerm* before = last->prev;
    if (resolved == ozmStNO_ACCESS || resolved == ozmStNAME_TOO_LONG) {
      *status = resolved;
      if (resolved == ozmStNAME_TOO_LONG && refused != nullptr) *refused = ref->path;
    } else if (last->obj != nullptr && (!(mode & ozmModeKEEP_INDEX) || NamesOneObject(ref))) {
      result = last->obj;
      *status = ozmStSUCCESS;
    } else if (before != nullptr && !IsObject(before->obj)) {
      *status = ozmStBAD_REF;
    } else {
      ozmiObject* parent = (mode & ozmModeKEEP_INDEX) || before == nullptr ? nullptr : before->obj;
      result = ozmiNewObj(parent, last->cls, last->name, ref->modifier, ref->version, ref->path,
                          ref->memberOffset, status);
      if (result != nullptr) {
        result->flags |= ref->flags & ozmFlagEXISTS;
        result->physType = ref->physType;
        // The manager's id and version go to the record's SmData (made
        // already when its class is bound).
        if ((ref->flags & ozmFlagSMEXISTS) &&
            (result->smData != nullptr || ozmiNewSmData(result) == ozmStSUCCESS)) {
          result->smData->smObjId = ref->smObjId != nullptr ? ref->smObjId : result;
          result->smData->smVersion = ref->smVersion;
        }
      }
    }
  }
  ozmiFreeResref(ref);
  return result;
}

}  // namespace

ozmiObject* ozmOpenRef(ozmiObject* context, const char* reference, uint32_t mode, int* status) {
  return OpenRef(context, reference, mode, ozmi::StatusOut(status), nullptr);
}

char* ozmiRefTooLongPath(const char* reference) {
  int st = ozmStSUCCESS;
  std::string refused;
  ozmiObject* obj = OpenRef(nullptr, reference, 0, &st, &refused);
  if (obj != nullptr && obj->state == ozmStateNEW) ozmiFreeObj(obj);
  return st == ozmStNAME_TOO_LONG ? kzStringDup(refused.c_str()) : nullptr;
}

ozmiObject* ozmiOpenTempRef(const char* reference, uint32_t mode) {
  int st = ozmStSUCCESS;
  ozmiObject* obj = ozmOpenRef(nullptr, reference, mode, &st);
  if (obj != nullptr) obj->flags |= ozmiFlagFREE_ME;
  return obj;
}

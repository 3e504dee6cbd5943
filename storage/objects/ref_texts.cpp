// Reference texts of files named the host's way, and the small path and
// record helpers beside them.
//
// Reference texts are counted before they are written (the count of the
// reference format), so no text of 256 characters or more is ever made;
// every text a caller hands in is read, never changed.
#include "storage/objects/ref_texts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/kzmem.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/refs.h"

namespace {

constexpr char kAppDatabase[] = "Fenmark";
// The terminator is included, so a reference has at most 255 characters.
constexpr size_t kRefLimit = 256;

// The application database, looked for in the current master first.
DatabaseTable* AppDatabase() {
  // The current master goes first so that its database wins when several masters have one of this
  // name. The walk below meets that master again, which changes nothing.
  if (ozmiGlobals.curMaster != nullptr)
    if (DatabaseTable* db = ozmiFindDatabase(ozmiGlobals.curMaster, kAppDatabase)) return db;
  for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr; m = m->next)
    if (DatabaseTable* db = ozmiFindDatabase(m, kAppDatabase)) return db;
  return nullptr;
}

// A class of the application schema (or of the master) by name.
ClassTable* AppClass(const char* name) {
  DatabaseTable* db = AppDatabase();
  if (name == nullptr || db == nullptr) return nullptr;
  // A class in the schema hides one of the same name in the master.
  if (ClassTable* cls = ozmiFindClass(db->schema, name)) return cls;
  return ozmiFindMasterClass(db->master, name);
}

// An unknown class gives back the name asked for, so ozmBuildRef has a text to write even without
// the application database.
const char* ClassName(const char* name) {
  ClassTable* cls = AppClass(name);
  return cls != nullptr && cls->name != nullptr ? cls->name : name;
}

size_t Len(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

// A null text writes an empty one, which ozmSplitFileRef uses to clear its outputs. A caller's
// buffer must hold OZM_SPLIT_TEXT_SIZE bytes; longer texts are cut to fit.
void CopyOut(char* out, const char* text) {
  if (out == nullptr) return;
  const size_t n = std::min(Len(text), static_cast<size_t>(OZM_SPLIT_TEXT_SIZE - 1));
  if (n != 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// Gives null for a missing or protected class, a version above the limit or a text that would be
// too long. The result is allocated here and belongs to the caller, who releases it with
// qStringFree as ozmClassFileRef does.
char* ozmBuildRef(const char* project, const char* library, ClassTable* fileClass,
                  const char* name, const char* modifier, int version) {
  if (ozmiKindOf(fileClass) != ozmiKindCLASS || (fileClass->flags & ozmiFlagPROTECTED) ||
      version > OZM_REF_VERSION_MAX)
    return nullptr;
  const char* dbClass = ozmiGlobals.classDatabase != nullptr ? ozmiGlobals.classDatabase->name
                                                             : "ozmClassDATABASE";
  const char* projectClass = ClassName("ozmClassPROJECT");
  const char* libraryClass = ClassName("ozmClassLIBRARY");
  const std::string versionText = version == -1 ? "*" : std::to_string(version);
  // Each part hangs on the one before it: a null library also drops the file class, name, modifier
  // and version. Null and "" differ here, since an empty project is still written as its class and
  // a colon.
  const bool withLibrary = project != nullptr && library != nullptr;
  const bool withName = withLibrary && name != nullptr;
  const bool withModifier = withName && modifier != nullptr;
  const bool withVersion = withName && version != 0;

  // The count must cover every part written below, so a new part has to be added in both places.
  // It also includes a name or modifier that will not be written, so it may refuse a reference
  // whose text would fit. With one-letter class names, an empty project, library "x", name "main"
  // and modifier "p" it gives 26 for the 25 characters of "D:Fenmark\P:\L:x\F:main@p".
  size_t count = Len(dbClass) + Len(kAppDatabase) + Len(projectClass) + 3;
  if (project != nullptr) count += Len(project);
  count += library != nullptr ? Len(libraryClass) + Len(library) + 3 : Len(libraryClass) + 2;
  count += fileClass->name != nullptr ? Len(fileClass->name) + 2 : 1;
  if (name != nullptr) count += Len(name);
  if (modifier != nullptr) count += Len(modifier) + 1;
  if (version != 0) count += versionText.size() + 2;
  if (count + 1 > kRefLimit) return nullptr;

  std::string ref = std::string(dbClass) + ":" + kAppDatabase;
  if (project != nullptr) ref += std::string("\\") + projectClass + ":" + project;
  if (withLibrary) {
    ref += std::string("\\") + libraryClass + ":" + library + "\\";
    if (fileClass->name != nullptr) ref += std::string(fileClass->name) + ":";
  }
  if (withName) ref += name;
  if (withModifier) ref += std::string("@") + modifier;
  if (withVersion) ref += "(" + versionText + ")";
  if (ref.size() >= kRefLimit) return nullptr;  // the count above bounds it already
  auto* text = static_cast<char*>(kzMemAlloc(static_cast<int>(ref.size() + 1), "UserString"));
  std::memcpy(text, ref.c_str(), ref.size() + 1);
  return text;
}

int ozmSplitFileRef(const char* reference, char* project, char* library, ClassTable** fileClass,
                    char* name, char* modifier, int* version) {
  // Clearing comes first so that each output is defined on an early return. A failure further down
  // leaves the parts already read in place, so callers must go by the status.
  CopyOut(project, nullptr);
  CopyOut(library, nullptr);
  CopyOut(name, nullptr);
  CopyOut(modifier, nullptr);
  if (fileClass != nullptr) *fileClass = nullptr;
  if (version != nullptr) *version = 0;
  int st = 0;
  Resref* ref = ozmiParseRef(reference, &st);
  if (ref == nullptr) return st;
  DatabaseTable* app = AppDatabase();
  RefTerm* term = ref->first;
  // Only references into the application database are taken, its name compared without regard to
  // case. The parsed record has to be released on this way out too.
  if (app == nullptr || ref->database == nullptr || !ozmiSameTextNoCase(ref->database->name, app->name) ||
      term == nullptr) {
    ozmiFreeResref(ref);
    return ozmStBAD_REF;
  }
  // A leading database term is skipped so that the project is at position 0. If nothing follows
  // it, the loop does not run and the result is success with empty outputs.
  if (term->cls == ozmiGlobals.classDatabase) term = term->next;
  const ClassTable* projectClass = AppClass("ozmClassPROJECT");
  const ClassTable* libraryClass = AppClass("ozmClassLIBRARY");
  st = ozmStSUCCESS;
  // The position fixes the meaning: 0 project, 1 library, 2 file. A reference may stop early, so
  // one naming just a project succeeds with the rest empty.
  for (int i = 0; term != nullptr && i < 3 && st == ozmStSUCCESS; ++i, term = term->next) {
    if (i == 0) {
      if (term->cls != projectClass) st = ozmStFAILURE;
      else CopyOut(project, term->name);
    } else if (i == 1) {
      if (term->cls != libraryClass) st = ozmStFAILURE;
      else CopyOut(library, term->name);
    } else if (term != ref->last) {
      st = ozmStFAILURE;
    } else {
      // The modifier and version belong to the whole reference, not to a term, so they are read
      // only at the last term.
      if (fileClass != nullptr) *fileClass = term->cls;
      CopyOut(name, term->name);
      CopyOut(modifier, ref->modifier);
      if (version != nullptr) *version = ref->version;
    }
  }
  if (st == ozmStSUCCESS && term != nullptr) st = ozmStFAILURE;  // terms past the file
  ozmiFreeResref(ref);
  return st;
}

// Takes "library:name.modifier(version)", each part but the name optional. "base:main.p(3)" is cut
// into library "base", version 3, modifier "p" and name "main", in that order. The buffer needs
// OZM_CLASS_REF_SIZE bytes; it is left untouched for an unknown class or null text, and emptied
// when no reference can be built or it does not fit.
char* ozmClassFileRef(const char* className, const char* fileText, char* buffer) {
  if (buffer == nullptr) return nullptr;
  ClassTable* cls = AppClass(className);
  if (cls == nullptr || fileText == nullptr) return buffer;
  std::string text = fileText;  // cut on a copy: the caller's text stays
  std::string library;
  if (const size_t colon = text.find(':'); colon != std::string::npos) {
    library = text.substr(0, std::min(colon, static_cast<size_t>(OZM_LIB_NAME_MAX)));
    text = text.substr(colon + 1);
  }
  int version = 0;
  if (!text.empty() && text.back() == ')') {
    const size_t open = text.rfind('(');
    if (open != std::string::npos) {
      // The 2 stands for the two brackets: "main.p(3)" has 9 characters with "(" at 6, so 9 - 6 -
      // 2 leaves one, "3".
      const std::string v = text.substr(open + 1, text.size() - open - 2);
      if (v == "*") {
        version = -1;
      } else {
        long n = 0;
        // Characters other than digits are passed over, so "1a2" reads as 12 and "()" as 0. Adding
        // stops once the number is past the limit; it stays past it, and ozmBuildRef then refuses
        // the version.
        for (char c : v)
          if (c >= '0' && c <= '9' && n <= OZM_REF_VERSION_MAX) n = n * 10 + (c - '0');
        version = static_cast<int>(n);
      }
      text.resize(open);
    }
  }
  std::string modifier;
  // Keeps "main." apart from "main": the first has an empty modifier, written as a bare "@", the
  // second has none.
  bool hasModifier = false;
  if (const size_t dot = text.rfind('.'); dot != std::string::npos) {
    modifier = text.substr(dot + 1);
    hasModifier = true;
    text.resize(dot);
  }
  // The project is "" and not null, because a null project would make ozmBuildRef leave out the
  // library and the file.
  char* ref = ozmBuildRef("", library.c_str(), cls, text.c_str(),
                          hasModifier ? modifier.c_str() : nullptr, version);
  buffer[0] = '\0';
  if (ref != nullptr && std::strlen(ref) < OZM_CLASS_REF_SIZE) std::strcpy(buffer, ref);
  qStringFree(ref);
  return buffer;
}

char* ozmLibSubdirFileRef(const char* library, const char* subdir, const char* name,
                          const char* modifier) {
  const ClassTable* libraryClass = AppClass("ozmClassLIBRARY");
  if (libraryClass == nullptr) return nullptr;
  // The first class below the library class with this subdirectory decides, compared without
  // regard to case; a null subdirectory equals an empty one. The null library is turned into "" so
  // that the name is still written.
  for (const ClassList* e = libraryClass->children; e != nullptr; e = e->next)
    if (e->target != nullptr && ozmiSameTextNoCase(e->target->defSubdir ? e->target->defSubdir : "",
                                                   subdir ? subdir : ""))
      return ozmBuildRef("", library != nullptr ? library : "", e->target, name, modifier, 0);
  return nullptr;
}

namespace {

// The time of the file a built reference names, when it exists.
bool FileTime(const char* project, const char* library, const char* name, const char* modifier,
              const char* className, int32_t* time) {
  ClassTable* cls = AppClass(className);
  char* ref = ozmBuildRef(project != nullptr ? project : "", library, cls, name, modifier, 0);
  if (ref == nullptr) return false;
  int st = 0;
  ozmiObject* obj = ozmOpenRef(nullptr, ref, 0, &st);
  qStringFree(ref);
  if (obj == nullptr) return false;
  // The time must be read before the release below, since the path belongs to the object.
  const bool exists = st == ozmStSUCCESS && (obj->flags & ozmFlagWQEXISTS) &&
                      obj->physPath != nullptr && zvUrlInfo(obj->physPath, time, nullptr, nullptr) == 0;
  // Only an object still in the new state is released; one in another state is left as it was.
  if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
  return exists;
}

}  // namespace

int ozmFileIsNewer(const char* project, const char* library, const char* name,
                   const char* modifier, const char* classA, const char* classB) {
  int32_t a = 0;
  int32_t b = 0;
  // 0 also covers a file that is missing or cannot be named, so it does not mean that B is the
  // newer one.
  if (!FileTime(project, library, name, modifier, classA, &a) ||
      !FileTime(project, library, name, modifier, classB, &b))
    return 0;
  // With times 200 for A and 100 for B the answer is 1; equal times give 0.
  return b < a ? 1 : 0;
}

// ---- Paths ----

int ozmIsAbsPath(const char* path) {
  if (path == nullptr) return 0;
  if (zvIsUrl(path)) return 1;
  const char* p = path;
  // A drive alone is not enough: "c:\x" is absolute, "c:x" is not, and "\x" is without any drive.
  // p[1] is read only after a letter, so an empty text is not read past its end.
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
  return *p == '\\' || *p == '/' ? 1 : 0;
}

const char* ozmMakeAbsPath(const char* base, const char* path) {
  static char buffer[ZV_PATH_MAX];
  if (path == nullptr || base == nullptr || ozmIsAbsPath(path)) return path;
  // Joining in a separate string lets base or path be an earlier result of this function, which
  // lies in the static buffer. An absolute path, or a null argument, returns the caller's own
  // pointer instead of the buffer.
  std::string joined = base;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += path;
  if (joined.size() >= sizeof buffer) return nullptr;  // would not fit: never cut
  std::memcpy(buffer, joined.c_str(), joined.size() + 1);
  zvPathFullCached(buffer);
  return buffer;
}

// ---- Records ----

int ozmRecordName(const void* record, ozmRecordNameFn callback, void* user) {
  const int st = ozmiCheckHandle(record, ozmiTypeANY);
  if (st != ozmStSUCCESS) return st;
  const char* name = nullptr;
  // The cast must match the kind, as each record type is read through its own layout. Kinds not
  // listed leave the name null.
  switch (ozmiKindOf(record)) {
    case ozmiKindMASTER: name = static_cast<const MasterTable*>(record)->name; break;
    case ozmiKindDATABASE: name = static_cast<const DatabaseTable*>(record)->name; break;
    case ozmiKindSCHEMA: name = static_cast<const SchemaTable*>(record)->name; break;
    case ozmiKindOBJECT: name = static_cast<const ozmiObject*>(record)->name; break;
    case ozmiKindCLASS: name = static_cast<const ClassTable*>(record)->name; break;
    case ozmiKindVIEW: name = static_cast<const View*>(record)->name; break;
    case ozmiKindRELATION: name = static_cast<const Relation*>(record)->name; break;
    case ozmiKindPROPERTY: name = static_cast<const Property*>(record)->name; break;
    default: break;
  }
  // The name goes in as an argument and not as the format, so a "%" in it is plain text. The
  // callback must accept a null name, and its result becomes the result here; without a callback
  // only the handle check counts.
  return callback != nullptr ? callback(user, "%s", name) : ozmStSUCCESS;
}

// Upper and lower case differ here, unlike in the database and subdirectory comparisons above.
// Properties without a name are passed over, and the first match wins.
Property* ozmiFindPropExact(Property* list, const char* name) {
  if (name == nullptr) return nullptr;
  for (Property* p = list; p != nullptr; p = p->next)
    if (p->name != nullptr && std::strcmp(p->name, name) == 0) return p;
  return nullptr;
}

// Parsing reference texts.
//
// The text is never changed: every cut (a trailing separator, a version in
// parentheses) is made on copies. Completion inserts the parent terms a
// reference leaves out; it stops at a bounded number of terms, so a class
// hierarchy that loops cannot make it grow without end.
#include "storage/objects/refs.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_open.h"
#include "storage/objects/paths.h"

namespace {

// Terms written in the text count toward this bound, but it is tested only when completion inserts
// one: a text of 60 terms can gain 4 more, and the next insertion fails.
constexpr int kMaxTerms = 64;


// The zeroed record leaves next null, and Append relies on that, since it never sets next on the
// new last term.
RefTerm* NewTerm(ClassTable* cls, const char* name) {
  auto* term = static_cast<RefTerm*>(kzMemCalloc(1, sizeof(RefTerm), "RefTerm"));
  term->cls = cls;
  term->name = kzStringDup(name);
  return term;
}

void Append(Resref* ref, RefTerm* term) {
  term->prev = ref->last;
  if (ref->last != nullptr) {
    ref->last->next = term;
  } else {
    ref->first = term;
  }
  ref->last = term;
}

void InsertBefore(Resref* ref, RefTerm* at, RefTerm* term) {
  term->next = at;
  term->prev = at->prev;
  if (at->prev != nullptr) {
    at->prev->next = term;
  } else {
    ref->first = term;
  }
  at->prev = term;
}

Resref* NewRef() {
  auto* ref = static_cast<Resref*>(kzMemCalloc(1, sizeof(Resref), "Resref"));
  // This has to be set by hand, because zeroed memory would read as a member at offset 0 instead
  // of none.
  ref->memberOffset = -1;
  return ref;
}

// One term's parts; the status of a malformed version.
struct TermText {
  bool hasClass = false;
  std::string cls, name, modifier;
  bool hasName = false, hasModifier = false;
  bool hasVersion = false;
  int version = 0;
};

// Cuts in a fixed order: the class up to the last ":", then the version, then the modifier; what
// is left is the name. "File:main@dev(3)" gives class File, version 3, modifier dev and name main.
// The version has to go before the modifier is cut, since the modifier takes everything after "@".
int SplitTerm(const std::string& text, TermText& out) {
  std::string rest = text;
  const size_t colon = rest.rfind(':');
  if (colon != std::string::npos) {
    out.hasClass = true;
    out.cls = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
  }
  const size_t open = rest.rfind('(');
  const size_t close = open == std::string::npos ? rest.find(')') : rest.find(')', open);
  // One parenthesis without the other is refused, so "a(1" and "a1)" both fail. When there is a
  // "(", only a ")" after the last one counts.
  if ((open == std::string::npos) != (close == std::string::npos)) return ozmStPARENTHESES;
  if (open != std::string::npos) {
    const std::string v = rest.substr(open + 1, close - open - 1);
    out.hasVersion = true;
    if (v == "*") {
      out.version = -1;
    } else {
      long n = 0;
      size_t i = 0;
      const bool negative = !v.empty() && v[0] == '-';
      if (negative) i = 1;
      // Stops at the first character that is no digit, so "12x" reads as 12 and empty parentheses
      // as 0. The test on n keeps the result at or below 999999999, which fits the int it is cast
      // to.
      for (; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000000; ++i)
        n = n * 10 + (v[i] - '0');
      out.version = static_cast<int>(negative ? -n : n);
    }
    rest = rest.substr(0, open);
  }
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    // Stays true for "name@", whose modifier is empty, and so tells it apart from a term without
    // "@".
    out.hasModifier = true;
    out.modifier = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  out.hasName = !rest.empty();
  out.name = rest;
  return ozmStSUCCESS;
}

// The last master in master order that holds a database of the name.
MasterTable* MasterOfDatabase(const char* name) {
  MasterTable* found = nullptr;
  for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr; m = m->next)
    if (ozmiFindDatabase(m, name) != nullptr) found = m;
  return found;
}

// The last database in master order whose schema is the schema.
DatabaseTable* DatabaseOfSchema(const SchemaTable* schema) {
  DatabaseTable* found = nullptr;
  for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr; m = m->next)
    for (DatabaseTable* d = m->firstDatabase; d != nullptr; d = d->next)
      if (d->schema == schema) found = d;
  return found;
}

// Builds two terms, the FileSystem database and the last path component; the folders between are
// kept only in ref->path. No version or modifier is cut here, so "a(3).txt" stays a file name as
// written.
int ParsePlainPath(const char* text, Resref* ref) {
  ref->master = ozmiGlobals.curMaster;
  ref->database = ref->master != nullptr ? ozmiFindDatabase(ref->master, "FileSystem") : nullptr;
  if (ref->database == nullptr || ozmiFs.classDirectory == nullptr || ozmiFs.classFile == nullptr)
    return ozmStBAD_REF;
  RefTerm* db = NewTerm(ozmiGlobals.classDatabase, ref->database->name);
  db->obj = ozmiFs.fileSystemRoot;
  Append(ref, db);
  std::string path = text;
  // The trailing "\" chooses the class: "C:\src\" becomes a directory term src, "C:\src" a file
  // term src. The length test keeps a lone "\" from being cut to nothing.
  const bool directory = path.size() > 1 && path.back() == '\\';
  if (directory) path.pop_back();
  ClassTable* cls = directory ? ozmiFs.classDirectory : ozmiFs.classFile;
  ozmResolvePath(path.c_str(), cls->physType, &ref->path);
  const size_t sep = path.rfind('\\');
  Append(ref, NewTerm(cls, (sep == std::string::npos ? path : path.substr(sep + 1)).c_str()));
  ref->physType = cls->physType;
  return ozmStSUCCESS;
}

int ParseTerms(const char* text, Resref* ref) {
  std::vector<std::string> parts;
  const char* p = *text == '\\' ? text + 1 : text;
  for (;;) {
    const char* sep = std::strchr(p, '\\');
    parts.emplace_back(p, sep != nullptr ? static_cast<size_t>(sep - p) : std::strlen(p));
    if (sep == nullptr) break;
    p = sep + 1;
  }
  ref->master = ozmiGlobals.curMaster;
  bool masterNamed = false;
  ClassTable* lastClass = nullptr;
  TermText lastText;
  for (size_t i = 0; i < parts.size(); ++i) {
    TermText t;
    const int split = SplitTerm(parts[i], t);
    if (split != ozmStSUCCESS) return split;
    const bool last = i + 1 == parts.size();
    // Only the last part's modifier and version reach the record. Those on earlier parts are split
    // off and dropped, though bad parentheses there still fail the parse.
    if (last) lastText = t;
    ClassTable* cls = nullptr;
    if (t.hasClass && !t.cls.empty()) {
      // The lookup depends on what came before: once a database is known its schema decides, until
      // then the master does. A database term therefore belongs ahead of the classes that only its
      // schema defines.
      cls = ref->database != nullptr ? ozmiFindClass(ref->database->schema, t.cls.c_str())
                                     : ozmiFindMasterClass(ref->master, t.cls.c_str());
      if (cls == nullptr) return ozmStBAD_CLASS;
      // The first master term only selects ref->master and adds no term. It does not set lastClass
      // either, so a bare name right after a leading master term has no class to take and fails.
      if (cls == ozmiGlobals.classMasterDb && !masterNamed) {
        masterNamed = true;
        ref->master = ozmiFindMaster(t.name.c_str());
        if (ref->master == nullptr) return ozmStBAD_REF;
        continue;
      }
      if (cls == ozmiGlobals.classDatabase && ref->database == nullptr) {
        MasterTable* holder = MasterOfDatabase(t.name.c_str());
        if (holder == nullptr) return ozmStBAD_REF;
        // The database decides the master, even over one named earlier in the text.
        ref->master = holder;
        ref->database = ozmiFindDatabase(holder, t.name.c_str());
      }
      lastClass = cls;
    } else if (!t.hasName || t.name == "*") {
      continue;  // no class and no name: nothing to resolve
    } else if (lastClass == nullptr) {
      return ozmStBAD_CLASS;
    } else {
      cls = lastClass;  // a classless term takes the class before it
    }
    Append(ref, NewTerm(cls, t.hasName ? t.name.c_str() : nullptr));
  }
  if (ref->last == nullptr) return ozmStBAD_CLASS;
  ref->modifier = lastText.hasModifier ? kzStringDup(lastText.modifier.c_str()) : nullptr;
  ref->version = lastText.hasVersion ? lastText.version : 0;
  ref->physType = ref->last->cls->physType;

  if (ref->database == nullptr) {
    const SchemaTable* schema = nullptr;
    // With no database in the text, the search runs from the last term back to the first class
    // that has a schema. The database of that schema then gives the master, replacing the one set
    // before.
    for (RefTerm* t = ref->last; t != nullptr && schema == nullptr; t = t->prev)
      schema = ozmiFindClassSchema(t->cls);
    ref->database = schema != nullptr ? DatabaseOfSchema(schema) : nullptr;
    ref->master = ref->database != nullptr ? MasterOfDatabase(ref->database->name) : nullptr;
    if (ref->database == nullptr || ref->master == nullptr) return ozmStBAD_REF;
  }

  // Completion: insert the parent terms the text leaves out.
  int terms = 0;
  for (RefTerm* t = ref->first; t != nullptr; t = t->next) ++terms;
  RefTerm* cur = ref->last;
  // Works from the last term towards the first and fills each gap with the only class that can
  // stand there. If File may sit only under Lib, Lib under Proj and Proj under Db, "Db:x\File:y"
  // starts with two terms; Lib is put before File, then Proj before Lib, and Proj fits under Db,
  // which makes four.
  while (cur != nullptr && cur->cls != ozmiGlobals.classMasterDb) {
    RefTerm* prev = cur->prev;
    if (prev != nullptr && ozmiClassMayBeChild(cur->cls, prev->cls)) {
      cur = prev;
      continue;
    }
    const ClassList* parents = cur->cls->parents;
    if (parents == nullptr) break;
    // Several possible parents leave nothing to choose by, so such a term has to be written out in
    // the text.
    if (parents->next != nullptr) return ozmStBAD_CLASS;
    ClassTable* parent = parents->target;
    if (parent == ozmiGlobals.classMasterDb) break;
    // A wildcard term becomes the needed parent in place and keeps its name, so it does not count
    // again toward kMaxTerms.
    if (prev != nullptr && prev->cls == ozmiGlobals.classWild) {
      prev->cls = parent;
      cur = prev;
      continue;
    }
    if (++terms > kMaxTerms) return ozmStBAD_REF;
    RefTerm* inserted = NewTerm(parent, nullptr);
    InsertBefore(ref, cur, inserted);
    cur = inserted;
  }
  return ozmStSUCCESS;
}

}  // namespace

// The first ":" decides the form: none, or one at the second character as in "C:\a", means a plain
// path, and one anywhere else means terms. A one-letter class name at the start is thus read as a
// drive. The caller owns the result and frees it with ozmiFreeResref.
Resref* ozmiParseRef(const char* text, int* status) {
  status = ozmi::StatusOut(status);
  if (text == nullptr || *text == '\0') {
    *status = ozmStNULL_REF;
    return nullptr;
  }
  if (std::strlen(text) > OZM_REF_MAX) {
    *status = ozmStREF_TOO_LARGE;
    return nullptr;
  }
  Resref* ref = NewRef();
  const char* colon = std::strchr(text, ':');
  const bool plain = colon == nullptr || colon == text + 1;
  *status = plain ? ParsePlainPath(text, ref) : ParseTerms(text, ref);
  if (*status != ozmStSUCCESS) {
    // Both parsers return at the first error with the record half built; freeing it here lets them
    // do so without cleaning up.
    ozmiFreeResref(ref);
    return nullptr;
  }
  return ref;
}

void ozmiFreeResref(Resref* ref) {
  if (ref == nullptr) return;
  // Frees the terms with their names, but leaves their objects and classes alone, as the record
  // only points to those. The next pointer is read before its term is freed.
  for (RefTerm* t = ref->first; t != nullptr;) {
    RefTerm* next = t->next;
    qStringFree(t->name);
    kzMemFree(t);
    t = next;
  }
  qStringFree(ref->modifier);
  qStringFree(ref->path);
  kzMemFree(ref);
}

char* ozmiResrefText(const Resref* ref) {
  if (ref == nullptr || ref->master == nullptr) return nullptr;
  std::string text;
  if (ref->database != nullptr && ozmiSameText(ref->database->name, "FileSystem")) {
    text = ref->path != nullptr ? ref->path : "";
    if (ref->last != nullptr && ref->last->cls == ozmiFs.classDirectory && !text.empty() &&
        text.back() != '\\')
      text += '\\';
    return kzStringDup(text.c_str());
  }
  // Master M, database D, one term File:a, modifier m and version -1 give
  // "ozmClassMASTERDB:M\ozmClassDATABASE:D\File:a@m(*)".
  text = std::string("ozmClassMASTERDB:") + (ref->master->name ? ref->master->name : "");
  if (ref->database != nullptr)
    text += std::string("\\ozmClassDATABASE:") + (ref->database->name ? ref->database->name : "");
  for (const RefTerm* t = ref->first; t != nullptr; t = t->next) {
    if (t == ref->first && ref->database != nullptr && t->cls == ozmiGlobals.classDatabase &&
        (t->name == nullptr || ozmiSameTextNoCase(t->name, ref->database->name)))
      continue;  // written above
    // The colon always follows the class, so a term without name reads back.
    (text += '\\') += (t->cls != nullptr && t->cls->name != nullptr) ? t->cls->name : "";
    text += ':';
    if (t->name != nullptr) text += t->name;
  }
  if (ref->modifier != nullptr) (text += '@') += ref->modifier;
  // Version 0 is left out because a text without parentheses is parsed back to 0.
  if (ref->version != 0) {
    text += '(';
    text += ref->version == -1 ? std::string("*") : std::to_string(ref->version);
    text += ')';
  }
  return kzStringDup(text.c_str());
}

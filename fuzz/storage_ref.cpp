// Fuzzes reference texts: parsing with completion, the text written back
// from a parse (a reference text again), splitting into the
// host's parts and class-file references, then resolution against a small
// tree. Every answer is a listed status; a parsed reference has a
// bounded chain of terms that ends in a class; a resolved record is either
// the tree's or a new one that is released again, leaving no record behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/storage_master.h"
#include "storage/masters/classes.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "runtime/flat_strings.h"
#include "storage/objects/ref_texts.h"
#include "storage/objects/refs.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// One master: System with the system classes; Lib with a directory class
// under databases, a file class under directories, and two classes whose
// parents loop. The database object Lib holds one open directory "sub".
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static storage_setup::SystemAndLib* m = new storage_setup::SystemAndLib();  // kept for the run
  int st = 0;
  auto make = [&](const char* name, SchemaTable* schema) { return m->Make(name, schema); };
  SchemaTable* lib = m->lib;
  ClassTable* database = m->database;
  ClassTable* dir = make("DIRECTORY", lib);
  ClassTable* file = make("FILE", lib);
  ClassTable* a = make("LOOPA", lib);
  ClassTable* b = make("LOOPB", lib);
  dir->physType = ozmPhysTypeDIR;
  dir->relPath = ozmRelPathPARENT;
  file->physType = ozmPhysTypeFILE;
  file->relPath = ozmRelPathPARENT;
  ozmiAddClassList(&database->parents, m->masterDb, &st);
  ozmiAddClassList(&dir->parents, database, &st);
  ozmiAddClassList(&file->parents, dir, &st);
  ozmiAddClassList(&a->parents, b, &st);
  ozmiAddClassList(&b->parents, a, &st);
  // The application database with projects, libraries and one file class.
  SchemaTable* fen = ozmiNewSchema(m->master, "FenSchema", &st);
  ozmiNewDatabase(m->master, "Fenmark", &st)->schema = fen;
  ClassTable* project = make("ozmClassPROJECT", fen);
  ClassTable* library = make("ozmClassLIBRARY", fen);
  ClassTable* sch = make("ozmClassSCH", fen);
  ozmiAddToClassList(fen, database);
  ozmiAddClassList(&project->parents, database, &st);
  ozmiAddClassList(&library->parents, project, &st);
  ozmiAddClassList(&sch->parents, library, &st);
  ozmiAddClassList(&library->children, sch, &st);
  m->Bind(true);
  ozmiObject* sub = ozmiNewObj(m->libObj, dir, "sub", nullptr, 0, "\\nonexistent\\sub", -1, &st);
  ozmiLinkObj(sub);
  sub->state = ozmStateOPEN;
}

bool Listed(int status) {
  switch (status) {
    case ozmStSUCCESS:
    case ozmStNO_ACCESS:
    case ozmStBAD_REF:
    case ozmStREF_TOO_LARGE:
    case ozmStNULL_REF:
    case ozmStPARENTHESES:
    case ozmStBAD_CLASS:
    case ozmStNAME_TOO_LONG:  // a file path longer than the runtime can use
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));
  const std::string before = text;
  const int live = ozmiLiveRecords();

  int st = -1;
  Resref* ref = ozmiParseRef(text.c_str(), &st);
  Check(Listed(st));
  Check((ref != nullptr) == (st == ozmStSUCCESS));
  if (ref != nullptr) {
    int terms = 0;
    for (const RefTerm* t = ref->first; t != nullptr; t = t->next) {
      Check(t->cls != nullptr);
      Check(t->next == nullptr ? t == ref->last : t->next->prev == t);
      Check(++terms <= 80);
    }
    Check(terms > 0);
    // The written text is a reference text again (it names the master and
    // database outright, so classes may now be looked up in that schema).
    char* written = ozmiResrefText(ref);
    ozmiFreeResref(ref);
    Check(written != nullptr);
    Resref* again = ozmiParseRef(written, &st);
    Check(Listed(st));
    qStringFree(ozmiResrefText(again));
    ozmiFreeResref(again);
    qStringFree(written);
  }

  char project[OZM_SPLIT_TEXT_SIZE], library[OZM_SPLIT_TEXT_SIZE], name[OZM_SPLIT_TEXT_SIZE],
      modifier[OZM_SPLIT_TEXT_SIZE];
  ClassTable* cls = nullptr;
  int version = 0;
  st = ozmSplitFileRef(text.c_str(), project, library, &cls, name, modifier, &version);
  Check(Listed(st) || st == ozmStFAILURE);
  Check(std::strlen(project) < OZM_SPLIT_TEXT_SIZE && std::strlen(name) < OZM_SPLIT_TEXT_SIZE);
  char buffer[OZM_CLASS_REF_SIZE];
  buffer[0] = '\0';
  Check(ozmClassFileRef("ozmClassSCH", text.c_str(), buffer) == buffer);
  Check(std::strlen(buffer) < OZM_CLASS_REF_SIZE);

  ozmiObject* obj = ozmOpenRef(nullptr, text.c_str(), 0, &st);
  Check(Listed(st));
  if (obj != nullptr) {
    Check(ozmiKindOf(obj) == ozmiKindOBJECT);
    if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
  }
  Check(ozmiLiveRecords() == live);
  Check(text == before);  // the caller's text is never cut in place
  return 0;
}

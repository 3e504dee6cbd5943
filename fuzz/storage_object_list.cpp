// Fuzzes the object-list reader: any file text is read under a fresh parent,
// and read from its path into a list of the database it names; each answers a
// listed status, everything made is released again, leaving no record
// behind, and no text kept is longer than its bound.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/storage_master.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_lists.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/tree_walks.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Builds one small tree that all inputs share: classes and their parent links first, then the root
// object, then a list object tied to a temporary file.
struct Setup {
  storage_setup::OneSchema store;  // kept with the set-up for the whole run
  ozmiObject* root = nullptr;
  ClassTable* dir = nullptr;
  ozmiObject* list = nullptr;
  std::string path;
  std::string engine;

  Setup() {
    storage_setup::OneSchema* m = &store;
    int st = 0;
    auto make = [m](const char* name, int physType, int relPath) {
      return m->Make(name, physType, relPath);
    };
    ClassTable* database = m->database;
    dir = make("DIRECTORY", ozmPhysTypeDIR, ozmRelPathPARENT);
    ClassTable* file = make("FILE", ozmPhysTypeFILE, ozmRelPathPARENT);
    ClassTable* meta = make("META", ozmPhysTypeFILE, ozmRelPathABSMETA);
    ClassTable* abs = make("ABS", ozmPhysTypeFILE, ozmRelPathABSOLUTE);
    ClassTable* rootClass = make("ROOT", 0, 0);
    for (ClassTable* c : {file, meta, abs}) {
      ozmiAddClassList(&c->parents, dir, &st);
      ozmiAddClassList(&c->parents, rootClass, &st);
    }
    ozmiAddClassList(&dir->parents, dir, &st);
    // The target later makes a DIRECTORY called "into" directly under root, and this is the link
    // that lists that pairing.
    ozmiAddClassList(&dir->parents, rootClass, &st);
    ozmiAddClassList(&dir->parents, database, &st);
    ozmiAddClassList(&database->parents, rootClass, &st);
    Relation* rel = ozmiNewRelation(file, "uses", ozmRelTypeASSOC, ozmOrdType0TON, nullptr);
    ozmiAddToClassList(rel, file);
    m->Bind();
    MasterTable* master = m->master;
    root = ozmiNewObj(nullptr, rootClass, "root", nullptr, 0, nullptr, -1, &st);
    // Nothing opens the root through the reader, so its database, state and mode are filled in by
    // hand.
    root->database = ozmiGlobals.systemDb;
    root->state = ozmStateOPEN;
    root->openMode = ozmModeREAD;
    master->rootObj = master->rootObj2 = root;  // lists go under it
    char name[] = "/tmp/ozmlistXXXXXX";
    // mkstemp writes the chosen name over the X's, so the array must be writable. Only the name is
    // kept, and each input rewrites the file.
    const int fd = ::mkstemp(name);
    Check(fd >= 0);
    ::close(fd);
    path = name;
    // The same file in two spellings: fopen takes "/tmp/ozmlistAb12Cd", the object calls take
    // "\tmp\ozmlistAb12Cd".
    engine = path;
    for (char& c : engine)
      if (c == '/') c = '\\';
    ozmiForceScope force;
    list = ozmiNewObj(root, file, "list", nullptr, 0, engine.c_str(), -1, &st);
    ozmiLinkObj(list);
  }
};

// ozmStINTERNAL is left out on purpose: only the read by path may answer it.
bool Listed(int status) {
  return status == ozmStSUCCESS || status == ozmStFAILURE || status == ozmStLIST_NAME ||
         status == ozmStLIST_VERSION;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();  // kept for the whole run
  FILE* out = std::fopen(setup->path.c_str(), "wb");
  Check(out != nullptr);
  // Opening with "wb" has already emptied the file, so an empty input still replaces the previous
  // text.
  if (size != 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
  // The list object outlives each input while its file changes underneath, so it is reopened
  // before every read.
  Check(ozmiReopenObj(setup->list, 0, ozmModeREAD) == ozmStSUCCESS);

  // Counted after the set-up and the reopening, so the long-lived records belong to the baseline.
  const int live = ozmiLiveRecords();
  int st = 0;
  ozmiObject* into = ozmiNewObj(setup->root, setup->dir, "into", nullptr, 0, "\\none\\into", -1, &st);
  Check(into != nullptr && ozmiLinkObj(into) == 0);
  into->state = ozmStateOPEN;
  into->openMode = ozmModeREAD;
  const int answer = ozmReadObjectList(into, setup->list, "*", &st);
  Check(answer == st && Listed(st));
  // Must hold for an empty file too, so the count has to include "into" itself.
  Check(ozmCountObjs(into) >= 1);
  for (ozmiObject* c = into->firstChild; c != nullptr; c = c->younger)
    Check(c->name == nullptr || std::strlen(c->name) < 256);
  // Frees "into" with whatever the read hung below it, also after a failed read, before the
  // records are compared.
  ozmiFreeTree(into);
  Check(ozmiLiveRecords() == live);

  ozmiObject* list = ozmReadObjectListFile(setup->engine.c_str(), "*", &st);
  // A list may come back only with success.
  Check(list != nullptr ? st == ozmStSUCCESS : (Listed(st) || st == ozmStINTERNAL));
  if (list != nullptr) {
    for (ozmiObject* c = list->firstChild; c != nullptr; c = c->younger)
      Check(c->name == nullptr || std::strlen(c->name) < 256);
    // Closing must release the whole list, or the count below differs.
    Check(ozmCloseList(list) == ozmStSUCCESS);
  }
  Check(ozmiLiveRecords() == live);
  return 0;
}

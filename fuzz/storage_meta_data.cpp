// Fuzzes the meta-data reader: any text as an object's meta-data file is read
// into the object and answers one of the reader's statuses; the object keeps
// its changes mark, the file is left closed, and everything the read made is
// released again, leaving no record behind.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/storage_master.h"
#include "runtime/kzstr.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/metadata.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Setup {
  storage_setup::OneSchema store;  // kept with the set-up for the whole run
  ozmiObject* lib = nullptr;
  ClassTable* cell = nullptr;
  ClassTable* meta = nullptr;
  std::string dir;  // the cell's directory (system path)
  std::string engineDir;

  Setup() {
    storage_setup::OneSchema* m = &store;
    int st = 0;
    const storage_setup::CellClasses c = m->Cells();
    cell = c.cell;
    meta = c.meta;
    ClassTable* rootClass = c.root;
    // Cells nest, and the meta data keep cells too.
    ozmiAddClassList(&cell->parents, cell, &st);
    ozmiAddClassList(&cell->children, cell, &st);
    ozmiAddClassList(&m->database->parents, rootClass, &st);
    ozmiAddClassList(&meta->children, cell, &st);
    m->Bind();

    char name[] = "/tmp/ozmmetaXXXXXX";
    Check(::mkdtemp(name) != nullptr);
    std::string base = name;
    dir = base + "/c1";
    Check(::mkdir(dir.c_str(), 0700) == 0);
    std::string engine = base;
    for (char& c : engine)
      if (c == '/') c = '\\';
    engineDir = engine + "\\c1";
    lib = ozmiNewObj(nullptr, rootClass, "lib", nullptr, 0, engine.c_str(), -1, &st);
    lib->database = ozmiGlobals.systemDb;
    lib->state = ozmStateOPEN;
    lib->openMode = ozmModeREAD_WRITE;
  }
};

bool Listed(int status) {
  return status == ozmStSUCCESS || status == ozmStMETA_DATA || status == ozmStLIST_NAME ||
         status == ozmStLIST_VERSION;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();  // kept for the whole run
  FILE* out = std::fopen((setup->dir + "/meta.dat").c_str(), "wb");
  Check(out != nullptr);
  if (size != 0) std::fwrite(data, 1, size, out);
  std::fclose(out);

  const int live = ozmiLiveRecords();
  int st = 0;
  ozmiObject* cell =
      ozmiNewObj(setup->lib, setup->cell, "c1", nullptr, 0, setup->engineDir.c_str(), -1, &st);
  Check(cell != nullptr && ozmiLinkObj(cell) == 0);
  cell->state = ozmStateOPEN;
  cell->openMode = ozmModeREAD;
  cell->flags &= ~ozmFlagDIRTY;
  const int answer = ozmReadMeta(cell, 0);
  Check(Listed(answer));
  // The cell may have been replaced by a read object of another class; the
  // one made here is still under the library.
  Check(ozmiIsType(cell, ozmiTypeOBJECT) && !(cell->flags & ozmFlagDIRTY));
  ozmiObject* file = ozmFindObj(ozmFindCHILDREN, cell, setup->meta, "*", "*", "*", -1, &st);
  Check(file == nullptr || (file->openMode & ozmModeREAD_WRITE) == 0);
  while (setup->lib->firstChild != nullptr) ozmiFreeTree(setup->lib->firstChild);
  Check(ozmiLiveRecords() == live);
  return 0;
}

// Masters built in memory for the storage benchmarks and fuzz targets.
//
// OneSchema: the database "System" with one schema that holds every class
// made (ozmClassDATABASE and ozmClassWILD first). SystemAndLib: the system
// database with its four classes and a database "Lib" of a schema of its
// own, the root object and Lib's database object open under it.
#pragma once

#include "runtime/kzstr.h"
#include "storage/core/globals.h"
#include "storage/core/record_lists.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"

namespace storage_setup {

// The classes of a library of cells whose meta data keep their sheets: ROOT
// (a directory), CELL under it with meta data, and under CELL its META file
// ("meta.dat") and SHEET files.
struct CellClasses {
  ClassTable* root;
  ClassTable* cell;
  ClassTable* meta;
  ClassTable* sheet;
};

struct OneSchema {
  MasterTable* master = nullptr;
  SchemaTable* schema = nullptr;
  ClassTable* database = nullptr;

  OneSchema() {
    int st = 0;
    master = ozmiNewMaster("ozmMasterHXLN", &st);
    schema = ozmiNewSchema(master, "S", &st);
    ozmiNewDatabase(master, "System", &st)->schema = schema;
    database = Make("ozmClassDATABASE", 0, 0);
    Make("ozmClassWILD", 0, 0);
  }
  ClassTable* Make(const char* name, int physType, int relPath) {
    int st = 0;
    ClassTable* cls = ozmiNewClass(master, name, &st);
    cls->physType = physType;
    cls->relPath = relPath;
    ozmiAddToClassList(schema, cls);
    return cls;
  }
  CellClasses Cells() {
    int st = 0;
    CellClasses c{};
    c.root = Make("ROOT", ozmPhysTypeDIR, ozmRelPathABSOLUTE);
    c.cell = Make("CELL", ozmPhysTypeDIR, ozmRelPathPARENT);
    c.cell->flags = ozmFlagMETADATA;
    c.meta = Make("META", ozmPhysTypeFILE, ozmRelPathPARENT);
    c.meta->flags = ozmFlagCLASS_META;
    c.meta->defName = kzStringDup("meta");
    c.meta->defModifier = kzStringDup("dat");
    c.sheet = Make("SHEET", ozmPhysTypeFILE, ozmRelPathPARENT);
    ozmiAddClassList(&c.cell->parents, c.root, &st);
    for (ClassTable* child : {c.meta, c.sheet}) {
      ozmiAddClassList(&c.cell->children, child, &st);
      ozmiAddClassList(&child->parents, c.cell, &st);
    }
    ozmiAddClassList(&c.meta->children, c.sheet, &st);
    return c;
  }
  // The system classes bound, lock files off (not what is exercised), and
  // the master current.
  void Bind() {
    ozmiBindSystemClasses(master);
    ozmiResetLockHooks();
    ozmSetCurMaster("ozmMasterHXLN");
  }
};

struct SystemAndLib {
  MasterTable* master = nullptr;
  SchemaTable* system = nullptr;
  SchemaTable* lib = nullptr;
  DatabaseTable* libDb = nullptr;
  ClassTable* masterDb = nullptr;
  ClassTable* database = nullptr;
  ozmiObject* root = nullptr;
  ozmiObject* libObj = nullptr;

  SystemAndLib() {
    int st = 0;
    master = ozmiNewMaster("ozmMasterHXLN", &st);
    system = ozmiNewSchema(master, "SystemSchema", &st);
    lib = ozmiNewSchema(master, "LibSchema", &st);
    ozmiNewDatabase(master, "System", &st)->schema = system;
    libDb = ozmiNewDatabase(master, "Lib", &st);
    libDb->schema = lib;
    masterDb = Make("ozmClassMASTERDB", system);
    database = Make("ozmClassDATABASE", system);
    Make("ozmClassWILD", system);
    Make("ozmClassCLASS", system);
  }
  ClassTable* Make(const char* name, SchemaTable* schema) {
    int st = 0;
    ClassTable* cls = ozmiNewClass(master, name, &st);
    ozmiAddToClassList(schema, cls);
    return cls;
  }
  // The system classes bound (lock files off unless kept), the master
  // current, its root object and Lib's database object open under it.
  void Bind(bool keepLockFiles = false) {
    ozmiBindSystemClasses(master);
    if (!keepLockFiles) ozmiResetLockHooks();
    ozmSetCurMaster("ozmMasterHXLN");
    int st = 0;
    root = ozmiNewObj(nullptr, masterDb, "ozmMasterHXLN", nullptr, 0, nullptr, -1, &st);
    root->database = ozmiGlobals.systemDb;
    root->state = ozmStateOPEN;
    master->rootObj = master->rootObj2 = root;
    libObj = ozmiNewObj(root, database, "Lib", nullptr, 0, nullptr, -1, &st);
    ozmiLinkObj(libObj);
    libObj->database = libDb;
    libObj->state = ozmStateOPEN;
  }
};

}  // namespace storage_setup
